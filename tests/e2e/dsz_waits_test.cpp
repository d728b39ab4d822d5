// How dsz ends when the transfer does not: a receiver that declines the
// file, a line where nothing moves, the door's SIGTERM or a SIGHUP with a
// sender that ignores it or a receiver that stopped reading, a caller who
// hangs up the moment the receiver is done, and the board's descriptor
// after dsz is killed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/transfer_call.h"
#include "reliability/reliability_support.h"
#include "support/temp_dir.h"

namespace hatchwork::e2e {
namespace {

using hatchwork::reliability::kEndWithin;
using hatchwork::testing::TempDir;
using hatchwork::testing::WriteFile;

std::string Dsz() { return DszDirectory() + "/dsz"; }

std::vector<std::string> DszSends(const std::string& sender, const std::string& file) {
  return {Dsz(), "port", "1", "handshake", "both", sender, file};
}

// The exit status of a started program, 128 + signal; -1 when it is still
// running after timeoutSeconds (then it is killed). seconds: how long it took.
int ExitWithin(pid_t pid, double timeoutSeconds, double* seconds = nullptr) {
  double start = MonotonicSeconds();
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      if (seconds) *seconds = MonotonicSeconds() - start;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (MonotonicSeconds() - start > timeoutSeconds) {
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      if (seconds) *seconds = MonotonicSeconds() - start;
      return -1;
    }
    usleep(1000);
  }
}

enum class Kind { kSocket, kPty, kPipes };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kSocket: return "socket";
    case Kind::kPty: return "pty";
    case Kind::kPipes: return "pipes";
  }
  return "?";
}

