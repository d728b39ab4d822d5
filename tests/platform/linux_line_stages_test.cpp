// The Linux line's stages together on sockets, pipes and ptys: which line
// is chosen and why one cannot be used, the filter slot with a codec in it,
// flow control against a full queue and a full output buffer, a drain that
// a termination request cuts short, the re-initialisation that keeps the
// line raw, and the board's descriptors never left non-blocking.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/line_test_support.h"
#include "platform/linux/linux_units.h"
#include "support/fd_drain.h"
#include "support/tcp_pair.h"
#include "support/temp_dir.h"

namespace hatchwork::platform::lnx {
namespace {

using hatchwork::testing::Drain;
using hatchwork::testing::TcpPair;
using hatchwork::testing::TempDir;

using testing::Env;
using testing::EscapeCodec;
using testing::Port;

std::string Fd(int fd) { return "fd:" + std::to_string(fd); }

// Descriptors of every kind a board hands over, and of kinds that cannot
// carry a call, closed at the end.
struct Kinds : ::testing::Test {
  void SetUp() override {
    InstallSignalHandlers();
    ASSERT_TRUE(TcpPair(tcp));
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, unixPair), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, datagramPair), 0);
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(udp, 0);
    listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0 from the braces, so the kernel picks a free one and tests running side by
    // side do not collide.
    struct sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listening, 1), 0);
    devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // The read end is opened first and without blocking, since a plain open would wait for a
    // writer. With a reader in place the blocking open for writing below returns at once.
    fifoRead = open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    fifoWrite = open((dir / "fifo").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(close(open((dir / "plain").c_str(), O_CREAT | O_WRONLY, 0644)), 0);
    plain = open((dir / "plain").c_str(), O_RDWR | O_CLOEXEC);
    closedFd = 900;  // above every descriptor the tests open
    close(closedFd);
  }
  void TearDown() override {
    for (int fd : {tcp[0], tcp[1], unixPair[0], unixPair[1], datagramPair[0], datagramPair[1], pipeFds[0],
                   pipeFds[1], master, slave, udp, listening, devNull, fifoRead, fifoWrite, plain})
      if (fd >= 0) close(fd);
  }
  int tcp[2] = {-1, -1}, unixPair[2] = {-1, -1}, datagramPair[2] = {-1, -1}, pipeFds[2] = {-1, -1};
  int master = -1, slave = -1, udp = -1, listening = -1, devNull = -1, fifoRead = -1, fifoWrite = -1;
  int plain = -1, closedFd = -1;
  char name[256] = {};
  TempDir dir;
};

