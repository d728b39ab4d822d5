// caller: plays a remote caller's terminal program in the person's own
// terminal. The door runs on a pseudo-terminal that it is handed as its
// standard input and output (HATCHWORK_COM1=fd:0, no sysop console); keys
// go to the door, the door speaks UTF-8 to this terminal itself
// (HATCHWORK_CHARSET=utf8; with --cp437 this tool shows its CP437 bytes
// through the table, as a PC terminal program would), and when a transfer
// starts the matching lrzsz receiver takes the line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/clock.h"
#include "platform/posix/fd.h"
#include "platform/posix/poll_set.h"
#include "platform/posix/self_pipe.h"
#include "tools/caller/watch.h"

namespace {

namespace posix = hatchwork::posix;

// After "Catch it!" the door clears the screen and starts the driver; an
// X or Y receiver starts once the door has been quiet this long, so that
// its first request reaches the driver and not the door.
constexpr double kQuietBeforeReceiver = 0.7;
constexpr double kDoorEndWait = 15;
constexpr double kDoorTermWait = 5;

struct termios gSaved;
bool gHaveSaved = false;
posix::SelfPipe gWake;
volatile sig_atomic_t gStop = 0;

void RestoreTerminal() {
  if (gHaveSaved) tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSaved);
}

void OnSignal(int sig) {
  if (sig == SIGTERM || sig == SIGHUP || sig == SIGQUIT || sig == SIGINT) gStop = sig;
  gWake.Wake();
}

void OnFatal(int sig) {
  RestoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void Install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        struct pollfd p {
          fd, POLLOUT, 0
        };
        poll(&p, 1, 1000);
        continue;
      }
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void Note(const std::string& text) {
  std::string line = "\r\n[caller] " + text + "\r\n";
  WriteAll(STDERR_FILENO, line.data(), line.size());
}

void SetRaw() {
  if (!gHaveSaved) return;
  struct termios raw = gSaved;
  raw.c_iflag &= ~(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON | PARMRK);
  raw.c_oflag &= ~OPOST;
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
}

// While a receiver runs: its progress lines print normally, keys are not
// echoed, and Ctrl-C interrupts the receiver (which cancels the transfer).
void SetTransferMode() {
  if (!gHaveSaved) return;
  struct termios t = gSaved;
  t.c_lflag &= ~(ECHO | ICANON);
  t.c_lflag |= ISIG;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &t);
}

std::FILE* gTrace = nullptr;

// --trace: every piece of the line's traffic, for finding out what a
// transfer or a screen did.
void Trace(const char* what, std::string_view bytes) {
  if (gTrace == nullptr || bytes.empty()) return;
  const auto t = static_cast<long long>(std::llround(posix::MonotonicSeconds() * 1e6));
  std::fprintf(gTrace, "%lld.%06lld %s %zu:", static_cast<long long>(t / 1000000),
               static_cast<long long>(t % 1000000), what, bytes.size());
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\')
      std::fputc(c, gTrace);
    else
      std::fprintf(gTrace, "\\x%02x", c);
  }
  std::fputc('\n', gTrace);
  std::fflush(gTrace);
}

struct Options {
  std::string downloads = ".";
  std::string dir;
  std::string doorLog = "/dev/null";
  std::string trace;
  bool cp437 = false;  // a CP437 terminal program: the door's bytes as they are
  std::vector<std::string> program;
};

void Usage() {
  std::fprintf(
      stderr,
      "usage: caller [--downloads DIR] [--dir DIR] [--door-log FILE] [--trace FILE] [--cp437] -- PROGRAM "
      "[ARG...]\n"
      "  Runs PROGRAM (the door) on a pseudo-terminal as a remote caller's line\n"
      "  (HATCHWORK_COM1=fd:0, HATCHWORK_CONSOLE=none) in DIR; this terminal is\n"
      "  the caller's. Files sent to the caller are received into DIR of --downloads.\n"
      "  The door speaks UTF-8 to this terminal (HATCHWORK_CHARSET=utf8); --cp437\n"
      "  plays a CP437 terminal program instead, the door's bytes shown through\n"
      "  the CP437 table. Ctrl-] hangs up. --trace logs the line's traffic both ways.\n");
}