// A line between the caller (callerIn, callerOut: what the caller reads
// and writes) and the board's side, which dsz gets as its standard input
// and output. The board keeps its descriptors open, as a board does.
struct Line {
  explicit Line(Kind kind) {
    if (kind == Kind::kSocket) {
      int s[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s) != 0) return;
      callerIn = s[0];
      callerOut = dup(s[0]);
      boardIn = s[1];
      boardOut = dup(s[1]);
    } else if (kind == Kind::kPty) {
      int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
      int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (slave < 0) return;
      // Raw, as the door leaves the line for the driver.
      struct termios tio {};
      tcgetattr(slave, &tio);
      cfmakeraw(&tio);
      tcsetattr(slave, TCSANOW, &tio);
      callerIn = master;
      callerOut = dup(master);
      boardIn = slave;
      boardOut = dup(slave);
    } else {
      int down[2], up[2];
      if (pipe2(down, O_CLOEXEC) != 0 || pipe2(up, O_CLOEXEC) != 0) return;
      boardIn = down[0];
      callerOut = down[1];
      callerIn = up[0];
      boardOut = up[1];
    }
    for (int fd : {callerIn, callerOut, boardIn, boardOut}) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ~Line() {
    HangUp();
    for (int fd : {boardIn, boardOut})
      if (fd >= 0) close(fd);
  }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  // The caller goes: every descriptor of the caller's end is closed.
  void HangUp() {
    for (int* fd : {&callerIn, &callerOut}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }
  // Reads what the board's side sent until text has come; false after
  // timeoutSeconds.
  bool Expect(const std::string& text, double timeoutSeconds = 10) {
    double end = MonotonicSeconds() + timeoutSeconds;
    while (seen.find(text) == std::string::npos) {
      double left = end - MonotonicSeconds();
      if (left <= 0) return false;
      struct pollfd p = {callerIn, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
      char buf[4096];
      ssize_t n = read(callerIn, buf, sizeof buf);
      if (n <= 0) return false;
      seen.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  pid_t Start(const std::vector<std::string>& args, const std::string& cwd,
              const std::vector<std::string>& env = {}) {
    return StartProgram(args, boardIn, boardOut, cwd, env);
  }

  int callerIn = -1, callerOut = -1;
  int boardIn = -1, boardOut = -1;
  std::string seen;
};

// The receiver on the caller's end until it ends (or is killed after
// stopAfter bytes); the line stays up. One descriptor serves both ways.
Received ReceiveOn(Line& line, const std::string& inbox, const Receiver& receiver) {
  return hatchwork::e2e::ReceiveOn(line.callerIn, line.seen, inbox, receiver);
}

std::string LogOf(const TempDir& dir) { return ReadText(dir / "dszlog.log"); }

TEST(DszEnd, AFileTheReceiverSkipsOrDeclinesIsNeverASuccess) {
  struct Case {
    const char* sender;
    std::vector<std::string> receiver;  // without -y: an existing file stays
    bool alreadyThere;
    char letter;
    int status;
    bool echoed = false;  // every answer of the receiver reaches the sender twice
  };
  const Case cases[] = {
      {"sz", {"rz", "-q"}, true, 'E', 1},   // ZSKIP
      {"sz", {"rz", "-q"}, false, 'Z', 0},  // the same receiver takes a new file
      {"sb", {"rb", "-q"}, true, 'E', 1},   // YMODEM has no skip: the receiver cancels
      // The sender answers the repeated ZRINIT with a second ZFILE and says
      // the file was skipped, but the receiver had asked for it and took it.
      {"sz", {"rz", "-q", "-y"}, false, 'Z', 0, true},
      {"sz", {"rz", "-q"}, true, 'E', 1, true},
  };
  const std::string form = BinaryForm(40000, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sender) + (c.alreadyThere ? " over an existing file" : " a new file") +
                 (c.echoed ? ", answers twice" : ""));
    TempDir dir;
    WriteFile(dir / "form.bin", form);
    std::string inbox = dir / "inbox";
    mkdir(inbox.c_str(), 0755);
    if (c.alreadyThere) WriteFile(inbox + "/form.bin", "the caller's own file");
    Line line(Kind::kSocket);
    pid_t dsz = line.Start(DszSends(c.sender, "form.bin"), dir.path());
    Receiver r{c.receiver, nullptr, nullptr, 0, 0, 60};
    if (c.echoed)
      r.alterBack = [](std::string_view bytes, std::string& out) { out.append(bytes).append(bytes); };
    Received got = ReceiveOn(line, inbox, r);
    EXPECT_EQ(ExitWithin(dsz, 10), c.status);
    std::string log = LogOf(dir);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], c.letter) << log;
    EXPECT_NE(log.find(" form.bin\r\n"), std::string::npos) << log;
    EXPECT_EQ(ReadText(inbox + "/form.bin"), c.alreadyThere ? "the caller's own file" : form);
    if (std::string(c.sender) == "sz" && !c.echoed) {
      EXPECT_TRUE(EndsWithZfinAndOO(got.wire)) << "the session was not closed";
    }
  }
}

// A fake sender in bin/ that tells the line it runs, then hangs with
// SIGTERM and SIGHUP ignored.
std::string HungSenderPath(const TempDir& dir) {
  std::string bin = dir / "bin";
  mkdir(bin.c_str(), 0755);
  WriteFile(bin + "/sz", "#!/bin/sh\ntrap '' TERM HUP\nprintf 'sender running'\nexec sleep 60\n");
  chmod((bin + "/sz").c_str(), 0755);
  return "PATH=" + bin + ":/usr/bin:/bin";
}