// What ChooseLine made of it, in a child whose standard input and output
// are in and out (-1: closed), since a choice of standard input and output
// looks at the process's own 0 and 1.
struct ChoiceSeen {
  // The defaults are what the caller sees when the pipe, the fork or the child's report fails, so
  // a failed run reads as an unusable line.
  bool usable = false;
  int fd = -1;
  LineKind kind = LineKind::kUnusable;
  bool telnet = false;
  std::string said;
};
ChoiceSeen ChooseWithStandardDescriptors(int in, int out, const LineSettings& settings, Env& env) {
  int report[2];
  if (pipe(report) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    // Copies are taken at 10 or above before 0 and 1 are closed, so the sources survive even if
    // they were 0 or 1 themselves, and a copy cannot land on a number meant to stay closed.
    const int inCopy = in < 0 ? -1 : fcntl(in, F_DUPFD_CLOEXEC, 10);
    const int outCopy = out < 0 ? -1 : fcntl(out, F_DUPFD_CLOEXEC, 10);
    close(0);
    close(1);
    if (inCopy >= 0) dup2(inCopy, 0);
    if (outCopy >= 0) dup2(outCopy, 1);
    LineChoice c = ChooseLine(settings, env.Lookup());
    std::string text = std::string(c.Usable() ? "1" : "0") + " " + std::to_string(c.target.fd) + " " +
                       std::to_string(static_cast<int>(c.kind)) + " " + (c.telnet ? "1" : "0") + " " +
                       c.Describe();
    ssize_t ignored = write(report[1], text.data(), text.size());
    (void)ignored;
    // _exit skips the exit handlers and buffered output that the child copied from the test
    // runner.
    _exit(0);
  }
  // While the parent holds a write end the read loop would not reach end of file.
  close(report[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(report[0]);
  waitpid(child, nullptr, 0);
  ChoiceSeen seen;
  int usable = 0, kind = 0, telnet = 0, used = 0;
  // sscanf does not count %n, so four conversions are a complete match. The blank before %n skips
  // the separator, which leaves used at the first character of the description.
  if (std::sscanf(text.c_str(), "%d %d %d %d %n", &usable, &seen.fd, &kind, &telnet, &used) < 4) return seen;
  seen.usable = usable == 1;
  seen.kind = static_cast<LineKind>(kind);
  seen.telnet = telnet == 1;
  seen.said = text.substr(static_cast<size_t>(used));
  return seen;
}

TEST_F(Kinds, TheLineIsChosenFromTheNamedLineTheSettingThenTheDropFile) {
  struct Case {
    const char* name;
    std::string line;  // HATCHWORK_LINE, "" unset
    std::string com1;  // HATCHWORK_COM1, "" unset
    int port;
    bool fromDropFile;
    int handle;
    bool dropTelnet;
    int wantFd;
    LineKind wantKind;
    bool wantTelnet;
  };
  // Rows run through the order of precedence: named line, then the port's setting, then the drop
  // file's handle. A drop file's telnet flag counts on a TCP socket alone, while a telnet: prefix
  // also holds on a Unix socket. For a device path the target has no descriptor yet, hence -1.
  const Case cases[] = {
      {"setting, TCP socket", "", Fd(tcp[0]), 1, false, -1, false, tcp[0], LineKind::kTcpSocket, false},
      {"setting asks for telnet", "", "telnet:" + Fd(tcp[0]), 1, false, -1, false, tcp[0],
       LineKind::kTcpSocket, true},
      {"setting asks for telnet on a Unix socket", "", "telnet:" + Fd(unixPair[0]), 1, false, -1, false,
       unixPair[0], LineKind::kSocket, true},
      {"drop file, telnet on a TCP socket", "", "", 1, true, tcp[0], true, tcp[0], LineKind::kTcpSocket,
       true},
      {"drop file, raw TCP socket", "", "", 1, true, tcp[0], false, tcp[0], LineKind::kTcpSocket, false},
      {"drop file telnet, Unix socket: the board speaks it", "", "", 1, true, unixPair[0], true, unixPair[0],
       LineKind::kSocket, false},
      {"drop file telnet, pty: the board speaks it", "", "", 1, true, slave, true, slave, LineKind::kPty,
       false},
      {"the setting overrides the drop file", "", Fd(unixPair[0]), 1, true, tcp[0], true, unixPair[0],
       LineKind::kSocket, false},
      {"a device path", "", name, 1, false, -1, false, -1, LineKind::kPty, false},
      {"the named line on a local call's port 0", Fd(unixPair[0]), "", 0, false, -1, false, unixPair[0],
       LineKind::kSocket, false},
      {"the named line wins over the port's setting", Fd(tcp[0]), Fd(unixPair[0]), 1, false, -1, false,
       tcp[0], LineKind::kTcpSocket, false},
      {"the named line wins over the handle; raw although the drop file says telnet", Fd(tcp[0]), "", 1, true,
       unixPair[0], true, tcp[0], LineKind::kTcpSocket, false},
      {"the named line asks for telnet", "telnet:" + Fd(tcp[0]), "", 0, false, -1, false, tcp[0],
       LineKind::kTcpSocket, true},
      {"the named line is a device path", name, Fd(tcp[0]), 2, false, -1, false, -1, LineKind::kPty, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Env env;
    if (!c.com1.empty()) env.vars["HATCHWORK_COM" + std::to_string(c.port ? c.port : 1)] = c.com1;
    LineSettings s = Port(c.port);
    s.lineFromDropFile = c.fromDropFile;
    s.handle = c.handle;
    s.telnet = c.dropTelnet;
    s.namedLine = c.line;
    LineChoice choice = ChooseLine(s, env.Lookup());
    EXPECT_TRUE(choice.Usable()) << choice.Describe();
    EXPECT_EQ(choice.target.fd, c.wantFd);
    EXPECT_EQ(choice.kind, c.wantKind) << LineKindName(choice.kind);
    EXPECT_EQ(choice.telnet, c.wantTelnet);
    EXPECT_NE(choice.Describe().find(LineKindName(c.wantKind)), std::string::npos) << choice.Describe();
    if (!c.line.empty()) {
      EXPECT_EQ(choice.setting, "HATCHWORK_LINE=" + c.line);
    }
  }
}

// A board's stdio door: the caller's bytes in on 0, the door's out on 1,
// which may be one pty or socket or two pipes.
TEST_F(Kinds, StandardInputAndOutputAreTheLineTogether) {
  int in[2], out[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  struct Case {
    const char* name;
    int in, out;
    LineSettings settings;
    LineKind wantKind;
  };
  // Two drop file settings whose handle leads nowhere, one being -1 and one a closed number; both
  // must fall back on descriptors 0 and 1 as a pair.
  LineSettings handleMinusOne = Port(1), handleNotOpen = Port(1), named = Port(0), com1 = Port(1);
  handleMinusOne.lineFromDropFile = handleNotOpen.lineFromDropFile = true;
  handleMinusOne.handle = -1;
  handleNotOpen.handle = closedFd;
  named.namedLine = "fd:0";
  Env env;
  env.vars["HATCHWORK_COM1"] = "fd:0";
  // For two pipes the door gets the read end of one as input and the write end of the other as
  // output. The last row leaves 1 closed, which is accepted because a pty on 0 works both ways.
  const Case cases[] = {
      {"drop file handle -1, a pty", slave, slave, handleMinusOne, LineKind::kPty},
      {"drop file handle not open, a socket", unixPair[0], unixPair[0], handleNotOpen, LineKind::kSocket},
      {"the named line fd:0, two pipes", in[0], out[1], named, LineKind::kPipe},
      {"HATCHWORK_COM1=fd:0, a pty on 0 and nothing on 1", slave, -1, com1, LineKind::kPty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChoiceSeen seen = ChooseWithStandardDescriptors(c.in, c.out, c.settings, env);
    EXPECT_TRUE(seen.usable) << seen.said;
    EXPECT_EQ(seen.fd, 0);
    EXPECT_EQ(seen.kind, c.wantKind) << seen.said;
    EXPECT_FALSE(seen.telnet);
  }
  for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
}

// Each way of naming a line, and every kind of descriptor or device that
// cannot carry a call: one line naming the setting, the descriptor and
// what it is.
TEST_F(Kinds, AnUnusableLineSaysWhichAndWhy) {
  const std::string readOnly = "open only for reading";
  const std::string writeOnly = "open only for writing";
  // A regular file that is also read-only: the reason must be what it is, not how it was opened.
  const int plainReadOnly = open((dir / "plain").c_str(), O_RDONLY | O_CLOEXEC);
  struct Case {
    std::string line;  // HATCHWORK_LINE, or HATCHWORK_COM<port>, or "" for the drop file's handle
    bool named;
    int port;
    int handle;  // for the drop file
    std::string reason;
  };
  // Reasons are searched for as fragments, so a row holds the telling part. A pipe end is refused
  // here because a single descriptor has to work both ways, though two pipe ends on 0 and 1 make a
  // usable line in the test above.
  const Case cases[] = {
      {"fd:999", true, 1, -1, "descriptor 999 is not open"},
      {Fd(closedFd), false, 1, -1, "is not open"},
      {dir.path(), false, 1, -1, "is a directory"},
      {dir / "plain", false, 1, -1, "is a regular file"},
      {Fd(plainReadOnly), false, 1, -1, "is a regular file"},
      {"", false, 1, plain, "descriptor " + std::to_string(plain) + " is a regular file"},
      {"/dev/no-such-line", true, 1, -1, "No such file or directory"},
      {"fd:x", false, 1, -1, "not a device path, fd:N or telnet:fd:N"},
      {"telnet:", true, 1, -1, "not a device path"},
      {"", false, 7, -1, "no such port"},
      {"/dev/null", false, 1, -1, "is a memory device (/dev/null), not a line"},
      {"/dev/zero", true, 0, -1, "is a memory device (/dev/zero)"},
      {"/dev/full", false, 2, -1, "is a memory device (/dev/full)"},
      {"", false, 1, devNull, "descriptor " + std::to_string(devNull) + " is a memory device (/dev/null)"},
      {Fd(pipeFds[1]), false, 1, -1, "is a pipe " + writeOnly + ": a line must be readable and writable"},
      {"", false, 1, pipeFds[0], "is a pipe " + readOnly},
      {"", false, 1, fifoWrite, "descriptor " + std::to_string(fifoWrite) + " is a pipe " + writeOnly},
      {Fd(fifoRead), true, 0, -1, "is a pipe " + readOnly},
      {"", false, 1, listening, "is a listening TCP socket, not a connection"},
      {"telnet:" + Fd(listening), true, 0, -1, "is a listening TCP socket"},
      {"", false, 1, udp, "descriptor " + std::to_string(udp) + " is a UDP socket, not a byte stream"},
      {Fd(datagramPair[0]), false, 1, -1, "is a datagram socket, not a byte stream"},
  };
  for (const Case& c : cases) {
    const std::string variable = c.named ? "HATCHWORK_LINE" : "HATCHWORK_COM" + std::to_string(c.port);
    SCOPED_TRACE(c.line.empty() ? "handle " + std::to_string(c.handle) : variable + "=" + c.line);
    Env env;
    LineSettings s = Port(c.port);
    if (c.named)
      s.namedLine = c.line;
    else if (!c.line.empty())
      env.vars[variable] = c.line;
    if (c.handle >= 0) {
      s.lineFromDropFile = true;
      s.handle = c.handle;
    }
    LineChoice choice = ChooseLine(s, env.Lookup());
    EXPECT_FALSE(choice.Usable());
    EXPECT_EQ(choice.kind, LineKind::kUnusable);
    EXPECT_NE(choice.problem.find(c.reason), std::string::npos) << choice.problem;
    const std::string said = choice.Describe();
    EXPECT_EQ(said.find('\n'), std::string::npos) << "one line";
    if (!c.line.empty()) {
      EXPECT_EQ(said.rfind(variable + "=" + c.line + ": ", 0), 0u) << said;
    } else if (c.handle >= 0) {
      EXPECT_EQ(said.rfind("DOOR32.SYS handle " + std::to_string(c.handle) + ": ", 0), 0u) << said;
    }

    // The same settings through a real Open: the line must repeat the text of the choice and count
    // as hung up, so a door does not wait on it.
    LinuxLine line(env.Lookup());
    line.Open(s);
    EXPECT_EQ(line.Problem(), said) << "the line says the same";
    EXPECT_TRUE(line.HungUp());
  }
  close(plainReadOnly);

  // Standard input and output: the end that cannot be used is named.
  int in[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  struct Pair {
    int in, out;
    std::string reason;
  };
  // Each row spoils one end. in[1] is the write end offered as input, in[0] the read end offered
  // as output. With 1 closed, 0 must work both ways alone, which a pipe end cannot; with 0 closed,
  // a good pty on 1 does not stand in for it.
  const Pair pairs[] = {
      {devNull, slave, "standard input (descriptor 0) is a memory device (/dev/null), not a line"},
      {in[1], slave,
       "standard input (descriptor 0) is a pipe " + writeOnly +
           ": the caller's bytes cannot be read from it"},
      {slave, plain, "standard output (descriptor 1) is a regular file, not a line"},
      {slave, in[0],
       "standard output (descriptor 1) is a pipe " + readOnly +
           ": the door's output cannot be written to it"},
      {in[0], -1, "descriptor 0 is a pipe " + readOnly + ": a line must be readable and writable"},
      {-1, slave, "standard input (descriptor 0) is not open"},
  };
  LineSettings named = Port(0);
  named.namedLine = "fd:0";
  Env env;
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.reason);
    ChoiceSeen seen = ChooseWithStandardDescriptors(p.in, p.out, named, env);
    EXPECT_FALSE(seen.usable);
    EXPECT_EQ(seen.said, "HATCHWORK_LINE=fd:0: " + p.reason);
  }
  for (int fd : in) close(fd);
}

TEST_F(Kinds, ATelnetLineRunsItsCodecInTheSlot) {
  Env env;
  env.vars["HATCHWORK_COM1"] = "telnet:" + Fd(unixPair[0]);
  LinuxLine line(env.Lookup());
  // A small codec with its own greeting and escapes takes the slot, so the checks below concern
  // where the filter sits and not the telnet protocol. It is set before Open, which is when the
  // line asks for one.
  line.telnetFilter = [] { return std::make_unique<EscapeCodec>(); };
  line.Open(Port(1));
  ASSERT_TRUE(line.Telnet());
  // The literal is cut after the 255 because b is a hex digit and would be read as part of the
  // escape.
  line.Send(
      "a\xFF"
      "b");
  EXPECT_FALSE(line.Look());
  EXPECT_EQ(Drain(unixPair[1]),
            "helloa\xFF\xFF"
            "b")
      << "greeting first, the door's 255 doubled";

  // Six wire bytes: x, a doubled 255 that becomes one, y, and the command 255 ? that yields no
  // data but the answer 255 !.
  ASSERT_EQ(write(unixPair[1], "x\xFF\xFFy\xFF?", 6), 6);
  std::string got;
  while (line.Look()) got += static_cast<char>(line.TakeByte().value_or(0));
  EXPECT_EQ(got, "x\xFFy") << "decoded before the queue";
  EXPECT_EQ(Drain(unixPair[1]), "\xFF!") << "the codec's answer goes to the peer";
  // 0x13 passes the codec as plain data and is then taken by flow control, so Look finds nothing
  // to read and the output stops until 0x11.
  ASSERT_EQ(write(unixPair[1], "\x13", 1), 1);
  EXPECT_FALSE(line.Look());
  line.Send("held");
  line.FlushOutput();
  EXPECT_EQ(Drain(unixPair[1]), "") << "XOFF behind the codec still holds the output";
  ASSERT_EQ(write(unixPair[1], "\x11", 1), 1);
  EXPECT_FALSE(line.Look());
  EXPECT_EQ(Drain(unixPair[1]), "held");

  // 1600 bytes are enough to make a raw line send its XOFF, as the test with the full send buffer
  // below relies on.
  ASSERT_EQ(write(unixPair[1], std::string(1600, 'k').data(), 1600), 1600);
  EXPECT_TRUE(line.Look());
  EXPECT_EQ(Drain(unixPair[1]), "") << "no XOFF of ours in the middle of a codec's stream";

  // The command is waiting before the line opens again. The codec decodes it first, and
  // EscapeCodec leaves out its greeting once it has seen a command, so only the answer is sent.
  // Look also shows that the bytes queued before are gone.
  ASSERT_EQ(write(unixPair[1], "\xFF?", 2), 2);
  line.Open(Port(1));
  EXPECT_FALSE(line.Look());
  EXPECT_EQ(Drain(unixPair[1]), "\xFF!") << "what the peer sent first is decoded before the greeting";

  line.telnetFilter = nullptr;
  line.Open(Port(1));
  EXPECT_FALSE(line.Telnet()) << "no codec in this build: the line stays raw";
  line.Send("\xFF");
  EXPECT_FALSE(line.Look());
  EXPECT_EQ(Drain(unixPair[1]).back(), '\xFF');
}

// One line on a Unix stream pair: the door's end is fds[0], reached through HATCHWORK_COM1, and
// the test plays the caller on fds[1].
class Line : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallSignalHandlers();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    env.vars["HATCHWORK_COM1"] = Fd(fds[0]);
  }
  void TearDown() override {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  int fds[2] = {-1, -1};
  Env env;
};

TEST_F(Line, ACallerTypingSlowlyIsAskedToPauseOnceThePauseMarkIsPassed) {
  LinuxLine line(env.Lookup());
  line.Open(Port(1));
  // The door is busy with a long screen and reads none of it.
  for (size_t typed = 1; typed <= LinuxLine::kQueueSize; ++typed) {
    // Each round brings one key in and sends one dot out, and no key is taken, so the queue length
    // equals typed.
    ASSERT_EQ(write(fds[1], "k", 1), 1);
    line.Send(".");
    ASSERT_TRUE(line.Look());
    const std::string sent = Drain(fds[1]);
    // The mark is passed by the byte after kXoffAbove, and XOFF goes ahead of that round's dot.
    // The later rounds show that it is not repeated while the queue fills up.
    if (typed == LinuxLine::kXoffAbove + 1) {
      ASSERT_EQ(sent, "\x13.") << "XOFF with byte " << typed;
    } else {
      ASSERT_EQ(sent, ".") << "nothing else with byte " << typed;
    }
  }
  EXPECT_TRUE(line.QueueFull());
}

TEST_F(Line, XonIsSeenWhileTheQueueIsFullAndTheSurplusIsDropped) {
  LinuxLine line(env.Lookup());
  line.Open(Port(1));
  // The caller's XOFF comes first, so the screen sent next is held back until the XON at the far
  // end of the flood is read.
  ASSERT_EQ(write(fds[1], "\x13", 1), 1);
  EXPECT_FALSE(line.Look());
  line.Send("the screen");
  std::string flood;
  for (int i = 0; i < 3000; ++i) flood += static_cast<char>('a' + i % 26);
  ASSERT_EQ(write(fds[1], flood.data(), flood.size()), 3000);
  ASSERT_EQ(write(fds[1], "\x11", 1), 1);
  // The drain has to go on reading past a full queue; if it stopped there, the XON would stay in
  // the socket and the drain would wait out its 20 seconds.
  EXPECT_TRUE(line.DrainOutput(20.0)) << "the XON behind a full queue resumes the output";
  EXPECT_EQ(Drain(fds[1]), "\x13the screen") << "our XOFF first, then the held screen";
  std::string got;
  while (line.Queued()) got += static_cast<char>(line.TakeByte().value_or(0));
  EXPECT_EQ(got, flood.substr(0, LinuxLine::kQueueSize)) << "what fitted, in order; the rest dropped";
}

TEST_F(Line, AControlByteWaitsForRoomInsteadOfBeingLost) {
  // A small send buffer, so that 40000 bytes cannot go out in one piece and some stay gathered in
  // the line.
  int small = 4096;
  ASSERT_EQ(setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  LinuxLine line(env.Lookup());
  line.Open(Port(1));
  const std::string screen(40000, 's');
  line.Send(screen);
  line.FlushOutput();
  ASSERT_GT(line.WantsToWrite(), 0) << "the caller's side is full";
  ASSERT_EQ(write(fds[1], std::string(1600, 'k').data(), 1600), 1600);
  EXPECT_TRUE(line.Look());  // passes the pause mark: XOFF wanted, no room for it
  std::string got;
  // Each round empties the caller's side and lets the line write on, until 40001 bytes have come:
  // the screen and one XOFF. The round limit ends the loop if a byte is lost.
  for (int i = 0; i < 10000 && got.size() < screen.size() + 1; ++i) {
    got += Drain(fds[1]);
    line.FlushOutput();
  }
  ASSERT_EQ(got.size(), screen.size() + 1);
  const size_t at = got.find('\x13');
  ASSERT_NE(at, std::string::npos) << "the XOFF went out";
  EXPECT_LT(at, screen.size()) << "ahead of the gathered output still waiting";
  EXPECT_EQ(got.substr(0, at) + got.substr(at + 1), screen);
}

TEST_F(Line, ADrainForACallerWhoStoppedReadingEndsAtATerminationRequest) {
  int small = 4096;
  ASSERT_EQ(setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  struct Case {
    const char* name;
    int signal;
  };
  for (const Case& c : {Case{"SIGTERM", SIGTERM}, Case{"SIGHUP", SIGHUP}, Case{"SIGQUIT", SIGQUIT}}) {
    SCOPED_TRACE(c.name);
    InstallSignalHandlers();
    LinuxLine line(env.Lookup());
    line.stallSeconds = 3600;  // only the signal can end it
    line.Open(Port(1));
    // The signal is sent to the process, so its handler may run on this helper thread and not on
    // the one waiting in Send; the wait has to end either way. The 50 ms give Send time to fill
    // the socket.
    std::thread board([&] {
      usleep(50000);
      kill(getpid(), c.signal);
    });
    for (int i = 0; i < 8; ++i) line.Send(std::string(16 * 1024, 'x'));
    board.join();
    EXPECT_TRUE(TakeTermination());
    EXPECT_FALSE(line.HungUp()) << "the caller is not counted as gone";
    // The request was taken above and no longer shows as pending, so the line itself has to
    // remember that waiting is over; otherwise this Send could wait for the whole stallSeconds.
    line.Send(std::string(80 * 1024, 'y'));  // the goodbye of a door on its way out waits for nobody
    line.Close();
    // The cases share one socket pair, and leftovers would reach into the next one.
    Drain(fds[1]);
  }
}

// A pty pair that closes itself, with path left empty when openpty fails. Holding the slave open
// keeps the modes readable after a line on the same path has closed.
struct Terminal {
  int master = -1, slave = -1;
  std::string path;
  Terminal() {
    char name[256];
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
  }
  ~Terminal() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  struct termios Modes() const {
    struct termios t {};
    tcgetattr(slave, &t);
    return t;
  }
};

// Raw here means no echo, line editing or signal keys, no carriage return turned into a newline,
// and no XON/XOFF handling by the terminal, which the line does itself.
bool Raw(const struct termios& t) {
  return !(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) && !(t.c_iflag & (ICRNL | IXON));
}

TEST(LineReinitialisation, TheLineStaysRawUntilItIsOpenedAgain) {
  InstallSignalHandlers();
  for (bool byPath : {false, true}) {
    SCOPED_TRACE(byPath ? "device path" : "inherited descriptor");
    Terminal t;
    ASSERT_FALSE(t.path.empty());
    // Taken before the line touches the terminal, to compare with after Close. The check below it
    // matters too: a terminal raw from the start would prove nothing.
    const struct termios board = t.Modes();
    ASSERT_FALSE(Raw(board));
    Env env;
    env.vars["HATCHWORK_COM1"] = byPath ? t.path : Fd(t.slave);
    LinuxLine line(env.Lookup());
    line.Open(Port(1));
    ASSERT_TRUE(Raw(t.Modes()));
    line.CloseToReopen();
    EXPECT_FALSE(line.IsOpen());
    EXPECT_TRUE(Raw(t.Modes())) << "no echo, line editing or signals for the caller in the pause";
    ASSERT_EQ(write(t.master,
                    "\x1c"
                    "a",
                    2),
              2);
    line.Open(Port(1));
    EXPECT_TRUE(Raw(t.Modes()));
    std::string got;
    // A pty may deliver late, so the read is retried for up to a second: 200 rounds of 5 ms.
    for (int i = 0; i < 200 && got.size() < 2; ++i) {
      if (line.Look())
        got += static_cast<char>(line.TakeByte().value_or(0));
      else
        usleep(5000);
    }
    EXPECT_EQ(got,
              "\x1c"
              "a")
        << "typed in the pause: read after it, Ctrl-\\ as a byte";
    line.Close();
    const struct termios after = t.Modes();
    EXPECT_EQ(after.c_lflag, board.c_lflag) << "the board's modes back at the end";
    EXPECT_EQ(after.c_iflag, board.c_iflag);
  }
}

TEST(LineDescriptors, TheBoardsDescriptionIsNeverLeftNonBlockingEvenAfterSigkill) {
  struct Case {
    const char* name;
    int kind;  // 0 pty, 1 two pipes as standard input and output, 2 socket, 3 TCP socket
  };
  for (const Case& c : {Case{"pty", 0}, Case{"pipes", 1}, Case{"socket", 2}, Case{"TCP socket", 3}}) {
    SCOPED_TRACE(c.name);
    int board[2] = {-1, -1}, master = -1, back[2] = {-1, -1};
    bool made = c.kind == 0   ? openpty(&master, &board[0], nullptr, nullptr, nullptr) == 0
                : c.kind == 1 ? pipe(board) == 0 && pipe(back) == 0
                : c.kind == 2 ? socketpair(AF_UNIX, SOCK_STREAM, 0, board) == 0
                              : TcpPair(board);
    ASSERT_TRUE(made);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // O_NONBLOCK belongs to the open file description, which parent and child share after fork.
    // The parent can therefore see on its own copies what the door did, and a flag left by a
    // killed door would stay on for the board.
    pid_t door = fork();
    if (door == 0) {
      InstallSignalHandlers();
      Env env;
      env.vars["HATCHWORK_COM1"] = Fd(board[0]);
      if (c.kind == 1) {
        // The board's pipes: the caller's bytes on 0, the door's out on 1.
        dup2(board[0], 0);
        // dup2 shares the description as well, so the checks on board[0] and back[1] still cover
        // what the door does through 0 and 1.
        dup2(back[1], 1);
        env.vars["HATCHWORK_COM1"] = "fd:0";
      }
      LinuxLine line(env.Lookup());
      line.Open(Port(1));
      bool working = !line.Look() && !line.HungUp();
      ssize_t ignored = write(ready[1], working ? "1" : "0", 1);
      (void)ignored;
      // The door keeps its line open until SIGKILL, which gives no destructor or handler a chance
      // to put a flag back.
      for (;;) pause();
    }
    char word = 0;
    // Waits until the door has opened and read its line; the flags checked any earlier would say
    // nothing.
    ASSERT_EQ(read(ready[0], &word, 1), 1);
    EXPECT_EQ(word, '1') << "the door reads without blocking";
    for (int fd : {board[0], back[1]}) {
      if (fd < 0) continue;
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "while the door runs";
    }
    kill(door, SIGKILL);
    waitpid(door, nullptr, 0);
    for (int fd : {board[0], back[1]}) {
      if (fd < 0) continue;
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "after a SIGKILL";
    }
    for (int fd : {board[0], board[1], back[0], back[1], master, ready[0], ready[1]})
      if (fd >= 0) close(fd);
  }
}

TEST(LineSignals, SigquitIsATerminationRequest) {
  InstallSignalHandlers();
  EXPECT_FALSE(TerminationPending());
  raise(SIGQUIT);
  EXPECT_TRUE(TerminationPending());
  EXPECT_TRUE(TakeTermination());
  EXPECT_FALSE(TakeTermination());
}

namespace waiting {

// Any descriptor as a wait source: the waiter knows it only through the
// interface.
struct PipeSource : WaitSource {
  int fd = -1;
  bool ready = false;
  int polls = 0;
  // -1 stands for not polled yet, as against 0 for polled with nothing there.
  short lastRevents = -1;
  bool Ready(unsigned) override { return ready; }
  int Descriptors(struct pollfd* p) override {
    p[0] = {fd, POLLIN, 0};
    return 1;
  }
  void Polled(const struct pollfd* p, int count) override {
    ++polls;
    lastRevents = count > 0 ? p[0].revents : -1;
    char buf[64];
    // Reading here empties the pipe, so a later wait does not wake for the same byte; from then on
    // ready alone says that something is there.
    if ((lastRevents & POLLIN) && read(fd, buf, sizeof buf) > 0) ready = true;  // queued, as a line would
  }
};

TEST(Waiter, WaitsOnWhatItsSourcesExpose) {
  InstallSignalHandlers();
  int a[2], b[2];
  ASSERT_EQ(pipe(a), 0);
  ASSERT_EQ(pipe(b), 0);
  PipeSource first, second;
  first.fd = a[0];
  second.fd = b[0];
  LinuxWaiter waiter({&first, &second});

  ASSERT_EQ(write(b[1], "x", 1), 1);
  waiter.WaitUntil(MonotonicNow() + 3600, kWaitLine);
  EXPECT_EQ(second.lastRevents & POLLIN, POLLIN) << "input on the second source ends the wait";
  EXPECT_EQ(first.lastRevents, 0) << "the first hears that it had nothing";

  second.ready = false;
  const int before = first.polls;
  // The x was read in Polled and ready is cleared, so nothing but the deadline can end this one.
  waiter.WaitUntil(MonotonicNow() + 0.01, kWaitLine);
  EXPECT_EQ(first.polls, before + 1) << "a deadline is a result too: nothing came";
  EXPECT_EQ(first.lastRevents, 0);

  second.ready = true;
  // Neither pipe holds a byte now, so ready has to be asked before polling; the unchanged count of
  // first shows that no poll took place.
  waiter.WaitUntil(MonotonicNow() + 3600, kWaitLine);
  EXPECT_EQ(first.polls, before + 1) << "a ready source ends the wait before any poll";
  second.ready = false;
  for (int fd : {a[0], a[1], b[0], b[1]}) close(fd);
}

}  // namespace waiting

}  // namespace
}  // namespace hatchwork::platform::lnx