bool ParseOptions(int argc, char** argv, Options& o) {
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "--downloads") {
      if (!value(o.downloads)) return false;
    } else if (a == "--dir") {
      if (!value(o.dir)) return false;
    } else if (a == "--door-log") {
      if (!value(o.doorLog)) return false;
    } else if (a == "--trace") {
      if (!value(o.trace)) return false;
    } else if (a == "--cp437") {
      o.cp437 = true;
    } else if (a == "-h" || a == "--help") {
      return false;
    } else {
      break;
    }
  }
  for (; i < argc; ++i) o.program.emplace_back(argv[i]);
  return !o.program.empty();
}

std::vector<char*> Argv(std::vector<std::string>& args) {
  std::vector<char*> v;
  for (auto& a : args) v.push_back(a.data());
  v.push_back(nullptr);
  return v;
}

pid_t StartDoor(const Options& o, int master, const std::string& slaveName) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  // The door's session: the pty is its controlling terminal, as under a
  // telnet or ssh board, so a hang-up reaches it as SIGHUP as well.
  setsid();
  close(master);
  int slave = open(slaveName.c_str(), O_RDWR);
  if (slave < 0) _exit(126);
#ifdef TIOCSCTTY
  ioctl(slave, TIOCSCTTY, 0);
#endif
  int log = open(o.doorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  dup2(slave, STDIN_FILENO);
  dup2(slave, STDOUT_FILENO);
  if (log >= 0) dup2(log, STDERR_FILENO);
  if (slave > STDERR_FILENO) close(slave);
  if (log > STDERR_FILENO) close(log);
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH, SIGCHLD}) signal(sig, SIG_DFL);
  if (!o.dir.empty() && chdir(o.dir.c_str()) != 0) {
    std::fprintf(stderr, "caller: cannot enter %s: %s\n", o.dir.c_str(), std::strerror(errno));
    _exit(126);
  }
  setenv("HATCHWORK_COM1", "fd:0", 1);
  setenv("HATCHWORK_CONSOLE", "none", 1);
  if (o.cp437)
    unsetenv("HATCHWORK_CHARSET");
  else
    setenv("HATCHWORK_CHARSET", "utf8", 1);
  std::vector<std::string> args = o.program;
  auto argv = Argv(args);
  execvp(argv[0], argv.data());
  std::fprintf(stderr, "caller: cannot run %s: %s\n", argv[0], std::strerror(errno));
  _exit(127);
}

// The receiver's command for the protocol the caller picked.
std::vector<std::string> ReceiverCommand(char protocol, const std::string& formName) {
  if (protocol == 'X' || protocol == 'C') {
    // XMODEM carries no name: use the one the door announced.
    std::string name = formName;
    if (auto slash = name.find_last_of("/\\:"); slash != std::string::npos) name.erase(0, slash + 1);
    if (name.empty() || name == "." || name == "..") name = "download.bin";
    std::vector<std::string> args = {"rx", "-y", "-b"};
    if (protocol == 'C') args.push_back("-c");
    args.push_back(name);
    return args;
  }
  if (protocol == 'Y') return {"rb", "-y", "-b"};
  return {"rz", "-y", "-b"};
}

// The receiver in the downloads directory, reading in and writing out
// (everything else of this process is closed on exec).
pid_t StartReceiver(std::vector<std::string> args, const Options& o, int in, int out) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH, SIGCHLD}) signal(sig, SIG_DFL);
  if (chdir(o.downloads.c_str()) != 0) {
    std::fprintf(stderr, "caller: cannot enter %s: %s\n", o.downloads.c_str(), std::strerror(errno));
    _exit(126);
  }
  dup2(in, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  auto argv = Argv(args);
  execvp(argv[0], argv.data());
  std::fprintf(stderr, "caller: cannot run %s: %s\n", argv[0], std::strerror(errno));
  _exit(127);
}