TEST(DszEnd, NoByteEitherWayStopsTheSender) {
  struct Case {
    const char* what;
    bool hungSender;  // else real sz, whose receiver stops reading halfway
  };
  const Case cases[] = {{"a sender that hangs and ignores SIGTERM", true},
                        {"a receiver that stops reading and answering", false}};
  constexpr double kStall = 1.0;
  double slowest = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "form.bin", BinaryForm(c.hungSender ? 1000 : 10 << 20, 5));
    std::string inbox = dir / "inbox";
    mkdir(inbox.c_str(), 0755);
    Line line(Kind::kSocket);
    std::vector<std::string> env = {"DSZSTALL=1"};
    if (c.hungSender) env.push_back(HungSenderPath(dir));
    pid_t dsz = line.Start(DszSends("sz", "form.bin"), dir.path(), env);
    if (c.hungSender) {
      ASSERT_TRUE(line.Expect("sender running"));
    } else {
      Receiver r = Rz();
      r.stopAfter = 1 << 20;
      ASSERT_GE(ReceiveOn(line, inbox, r).wire.size(), 1u << 20);
    }
    // From here nothing moves either way; the caller stays on.
    double seconds = 0;
    EXPECT_EQ(ExitWithin(dsz, kStall + 10, &seconds), 1);
    EXPECT_LT(seconds, kStall + kEndWithin) << "no end after the stall";
    slowest = std::max(slowest, seconds);
    std::string log = LogOf(dir);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], 'E') << log;
    EXPECT_EQ(WaitSessionEmpty(dsz, kEndWithin), std::vector<pid_t>{}) << "the sender is left";
  }
  std::printf("dsz: slowest end after the last byte, DSZSTALL=1: %.3f s\n", slowest);
  reliability::Figure("dsz_stall_end_seconds", slowest);
}

TEST(DszEnd, ASlowTransferThatKeepsMovingIsNoStall) {
  // The receiver answers only now and then; the sender's bytes keep the
  // line busy.
  TempDir dir;
  const std::string form = BinaryForm(600 * 1024, 6);
  WriteFile(dir / "form.bin", form);
  std::string inbox = dir / "inbox";
  mkdir(inbox.c_str(), 0755);
  Line line(Kind::kSocket);
  pid_t dsz = line.Start(DszSends("sz", "form.bin"), dir.path(), {"DSZSTALL=3"});
  Receiver r = Rz();
  r.bytesPerSecond = 150 * 1024;
  Received got = ReceiveOn(line, inbox, r);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(ExitWithin(dsz, 10), 0);
  EXPECT_EQ(ReadText(inbox + "/form.bin"), form);
  std::string log = LogOf(dir);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], 'Z') << log;
}

TEST(DszEnd, ASignalEndsItInEveryState) {
  enum class State { kHungSender, kReceiverNotReading, kTransferring, kIdleLine };
  struct Case {
    const char* what;
    State state;
    Kind kind;
    const char* sender = "sz";
  };
  const Case cases[] = {
      {"a sender that ignores SIGTERM", State::kHungSender, Kind::kSocket},
      {"a receiver that stopped reading", State::kReceiverNotReading, Kind::kSocket},
      {"a receiver that stopped reading on a pty", State::kReceiverNotReading, Kind::kPty},
      {"a transfer going on", State::kTransferring, Kind::kSocket},
      {"a YMODEM transfer going on", State::kTransferring, Kind::kSocket, "sb"},
      {"a sender waiting for a receiver that never starts", State::kIdleLine, Kind::kPty},
  };
  double slowest = 0;
  for (const Case& c : cases) {
    for (int sig : {SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(c.what) + (sig == SIGTERM ? ", SIGTERM" : ", SIGHUP"));
      TempDir dir;
      WriteFile(dir / "form.bin", BinaryForm(c.state == State::kHungSender ? 1000 : 10 << 20, 7));
      std::string inbox = dir / "inbox";
      mkdir(inbox.c_str(), 0755);
      Line line(c.kind);
      std::vector<std::string> env;
      if (c.state == State::kHungSender) env.push_back(HungSenderPath(dir));
      pid_t dsz = line.Start(DszSends(c.sender, "form.bin"), dir.path(), env);
      double signalled = -1;
      Received got;
      if (c.state == State::kHungSender) {
        ASSERT_TRUE(line.Expect("sender running"));
      } else if (c.state == State::kReceiverNotReading) {
        Receiver r = Rz();
        r.stopAfter = 1 << 20;
        ASSERT_GE(ReceiveOn(line, inbox, r).wire.size(), 1u << 20);
      } else if (c.state == State::kTransferring) {
        // The signal goes as the first MiB passes on its way to the
        // receiver: most of the form is still to come, however slowly the
        // machine runs this test. A hang-up leaves the receiver nobody to
        // hear from.
        Receiver r{{c.sender[1] == 'z' ? "rz" : "rb", "-q", "-y"}, nullptr, nullptr, 0, 0, 20};
        size_t passed = 0;
        r.alter = [&](std::string_view bytes, std::string& out) {
          out.append(bytes);
          passed += bytes.size();
          if (signalled < 0 && passed >= (1u << 20)) {
            kill(dsz, sig);
            signalled = MonotonicSeconds();
          }
        };
        if (sig == SIGHUP) r.stopAfter = 1 << 20;
        got = ReceiveOn(line, inbox, r);
        ASSERT_GE(signalled, 0) << "the transfer did not get going";
      } else {
        ASSERT_TRUE(line.Expect("rz\r"));
      }
      if (signalled < 0) {
        kill(dsz, sig);
        signalled = MonotonicSeconds();
      }
      double seconds = 0;
      EXPECT_EQ(ExitWithin(dsz, 10, &seconds), 1);
      seconds = MonotonicSeconds() - signalled;  // at most this long after the signal
      EXPECT_LT(seconds, kEndWithin);
      slowest = std::max(slowest, seconds);
      std::string log = LogOf(dir);
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log[0], sig == SIGTERM ? 'E' : 'L') << log;
      EXPECT_EQ(WaitSessionEmpty(dsz, kEndWithin), std::vector<pid_t>{}) << "the sender is left";
      // SIGTERM: the sender's cancel reaches the receiver.
      if (c.state == State::kTransferring && sig == SIGTERM) {
        EXPECT_NE(got.status, -1) << "the receiver was not told the transfer was cancelled";
        EXPECT_NE(got.status, 0) << "the receiver took a cut transfer for a whole one";
        EXPECT_LT(ReadText(inbox + "/form.bin").size(), 10u << 20);
      }
    }
  }
  std::printf("dsz: slowest end after SIGTERM or SIGHUP: %.3f s\n", slowest);
  reliability::Figure("dsz_signal_end_seconds", slowest);
}

