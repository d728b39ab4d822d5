/*
 * Plays whole calls against the door under test: it acts as the caller over a pty or a socket,
 * answers the prompts up to the download, and hands the line to a real receiver program. ReceiveOn
 * relays bytes between the line and that receiver, keeping a copy of what the door sent. The text
 * seen so far lives in the call and is shared by the prompt matching and the transfer, so the
 * prompts must be walked before receiving, and later screens are matched afterwards. The Play
 * functions build on this to check the arrived file, the records the door writes and the processes
 * left behind.
 */
#include "e2e/transfer_call.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <regex>

#include <gtest/gtest.h>

#include "reliability/reliability_support.h"
#include "support/temp_dir.h"

namespace hatchwork::e2e {

namespace {

double Now() { return reliability::MonotonicSeconds(); }

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Polls without blocking. While the child still runs it returns -1 and leaves done alone, so the
// result counts only once done is true. A child ended by a signal gives 128 plus the signal
// number, as a shell does: SIGKILL (9) becomes 137.
int Reap(pid_t pid, bool& done) {
  int status = 0;
  pid_t r = waitpid(pid, &status, WNOHANG);
  if (r != pid) return -1;
  done = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int ExitStatus(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string WireName(Wire wire) {
  switch (wire) {
    case Wire::kPtyPath: return "PtyPath";
    case Wire::kPtyFd0: return "PtyFd0";
    case Wire::kSocket: return "Socket";
    case Wire::kPtyTerminal: return "PtyTerminal";
  }
  return "?";
}

// Delegates to the pty-only constructor first, so a pty pair exists before the wire is looked at.
// Only kPtyPath gives the door a device path; the other wires use standard input and output.
Call::Call(const Node& node, Wire wire, std::map<std::string, std::string> extraEnv) : Call(kPtyOnly) {
  if (wire == Wire::kSocket) {
    // The caller on a socket instead of the pty: the door takes its end
    // as standard input and output, like the pty's slave.
    close(master);
    close(slave);
    slavePath.clear();
    int s[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s) != 0) {
      // With no line there is no door either: door_ stays empty and Wait then returns -1.
      master = slave = -1;
      return;
    }
    master = s[0];
    slave = s[1];
  }
  door_ =
      std::make_unique<Door>(node, *this, wire == Wire::kPtyPath ? LineKind::kDevicePath : LineKind::kStdio,
                             std::move(extraEnv), -1, wire == Wire::kPtyTerminal);
  pid = door_->pid;
}

Call::Call(PtyOnly) {
  signal(SIGPIPE, SIG_IGN);  // a receiver or a door that went away is a result
  // Receivers started beside the door must not hold the pty.
  if (master >= 0) fcntl(master, F_SETFD, FD_CLOEXEC);
  if (slave >= 0) fcntl(slave, F_SETFD, FD_CLOEXEC);
}

Call::~Call() {
  // Wait comes first so that a door which has already ended is collected; the negative pid then
  // addresses the whole process group, not just the door.
  if (pid > 0) {
    Wait(0);
    kill(-pid, SIGKILL);  // anything of the call the door left
  }
}

int Call::Wait(double timeoutSeconds) { return door_ ? door_->Wait(timeoutSeconds) : -1; }

// Each key is sent only after its prompt has been seen, so input cannot arrive ahead of the screen
// that reads it. The first prompt that fails to appear ends the walk with false. On true the door
// has announced the transfer, and the next bytes on the line belong to the receiver.
bool Call::ToTransfer(char letter) {
  if (!AnswerProbe()) return false;
  if (!Expect("Your SysOp requires Registration!") || !Expect("to Continue")) return false;
  if (slave >= 0) {
    // While this process holds its own copy of the far end, the master cannot see the line end
    // when the door goes away.
    close(slave);  // the door has opened the path by now
    slave = -1;
  }
  Send("\r");
  if (!Expect("Please enter your selection now: ")) return false;
  Send("A");
  if (!Expect("to Continue")) return false;
  Send("\r");
  if (!Expect("Please enter the letter of your choice now: >> ")) return false;
  Send(std::string(1, letter));
  if (!Expect("to BEGIN the transfer")) return false;
  Send("B");
  return Expect("Catch it!");
}

Receiver Rz() { return Receiver{{"rz", "-q", "-y"}, nullptr, nullptr, 0, 0, 120}; }
Receiver Rb() { return Receiver{{"rb", "-q", "-y"}, nullptr, nullptr, 0, 0, 120}; }
// XMODEM carries no file name, so the name to store under has to be given on the command line.
Receiver Rx(const std::string& name) {
  return Receiver{{"rx", "-q", "-y", name}, nullptr, nullptr, 0, 0, 120};
}

Received Receive(Call& call, const std::string& inbox, const Receiver& how) {
  Received got = ReceiveOn(call.master, call.seen, inbox, how);
  if (got.lineEnded) call.hungUp = true;
  return got;
}

// Runs the receiver on one end of a socket pair and pumps bytes between the other end and the line
// until it exits, the line ends, stopAfter is reached or the time is up. The status is the
// receiver's own exit code, or -1 if it had to be killed or never started. The hooks alter what is
// passed on, while wire and seen keep the bytes as the door sent them.
Received ReceiveOn(int fd, std::string& seen, const std::string& inbox, const Receiver& how) {
  signal(SIGPIPE, SIG_IGN);  // a receiver or a door that went away is a result, not the test's end
  Received got;
  int s[2];
  if (fd < 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s) != 0) return got;
  pid_t pid = StartProgram(how.argv, s[1], s[1], inbox);
  // The receiver must hold the only copy of its end, or reading the tap would not report end of
  // file after it exits.
  close(s[1]);
  int tap = s[0];
  SetNonBlocking(tap);
  // The flags belong to the open line, not to this function, so they are kept here and put back
  // before returning.
  int lineFlags = fcntl(fd, F_GETFL);
  SetNonBlocking(fd);
  std::string toReceiver, toDoor;
  const double start = Now();
  const double end = start + how.timeoutSeconds;
  bool done = false;
  bool tapOpen = true;
  while (!done && Now() < end) {
    got.status = Reap(pid, done);
    if (done) break;
    // Checked between reads, so wire can overshoot stopAfter by up to one buffer.
    if (how.stopAfter && got.wire.size() >= how.stopAfter) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      done = true;
      got.status = -1;
      break;
    }
    // A slowed line lets through only its rate's worth so far.
    size_t allowed = SIZE_MAX;
    // The allowance grows with elapsed time, plus 512 bytes so the start is not stalled: at 1000
    // bytes per second, 2512 bytes may have passed after two seconds.
    if (how.bytesPerSecond)
      allowed = static_cast<size_t>((Now() - start) * static_cast<double>(how.bytesPerSecond)) + 512;
    // Not reading once 256 KiB wait for the receiver bounds the backlog and lets the line itself
    // push back on the door.
    bool mayRead = got.wire.size() < allowed && toReceiver.size() < 256 * 1024;
    struct pollfd p[2] = {
        {fd, static_cast<short>(mayRead ? POLLIN : 0), 0},
        {tap, static_cast<short>((tapOpen ? POLLIN : 0) | (toReceiver.empty() ? 0 : POLLOUT)), 0}};
    if (!toDoor.empty()) p[0].events = static_cast<short>(p[0].events | POLLOUT);
    // A throttled line with no allowance left wakes sooner, since time rather than a descriptor
    // makes it readable again. The 50 ms limit otherwise keeps the receiver's exit and the
    // deadline checked on a quiet line.
    int timeout = mayRead || !how.bytesPerSecond ? 50 : 10;
    poll(p, 2, timeout);
    char buf[16384];
    if (p[0].revents & POLLIN) {
      // The subtraction cannot wrap when POLLIN was asked for, because mayRead required wire to be
      // below the allowance.
      size_t want = std::min(sizeof buf, allowed - got.wire.size());
      ssize_t n = read(fd, buf, want);
      if (n > 0) {
        std::string_view bytes(buf, static_cast<size_t>(n));
        got.wire.append(bytes);
        seen.append(bytes);
        if (how.alter)
          how.alter(bytes, toReceiver);
        else
          toReceiver.append(bytes);
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        // End of file or a hard error means the far side is gone. Leaving with done still false
        // makes the code below kill the receiver.
        got.lineEnded = true;
        break;
      }
    }
    if (tapOpen && (p[1].revents & (POLLIN | POLLHUP))) {
      ssize_t n = read(tap, buf, sizeof buf);
      if (n > 0 && how.alterBack)
        how.alterBack(std::string_view(buf, static_cast<size_t>(n)), toDoor);
      else if (n > 0)
        toDoor.append(buf, static_cast<size_t>(n));
      else if (n == 0)
        tapOpen = false;
    }
    // Tried without waiting for POLLOUT: the descriptor is non-blocking, so a full one takes
    // nothing or a part, and the rest stays queued for the next round.
    if (!toReceiver.empty()) {
      ssize_t n = write(tap, toReceiver.data(), toReceiver.size());
      if (n > 0) toReceiver.erase(0, static_cast<size_t>(n));
    }
    if (!toDoor.empty() && fd >= 0) {
      ssize_t n = write(fd, toDoor.data(), toDoor.size());
      if (n > 0) toDoor.erase(0, static_cast<size_t>(n));
    }
  }
  if (!done) {
    got.status = -1;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  // What the receiver answered last (it may have ended right after) still
  // goes to the door.
  char rest[16384];
  // The tap is still non-blocking, so this drains what is buffered and stops at end of file or
  // when nothing is left.
  for (ssize_t n; tapOpen && (n = read(tap, rest, sizeof rest)) > 0;) {
    if (how.alterBack)
      how.alterBack(std::string_view(rest, static_cast<size_t>(n)), toDoor);
    else
      toDoor.append(rest, static_cast<size_t>(n));
  }
  if (fd >= 0) fcntl(fd, F_SETFL, lineFlags);
  if (!toDoor.empty() && fd >= 0) {
    ssize_t n = write(fd, toDoor.data(), toDoor.size());
    (void)n;
  }
  close(tap);
  return got;
}

// Receives in a forked child so the test can watch the screen meanwhile. The child's changes to
// call stay in its own memory, so the status and the newly seen bytes come back through a pipe, as
// in "0\n" followed by the bytes. The parent must leave the line alone until Finish, as both
// processes would read the same one.
BackgroundReceive::BackgroundReceive(Call& call, const std::string& inbox, const Receiver& receiver)
    : call_(call) {
  int p[2];
  if (pipe(p) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(p[0]);
    size_t from = call.seen.size();
    Received got = Receive(call, inbox, receiver);
    std::string report = std::to_string(got.status) + "\n" + call.seen.substr(from);
    for (size_t at = 0; at < report.size();) {
      ssize_t n = write(p[1], report.data() + at, report.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    // Leaves without running destructors; the child's copy of the call would otherwise kill the
    // door the parent is still using.
    _exit(0);
  }
  close(p[1]);
  pipe_ = p[0];
}

BackgroundReceive::~BackgroundReceive() {
  if (pid_ > 0) Finish();
}

// The child writes its report only after the transfer is over, so a readable or closed pipe means
// the receiver has ended. Nothing is consumed here.
bool BackgroundReceive::Done() {
  struct pollfd p = {pipe_, POLLIN, 0};
  return pipe_ < 0 || poll(&p, 1, 0) > 0;
}

// Reads to end of file before waiting, since a child blocked on a full pipe would never exit. The
// received bytes are added to seen so a later Expect continues from the right place. Calling it
// again returns the stored status.
int BackgroundReceive::Finish() {
  if (pid_ <= 0) return status_;
  std::string report;
  char buf[8192];
  ssize_t n;
  while ((n = read(pipe_, buf, sizeof buf)) > 0) report.append(buf, static_cast<size_t>(n));
  close(pipe_);
  pipe_ = -1;
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  // Only the first newline separates status from data; later ones belong to the transfer.
  size_t nl = report.find('\n');
  if (nl != std::string::npos) {
    status_ = std::atoi(report.substr(0, nl).c_str());
    call_.seen += report.substr(nl + 1);
  }
  return status_;
}

// Searches from the last such header onward, so an "OO" inside the file data before it does not
// count. The literal is split because "\x18B08" would be read as one long hex escape.
bool EndsWithZfinAndOO(const std::string& wire) {
  // The sender's ZFIN is a hex header of frame type 08.
  size_t zfin = wire.rfind(
      "**\x18"
      "B08");
  return zfin != std::string::npos && wire.find("OO", zfin) != std::string::npos;
}

std::string RecordLine(const std::string& dir, int n) { return LineOf(ReadText(dir + "/record.txt"), n); }

// Starts with every byte value, then runs of 0xFF and mixed line ends, 331 bytes in all, where a
// path that is not 8-bit clean would show damage. Seeded random bytes fill the rest, the same on
// each run. A count below 331 cuts the fixed part short.
std::string BinaryForm(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string form;
  form.reserve(count);
  for (int v = 0; v < 256; ++v) form += static_cast<char>(v);
  form += std::string(64, '\xff') + "\r\n\r\n" + std::string(3, '\xff') + "\r\r\n\n";
  while (form.size() < count) form += static_cast<char>(random() & 0xff);
  form.resize(count);
  return form;
}

void PlayWholeCall(const std::string& dir, Wire wire, char letter, const Receiver& receiver,
                   const std::string& form, const std::string& formName,
                   const std::map<std::string, std::string>& env) {
  Node node(dir);
  testing::WriteFile(dir + "/" + formName, form);
  if (formName != "form.txt") {
    std::string cfg = ReadText(dir + "/tollbooth.cfg");
    // The config must mention form.txt: if it is not found, replace throws. The 8 is the length of
    // that name.
    cfg.replace(cfg.find("form.txt"), 8, formName);
    testing::WriteFile(dir + "/tollbooth.cfg", cfg);
  }
  Call call(node, wire, env);
  ASSERT_TRUE(call.ToTransfer(letter)) << call.seen;
  std::string inbox = dir + "/inbox";
  mkdir(inbox.c_str(), 0755);
  Received got = Receive(call, inbox, receiver);
  EXPECT_EQ(got.status, 0);
  std::string arrived = ReadText(inbox + "/" + formName);
  if (letter == 'X' || letter == 'C') {
    // XMODEM has no length: the last block is filled with ^Z.
    ASSERT_GE(arrived.size(), form.size());
    EXPECT_TRUE(arrived.compare(0, form.size(), form) == 0) << "the form differs";
    EXPECT_EQ(arrived.find_first_not_of('\x1a', form.size()), std::string::npos);
  } else {
    EXPECT_TRUE(arrived == form) << arrived.size() << " bytes arrived of " << form.size();
  }
  if (letter == 'Z' || letter == 'M') {
    EXPECT_TRUE(EndsWithZfinAndOO(got.wire)) << "no OO after ZFIN";
  }
  ASSERT_TRUE(call.Expect("From this end, it appears you have successfully downloaded"))
      << call.seen.substr(call.matched);
  ASSERT_TRUE(call.Expect("to Continue")) << call.seen.substr(call.matched);
  // Nothing of the transfer ended the pause: the door still waits, and
  // the record is as it was.
  EXPECT_EQ(call.Wait(1.0), -1) << "the success pause ended by itself";
  EXPECT_EQ(RecordLine(dir, 12), "record line 12");
  call.Send("\r");
  EXPECT_EQ(call.Wait(20), 0);
  EXPECT_EQ(RecordLine(dir, 12), "20");
  // Whole kilobytes, rounded down, after a space: a form of 2500 bytes is recorded as " 2".
  EXPECT_EQ(RecordLine(dir, 18), " " + std::to_string(form.size() / 1024));
  EXPECT_FALSE(Exists(dir + "/dszlog.log"));
  EXPECT_FALSE(Exists(dir + "/HATCHW.ERR"));
  // The door's pid doubles as its session id here, so helpers it started are found too.
  EXPECT_TRUE(WaitSessionEmpty(call.pid, 1.0).empty());
}

// Returns the seconds from hang-up to the door's end, or -1 if the download was never reached.
// Returning a value rules out the ASSERT macros, hence the explicit failure check.
double PlayHangUpRightAfterTheDownload(const std::string& dir, Wire wire, char letter,
                                       const Receiver& receiver) {
  Node node(dir);
  const std::string drop = ReadText(dir + "/DOOR.SYS");
  Call call(node, wire);
  EXPECT_TRUE(call.ToTransfer(letter)) << call.seen;
  if (::testing::Test::HasFailure()) return -1;
  std::string inbox = dir + "/inbox";
  mkdir(inbox.c_str(), 0755);
  Received got = Receive(call, inbox, receiver);
  call.HangUp();
  const double hungUp = Now();
  const int status = call.Wait(10);
  const double took = Now() - hungUp;
  EXPECT_EQ(got.status, 0);
  // Compares only the form's length, so XMODEM padding after it is accepted.
  EXPECT_EQ(ReadText(inbox + "/form.txt").substr(0, node.form.size()), node.form);
  if (letter == 'Z' || letter == 'M') {
    EXPECT_TRUE(EndsWithZfinAndOO(got.wire)) << "no OO after ZFIN";
  }
  EXPECT_EQ(status, 0) << "through the carrier-lost exit";
  EXPECT_LT(took, reliability::kEndWithin) << "seconds from the hang-up to the end";
  EXPECT_EQ(call.seen.find("successfully downloaded"), std::string::npos) << "no screens for a caller gone";
  EXPECT_EQ(RecordLine(dir, 12), "20") << "the caller is upgraded";
  EXPECT_EQ(RecordLine(dir, 18), " " + std::to_string(node.form.size() / 1024));
  EXPECT_EQ(ReadText(dir + "/TOLBO.Dat").substr(0, 8), "JOHN DOE");
  EXPECT_NE(ReadText(dir + "/bulletin.txt").find("JOHN DOE"), std::string::npos);
  EXPECT_FALSE(Exists(dir + "/dszlog.log"));
  EXPECT_FALSE(Exists(dir + "/HATCHW.ERR"));
  EXPECT_NE(ReadText(dir + "/DOOR.SYS"), drop) << "the drop file is written back";
  EXPECT_TRUE(WaitSessionEmpty(call.pid, 1.0).empty());
  return took;
}

// Runs the door inside tmux so its local console can be captured, with the caller on the pty named
// by HATCHWORK_COM1. The door is not this process's child, so the shell writes its exit code to a
// status file; the sleep keeps the pane open afterwards. A skip or fatal failure returns only from
// here, so callers must check for both.
void ConsoleCall::Start(size_t formBytes) {
  if (!tmux.Available()) GTEST_SKIP() << "tmux is not installed";
  node = std::make_unique<Node>(dir.path());
  testing::WriteFile(dir / "form.txt", BinaryForm(formBytes, 5));
  std::string command = "cd " + ShellQuote(dir.path()) +
                        " && PATH=" + ShellQuote(DszDirectory() + ":/usr/bin:/bin") +
                        " HATCHWORK_COM1=" + ShellQuote(call.slavePath) + " " + ShellQuote(DoorProgram()) +
                        " tollbooth.cfg; echo $? > status; sleep 60";
  ASSERT_TRUE(tmux.Start(command));
  ASSERT_TRUE(call.ToTransfer('Z')) << call.seen;
  mkdir((dir / "inbox").c_str(), 0755);
}

// Collects the percentages of the progress rows visible at this moment; a row with "50%" adds 50.
// sawBar is only ever set, so it accumulates over repeated calls.
std::set<int> ConsoleCall::Percents(bool& sawBar) {
  std::set<int> seen;
  static const std::regex bar(R"(form\.txt  ZModem  \d+ of \d+ bytes +(\d+)% +\d+ cps +[-0-9:]+ left)");
  std::string pane = tmux.Capture();
  for (std::sregex_iterator it(pane.begin(), pane.end(), bar), end; it != end; ++it) {
    sawBar = true;
    seen.insert(std::stoi((*it)[1]));
  }
  return seen;
}

void PlayProgressCall(ConsoleCall& console, size_t formBytes, size_t bytesPerSecond) {
  console.Start(formBytes);
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  Receiver slowed = Rz();
  slowed.bytesPerSecond = bytesPerSecond;
  BackgroundReceive receive(console.call, console.dir / "inbox", slowed);
  std::set<int> percents;
  bool sawBar = false;
  // The last row stays up until the driver has ended, a little after the
  // receiver.
  for (int after = 0; after < 20 && !percents.count(100); after += receive.Done() ? 1 : 0) {
    std::set<int> now = console.Percents(sawBar);
    percents.insert(now.begin(), now.end());
    usleep(20000);
  }
  // Must come before the Expect below, because it brings the child's bytes into seen.
  EXPECT_EQ(receive.Finish(), 0);
  EXPECT_TRUE(sawBar) << console.tmux.Capture();
  EXPECT_GE(percents.size(), 3u) << "the row did not move";
  EXPECT_TRUE(percents.count(100)) << "never reached 100%";
  ASSERT_TRUE(console.call.Expect("to Continue")) << console.call.seen.substr(console.call.matched);
  console.call.Send("\r");
  // Allows about ten seconds for the shell to write the door's exit code.
  for (int i = 0; i < 200 && !Exists(console.dir / "status"); ++i) usleep(50000);
  EXPECT_EQ(ReadText(console.dir / "status"), "0\n");
  EXPECT_EQ(RecordLine(console.dir.path(), 12), "20");
}

// Looks once even with a zero timeout, and returns the processes still there when time ran out, so
// an empty result means the session has ended.
std::vector<pid_t> WaitSessionEmpty(pid_t sid, double timeoutSeconds) {
  double end = Now() + timeoutSeconds;
  std::vector<pid_t> left = reliability::SessionProcesses(sid);
  while (!left.empty() && Now() < end) {
    usleep(20000);
    left = reliability::SessionProcesses(sid);
  }
  return left;
}

}  // namespace hatchwork::e2e