// A stop asked for by a signal ends the receiver (once).
void PassOnStop(pid_t pid, bool& signalled) {
  if (gStop != 0 && !signalled) {
    kill(pid, SIGTERM);
    signalled = true;
  }
}

// Copies between the line and the receiver's pipes until the receiver
// closes its output. Closes both pipe ends.
void RelayTransfer(pid_t pid, int master, int toReceiver, int fromReceiver, caller::TransferRelay& relay,
                   bool& signalled) {
  bool lineOpen = true;
  std::vector<char> buf(8192);
  while (fromReceiver >= 0) {
    PassOnStop(pid, signalled);
    posix::PollSet set;
    const posix::PollSet::Slot receiver = set.Add(fromReceiver, POLLIN);
    const posix::PollSet::Slot signal = set.Add(gWake.ReadFd(), POLLIN);
    const posix::PollSet::Slot line = set.Add(lineOpen ? master : -1, POLLIN);
    if (set.Wait(-1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (set.Any(signal, POLLIN)) gWake.Drain();
    if (set.Any(receiver, POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(fromReceiver, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(fromReceiver);
        fromReceiver = -1;
      } else if (lineOpen) {
        Trace("receiver", std::string_view(buf.data(), static_cast<std::size_t>(n)));
        std::string out = relay.FromReceiver(std::string_view(buf.data(), static_cast<std::size_t>(n)));
        Trace("to-door", out);
        WriteAll(master, out.data(), out.size());
      }
    }
    if (lineOpen && set.Any(line, POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(master, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      std::string in;
      if (n > 0) {
        Trace("door", std::string_view(buf.data(), static_cast<std::size_t>(n)));
        in = relay.FromLine(std::string_view(buf.data(), static_cast<std::size_t>(n)));
      }
      if (n <= 0 || !WriteAll(toReceiver, in.data(), in.size())) {
        lineOpen = false;  // the door's side closed: the receiver sees the end
        close(toReceiver);
        toReceiver = -1;
      } else if (relay.ended() && toReceiver >= 0) {
        // The session is over: the end of its input lets the receiver go
        // at once instead of waiting out its timeout.
        close(toReceiver);
        toReceiver = -1;
      }
    }
  }
  if (toReceiver >= 0) close(toReceiver);
  if (fromReceiver >= 0) close(fromReceiver);
}

void NoteReceiverEnd(const std::string& name, pid_t pid, int status) {
  if (pid < 0) {
    Note("cannot start " + name);
  } else if (WIFEXITED(status)) {
    Note(name + " ended with status " + std::to_string(WEXITSTATUS(status)));
  } else {
    Note(name + " was stopped by signal " + std::to_string(WTERMSIG(status)));
  }
}

// Runs the receiver for one transfer on the line and waits for it.
// Returns what the door sent meanwhile that belongs on the screen.
std::string RunReceiver(char protocol, const std::string& formName, const Options& o, int master) {
  const std::vector<std::string> args = ReceiverCommand(protocol, formName);
  Note("transfer starting: " + args[0] + " into " + o.downloads);
  // The receiver talks through pipes that this process copies to and from
  // the line, not on the pty itself: what it does to its terminal on the way
  // out (a flush) must not swallow its own last acknowledgement.
  std::optional<posix::PipeEnds> toRecv = posix::OpenPipe(), fromRecv = posix::OpenPipe();
  if (!toRecv || !fromRecv) {
    Note("no pipe for the receiver");
    return {};
  }
  SetTransferMode();
  Install(SIGINT, SIG_IGN, 0);
  pid_t pid = StartReceiver(args, o, toRecv->read.Get(), fromRecv->write.Get());
  toRecv->read.Reset();
  fromRecv->write.Reset();
  bool signalled = false;
  caller::TransferRelay relay(args[0] == "rz");
  if (pid > 0)
    RelayTransfer(pid, master, toRecv->write.Release(), fromRecv->read.Release(), relay, signalled);
  int status = 0;
  while (pid > 0 && waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) break;
    PassOnStop(pid, signalled);
  }
  Install(SIGINT, OnSignal, 0);
  if (gHaveSaved) tcflush(STDIN_FILENO, TCIFLUSH);
  SetRaw();
  NoteReceiverEnd(args[0], pid, status);
  Trace("leftover", relay.Leftover());
  return relay.Leftover();
}

void CopyWindowSize(int master) {
  struct winsize ws {};
  if (!gHaveSaved || ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) {
    ws.ws_row = 25;
    ws.ws_col = 80;
  }
  ioctl(master, TIOCSWINSZ, &ws);
}

int Status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

// After a hang-up from this side: the door notices the lost carrier and
// writes its drop file back; give it time, then end it.
int WaitForDoor(pid_t door) {
  double deadline = posix::MonotonicSeconds() + kDoorEndWait;
  bool termed = false;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(door, &status, WNOHANG);
    if (r == door) return Status(status);
    if (r < 0 && errno != EINTR) return 1;
    const double now = posix::MonotonicSeconds();
    if (now >= deadline) {
      if (termed) {
        kill(door, SIGKILL);
        waitpid(door, &status, 0);
        return Status(status);
      }
      kill(door, SIGTERM);
      termed = true;
      deadline = now + kDoorTermWait;
    }
    posix::PollSet set;
    set.Add(gWake.ReadFd(), POLLIN);
    set.Wait(posix::MillisecondsUntil(deadline, now));
    gWake.Drain();
  }
}

// The trace file when asked for, and the downloads directory.
bool OpenFiles(const Options& o) {
  if (!o.trace.empty()) {
    gTrace = std::fopen(o.trace.c_str(), "w");
    if (gTrace == nullptr) {
      std::fprintf(stderr, "caller: cannot write %s: %s\n", o.trace.c_str(), std::strerror(errno));
      return false;
    }
  }
  struct stat st {};
  if (stat(o.downloads.c_str(), &st) != 0 && mkdir(o.downloads.c_str(), 0755) != 0) {
    std::fprintf(stderr, "caller: cannot make %s: %s\n", o.downloads.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

// The line: a pseudo-terminal whose master this process keeps.
bool OpenLine(int& master, std::string& slaveName) {
  master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::fprintf(stderr, "caller: no pseudo-terminal: %s\n", std::strerror(errno));
    return false;
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  const char* name = ptsname(master);
  if (name == nullptr) return false;
  slaveName = name;
  return true;
}

// This terminal's modes kept for every way out, and the signals caught.
void TakeTerminal(int master) {
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &gSaved) == 0) gHaveSaved = true;
  std::atexit(RestoreTerminal);
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGWINCH, SIGCHLD}) Install(sig, OnSignal, 0);
  for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) Install(sig, OnFatal, SA_RESETHAND);
  Install(SIGPIPE, SIG_IGN, 0);
  CopyWindowSize(master);
}

// The call from this side: the door's screens to this terminal, keys to
// the door, a receiver for each transfer.
class Call {
 public:
  Call(const Options& o, int master) : o_(o), master_(master) {}

  // Until the door ends, a signal stops the call or the caller hangs up
  // (then true).
  bool Run() {
    while (gStop == 0) {
      posix::PollSet set;
      const posix::PollSet::Slot door = set.Add(master_, POLLIN);
      const posix::PollSet::Slot signal = set.Add(gWake.ReadFd(), POLLIN);
      const posix::PollSet::Slot keys = set.Add(stdinOpen_ ? STDIN_FILENO : -1, POLLIN);
      int n = set.Wait(Timeout());
      if (n < 0 && errno != EINTR) break;
      if (set.Any(signal, POLLIN)) {
        gWake.Drain();
        CopyWindowSize(master_);
      }
      if (pendingReceiver_ != 0 && posix::MonotonicSeconds() >= quietUntil_) {
        const char protocol = pendingReceiver_;
        pendingReceiver_ = 0;
        Receive(protocol);
        continue;
      }
      if (set.Any(door, POLLIN | POLLHUP | POLLERR)) {
        Step step = FromDoor();
        if (step == Step::kEnd) break;
        if (step == Step::kNext) continue;
      }
      if (stdinOpen_ && set.Any(keys, POLLIN | POLLHUP | POLLERR)) {
        Step step = FromKeys();
        if (step == Step::kEnd) break;
        if (step == Step::kNext) continue;
      }
    }
    return hungUp_;
  }

 private:
  enum class Step { kOn, kNext, kEnd };

  // Until the door has been quiet long enough for a waiting receiver.
  int Timeout() const { return pendingReceiver_ == 0 ? -1 : posix::MillisecondsUntil(quietUntil_); }

  void Receive(char protocol) {
    std::string after = RunReceiver(protocol, output_.dialogue().formName(), o_, master_);
    output_.Reset();
    auto r = output_.Take(after);
    WriteAll(STDOUT_FILENO, r.display.data(), r.display.size());
  }

  Step FromDoor() {
    ssize_t got = read(master_, buf_.data(), buf_.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return Step::kNext;
    if (got <= 0) return Step::kEnd;  // the door's side is closed: it has ended
    Trace("door", std::string_view(buf_.data(), static_cast<std::size_t>(got)));
    auto r = output_.Take(std::string_view(buf_.data(), static_cast<std::size_t>(got)));
    if (!WriteAll(STDOUT_FILENO, r.display.data(), r.display.size())) return Step::kEnd;
    if (r.zmodemStart) {
      pendingReceiver_ = 0;
      Receive('Z');
      return Step::kNext;
    }
    if (r.transferAhead) {
      char p = output_.dialogue().protocol();
      if (p == 'X' || p == 'C' || p == 'Y') pendingReceiver_ = p;
    }
    if (pendingReceiver_ != 0) quietUntil_ = posix::MonotonicSeconds() + kQuietBeforeReceiver;
    return Step::kOn;
  }

  Step FromKeys() {
    ssize_t got = read(STDIN_FILENO, buf_.data(), buf_.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return Step::kNext;
    if (got <= 0) {
      stdinOpen_ = false;  // no more keys; the call goes on
      return Step::kNext;
    }
    auto r = keys_.Take(std::string_view(buf_.data(), static_cast<std::size_t>(got)));
    Trace("keys", r.toDoor);
    for (char c : r.toDoor) output_.dialogue().Key(c);
    if (!r.toDoor.empty() && !WriteAll(master_, r.toDoor.data(), r.toDoor.size())) return Step::kEnd;
    if (r.hangUp) {
      hungUp_ = true;
      return Step::kEnd;
    }
    return Step::kOn;
  }

  const Options& o_;
  int master_;
  caller::DoorOutput output_{!o_.cp437};
  caller::KeysToDoor keys_{!o_.cp437};
  bool stdinOpen_ = true;
  bool hungUp_ = false;
  char pendingReceiver_ = 0;
  double quietUntil_ = 0;
  std::vector<char> buf_ = std::vector<char>(8192);
};

// The door's exit status once the call is over; a hang-up or a stop from
// this side closes the line first and gives the door time to end.
int EndCall(pid_t door, int master, bool hungUp) {
  if (gStop != 0 || hungUp) {
    close(master);  // the caller hangs up
    RestoreTerminal();
    Note(hungUp ? "hung up; waiting for the door to end" : "stopped; hanging up");
    return WaitForDoor(door);
  }
  int st = 0;
  while (waitpid(door, &st, 0) < 0 && errno == EINTR) {
  }
  close(master);
  RestoreTerminal();
  return Status(st);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    Usage();
    return 2;
  }
  if (!gWake.Open() || !OpenFiles(o)) return 2;
  int master = -1;
  std::string slaveName;
  if (!OpenLine(master, slaveName)) return 2;
  TakeTerminal(master);

  pid_t door = StartDoor(o, master, slaveName);
  if (door < 0) {
    std::fprintf(stderr, "caller: cannot start the door: %s\n", std::strerror(errno));
    return 2;
  }
  SetRaw();
  const bool hungUp = Call(o, master).Run();
  const int status = EndCall(door, master, hungUp);
  Note("the door ended with status " + std::to_string(status));
  if (gStop != 0) return 128 + gStop;
  return status;
}