TEST(DszEnd, AReceiverThatThrewTheCancelAwayIsToldAgain) {
  // lrzsz's rx and rb read ahead; a block gone bad drops all they read,
  // the CANs in it too, and they ask for it again.
  struct Case {
    const char* sender;
    const char* firstBlock;  // its header
  };
  const Case cases[] = {{"sb", "\x01\x00\xff"}, {"sx", "\x01\x01\xfe"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sender);
    TempDir dir;
    WriteFile(dir / "form.bin", BinaryForm(100 * 1024, 4));
    Line line(Kind::kSocket);
    pid_t dsz = line.Start(DszSends(c.sender, "form.bin"), dir.path());
    ASSERT_EQ(write(line.callerOut, "C", 1), 1);  // CRC blocks, please
    ASSERT_TRUE(line.Expect(std::string(c.firstBlock, 3)));
    kill(dsz, SIGTERM);
    const std::string cancelEnd = "\x18\b";
    ASSERT_TRUE(line.Expect(cancelEnd, kEndWithin)) << "no cancel";
    line.seen.clear();
    ASSERT_EQ(write(line.callerOut, "\x15", 1), 1);  // NAK: the block again
    EXPECT_TRUE(line.Expect(std::string(2, '\x18'), kEndWithin))
        << "the request after the cancel got no cancel";
    double seconds = 0;
    EXPECT_EQ(ExitWithin(dsz, 10, &seconds), 1);
    EXPECT_LT(seconds, kEndWithin);
    std::string log = LogOf(dir);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], 'E') << log;
  }
}

TEST(DszEnd, AHangUpRightAfterTheReceiverIsDoneKeepsTheSuccess) {
  struct Case {
    Kind kind;
    size_t stopAfter;  // the caller hangs up after this many bytes (0: once the receiver is done)
    char letter;
    int status;
  };
  const Case cases[] = {
      {Kind::kSocket, 0, 'Z', 0},
      {Kind::kPty, 0, 'Z', 0},
      {Kind::kSocket, 200 * 1024, 'L', 1},
      {Kind::kPty, 200 * 1024, 'L', 1},
  };
  const std::string form = BinaryForm(600 * 1024, 8);
  for (const Case& c : cases) {
    // A few rounds each: the hang-up meets dsz at a different point of its
    // ending every time.
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(std::string(KindName(c.kind)) + (c.stopAfter ? ", halfway" : ", at the end") + ", round " +
                   std::to_string(round));
      TempDir dir;
      WriteFile(dir / "form.bin", form);
      std::string inbox = dir / "inbox";
      mkdir(inbox.c_str(), 0755);
      Line line(c.kind);
      pid_t dsz = line.Start(DszSends("sz", "form.bin"), dir.path());
      Receiver r = Rz();
      r.stopAfter = c.stopAfter;
      Received got = ReceiveOn(line, inbox, r);
      line.HangUp();
      double seconds = 0;
      EXPECT_EQ(ExitWithin(dsz, 10, &seconds), c.status);
      EXPECT_LT(seconds, kEndWithin);
      std::string log = LogOf(dir);
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log[0], c.letter) << log;
      if (!c.stopAfter) {
        EXPECT_EQ(got.status, 0);
        EXPECT_TRUE(EndsWithZfinAndOO(got.wire));
        EXPECT_EQ(ReadText(inbox + "/form.bin"), form);
      }
      EXPECT_EQ(WaitSessionEmpty(dsz, kEndWithin), std::vector<pid_t>{});
    }
  }
}

TEST(DszEnd, AHangUpWhileTheSenderEndsAfterItsLastBytesKeepsTheSuccess) {
  // All it sent is on the line and it has the receiver's ZFIN; its own
  // end takes a while on a busy machine.
  TempDir dir;
  WriteFile(dir / "form.bin", "form");
  std::string bin = dir / "bin";
  mkdir(bin.c_str(), 0755);
  WriteFile(bin + "/sz", "#!/bin/sh\nprintf 'last frame'\ncat > /dev/null\nsleep 0.2\nexit 0\n");
  chmod((bin + "/sz").c_str(), 0755);
  Line line(Kind::kSocket);
  pid_t dsz = line.Start(DszSends("sz", "form.bin"), dir.path(), {"PATH=" + bin + ":/usr/bin:/bin"});
  ASSERT_TRUE(line.Expect("last frame"));
  const std::string zfin =
      "**\x18"
      "B0800000000022d\r\x8a\x11";  // the receiver's last word
  ASSERT_EQ(write(line.callerOut, zfin.data(), zfin.size()), static_cast<ssize_t>(zfin.size()));
  line.HangUp();
  double seconds = 0;
  EXPECT_EQ(ExitWithin(dsz, 10, &seconds), 0);
  EXPECT_LT(seconds, kEndWithin);
  std::string log = LogOf(dir);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], 'Z') << log;
  EXPECT_EQ(WaitSessionEmpty(dsz, kEndWithin), std::vector<pid_t>{}) << "the sender is left";
}

TEST(DszEnd, TheBoardsDescriptionIsStillBlockingAfterASigkill) {
  for (Kind kind : {Kind::kSocket, Kind::kPty, Kind::kPipes}) {
    SCOPED_TRACE(KindName(kind));
    TempDir dir;
    WriteFile(dir / "form.bin", BinaryForm(1 << 20, 9));
    Line line(kind);
    pid_t dsz = line.Start(DszSends("sz", "form.bin"), dir.path());
    // The sender's first request has come through dsz: the relay runs.
    ASSERT_TRUE(line.Expect("rz\r"));
    kill(dsz, SIGKILL);
    EXPECT_EQ(ExitWithin(dsz, 10), 128 + SIGKILL);
    EXPECT_EQ(fcntl(line.boardIn, F_GETFL) & O_NONBLOCK, 0) << "the board's input is left non-blocking";
    EXPECT_EQ(fcntl(line.boardOut, F_GETFL) & O_NONBLOCK, 0) << "the board's output is left non-blocking";
    EXPECT_EQ(WaitSessionEmpty(dsz, kEndWithin), std::vector<pid_t>{}) << "the sender outlived dsz";
  }
}

}  // namespace
}  // namespace hatchwork::e2e
