// caller: plays a remote caller's terminal program in the person's own
// terminal. The door runs on a pseudo-terminal that it is handed as its
// standard input and output (HATCHWORK_COM1=fd:0, no sysop console); keys
// go to the door, the door's CP437 screens come back as Unicode, and when
// a transfer starts the matching lrzsz receiver takes the line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/caller/watch.h"

namespace {

using Clock = std::chrono::steady_clock;

// After "Catch it!" the door clears the screen and starts the driver; an
// X or Y receiver starts once the door has been quiet this long, so that
// its first request reaches the driver and not the door.
constexpr auto kQuietBeforeReceiver = std::chrono::milliseconds(700);
constexpr auto kDoorEndWait = std::chrono::seconds(15);

struct termios gSaved;
bool gHaveSaved = false;
int gSignalPipe[2] = {-1, -1};
volatile sig_atomic_t gStop = 0;

void RestoreTerminal() {
  if (gHaveSaved) tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSaved);
}

void OnSignal(int sig) {
  int saved = errno;
  if (sig == SIGTERM || sig == SIGHUP || sig == SIGQUIT || sig == SIGINT) gStop = sig;
  unsigned char b = static_cast<unsigned char>(sig);
  if (write(gSignalPipe[1], &b, 1) < 0) {
  }
  errno = saved;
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
        struct pollfd p {fd, POLLOUT, 0};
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

void DrainSignalPipe() {
  unsigned char buf[64];
  while (read(gSignalPipe[0], buf, sizeof buf) > 0) {
  }
}

std::FILE* gTrace = nullptr;

// --trace: every piece of the line's traffic, for finding out what a
// transfer or a screen did.
void Trace(const char* what, std::string_view bytes) {
  if (gTrace == nullptr || bytes.empty()) return;
  auto t = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
  std::fprintf(gTrace, "%lld.%06lld %s %zu:", static_cast<long long>(t / 1000000), static_cast<long long>(t % 1000000),
               what, bytes.size());
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') std::fputc(c, gTrace);
    else std::fprintf(gTrace, "\\x%02x", c);
  }
  std::fputc('\n', gTrace);
  std::fflush(gTrace);
}

struct Options {
  std::string downloads = ".";
  std::string dir;
  std::string doorLog = "/dev/null";
  std::string trace;
  std::vector<std::string> program;
};

void Usage() {
  std::fprintf(stderr,
               "usage: caller [--downloads DIR] [--dir DIR] [--door-log FILE] [--trace FILE] -- PROGRAM [ARG...]\n"
               "  Runs PROGRAM (the door) on a pseudo-terminal as a remote caller's line\n"
               "  (HATCHWORK_COM1=fd:0, HATCHWORK_CONSOLE=none) in DIR; this terminal is\n"
               "  the caller's. Files sent to the caller are received into DIR of --downloads.\n"
               "  Ctrl-] hangs up. --trace logs the line's traffic both ways.\n");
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
  std::vector<std::string> args = o.program;
  auto argv = Argv(args);
  execvp(argv[0], argv.data());
  std::fprintf(stderr, "caller: cannot run %s: %s\n", argv[0], std::strerror(errno));
  _exit(127);
}

// Runs the receiver for one transfer on the line and waits for it.
// Returns what the door sent meanwhile that belongs on the screen.
std::string RunReceiver(char protocol, const std::string& formName, const Options& o, int master) {
  std::vector<std::string> args;
  if (protocol == 'X' || protocol == 'C') {
    // XMODEM carries no name: use the one the door announced.
    std::string name = formName;
    if (auto slash = name.find_last_of("/\\:"); slash != std::string::npos) name.erase(0, slash + 1);
    if (name.empty() || name == "." || name == "..") name = "download.bin";
    args = {"rx", "-y", "-b"};
    if (protocol == 'C') args.push_back("-c");
    args.push_back(name);
  } else if (protocol == 'Y') {
    args = {"rb", "-y", "-b"};
  } else {
    args = {"rz", "-y", "-b"};
  }
  Note("transfer starting: " + args[0] + " into " + o.downloads);
  // The receiver talks through pipes that this process copies to and from
  // the line, not on the pty itself: what it does to its terminal on the way
  // out (a flush) must not swallow its own last acknowledgement.
  int toRecv[2], fromRecv[2];
  if (pipe(toRecv) != 0 || pipe(fromRecv) != 0) {
    Note("no pipe for the receiver");
    return {};
  }
  SetTransferMode();
  Install(SIGINT, SIG_IGN, 0);
  pid_t pid = fork();
  if (pid == 0) {
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH, SIGCHLD}) signal(sig, SIG_DFL);
    if (chdir(o.downloads.c_str()) != 0) {
      std::fprintf(stderr, "caller: cannot enter %s: %s\n", o.downloads.c_str(), std::strerror(errno));
      _exit(126);
    }
    dup2(toRecv[0], STDIN_FILENO);
    dup2(fromRecv[1], STDOUT_FILENO);
    for (int fd : {toRecv[0], toRecv[1], fromRecv[0], fromRecv[1], master}) close(fd);
    auto argv = Argv(args);
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "caller: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  close(toRecv[0]);
  close(fromRecv[1]);
  int toReceiver = toRecv[1];
  int fromReceiver = fromRecv[0];
  int status = 0;
  bool signalled = false;
  bool lineOpen = true;
  caller::TransferRelay relay(args[0] == "rz");
  std::vector<char> buf(8192);
  while (pid > 0 && fromReceiver >= 0) {
    if (gStop != 0 && !signalled) {
      kill(pid, SIGTERM);
      signalled = true;
    }
    struct pollfd fds[3] = {{fromReceiver, POLLIN, 0}, {gSignalPipe[0], POLLIN, 0}, {master, POLLIN, 0}};
    if (poll(fds, lineOpen ? 3 : 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents & POLLIN) DrainSignalPipe();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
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
    if (lineOpen && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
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
  while (pid > 0 && waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) break;
    if (gStop != 0 && !signalled) {
      kill(pid, SIGTERM);
      signalled = true;
    }
  }
  Install(SIGINT, OnSignal, 0);
  if (gHaveSaved) tcflush(STDIN_FILENO, TCIFLUSH);
  SetRaw();
  if (pid < 0) {
    Note("cannot start " + args[0]);
  } else if (WIFEXITED(status)) {
    Note(args[0] + " ended with status " + std::to_string(WEXITSTATUS(status)));
  } else {
    Note(args[0] + " was stopped by signal " + std::to_string(WTERMSIG(status)));
  }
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
  auto deadline = Clock::now() + kDoorEndWait;
  bool termed = false;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(door, &status, WNOHANG);
    if (r == door) return Status(status);
    if (r < 0 && errno != EINTR) return 1;
    auto now = Clock::now();
    if (now >= deadline) {
      if (termed) {
        kill(door, SIGKILL);
        waitpid(door, &status, 0);
        return Status(status);
      }
      kill(door, SIGTERM);
      termed = true;
      deadline = now + std::chrono::seconds(5);
    }
    struct pollfd p {gSignalPipe[0], POLLIN, 0};
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    poll(&p, 1, static_cast<int>(ms) + 1);
    DrainSignalPipe();
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    Usage();
    return 2;
  }
  if (pipe(gSignalPipe) != 0) return 2;
  for (int fd : gSignalPipe) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  if (!o.trace.empty()) {
    gTrace = std::fopen(o.trace.c_str(), "w");
    if (gTrace == nullptr) {
      std::fprintf(stderr, "caller: cannot write %s: %s\n", o.trace.c_str(), std::strerror(errno));
      return 2;
    }
  }
  struct stat st {};
  if (stat(o.downloads.c_str(), &st) != 0 && mkdir(o.downloads.c_str(), 0755) != 0) {
    std::fprintf(stderr, "caller: cannot make %s: %s\n", o.downloads.c_str(), std::strerror(errno));
    return 2;
  }

  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::fprintf(stderr, "caller: no pseudo-terminal: %s\n", std::strerror(errno));
    return 2;
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  const char* name = ptsname(master);
  if (name == nullptr) return 2;
  std::string slaveName = name;

  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &gSaved) == 0) gHaveSaved = true;
  std::atexit(RestoreTerminal);
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGWINCH, SIGCHLD}) Install(sig, OnSignal, 0);
  for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) Install(sig, OnFatal, SA_RESETHAND);
  Install(SIGPIPE, SIG_IGN, 0);
  CopyWindowSize(master);

  pid_t door = StartDoor(o, master, slaveName);
  if (door < 0) {
    std::fprintf(stderr, "caller: cannot start the door: %s\n", std::strerror(errno));
    return 2;
  }
  SetRaw();

  caller::DoorOutput output;
  caller::KeysToDoor keys;
  bool stdinOpen = true;
  bool hungUp = false;
  char pendingReceiver = 0;
  Clock::time_point quietUntil{};
  std::vector<char> buf(8192);

  while (true) {
    if (gStop != 0) break;
    struct pollfd fds[3] = {{master, POLLIN, 0}, {gSignalPipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    int timeout = -1;
    if (pendingReceiver != 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(quietUntil - Clock::now()).count();
      timeout = left > 0 ? static_cast<int>(left) + 1 : 0;
    }
    int n = poll(fds, stdinOpen ? 3 : 2, timeout);
    if (n < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) {
      DrainSignalPipe();
      CopyWindowSize(master);
    }
    if (pendingReceiver != 0 && Clock::now() >= quietUntil) {
      std::string after = RunReceiver(pendingReceiver, output.dialogue().formName(), o, master);
      pendingReceiver = 0;
      output.Reset();
      auto r = output.Take(after);
      WriteAll(STDOUT_FILENO, r.display.data(), r.display.size());
      continue;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t got = read(master, buf.data(), buf.size());
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) break;  // the door's side is closed: it has ended
      Trace("door", std::string_view(buf.data(), static_cast<std::size_t>(got)));
      auto r = output.Take(std::string_view(buf.data(), static_cast<std::size_t>(got)));
      if (!WriteAll(STDOUT_FILENO, r.display.data(), r.display.size())) break;
      if (r.zmodemStart) {
        pendingReceiver = 0;
        std::string after = RunReceiver('Z', output.dialogue().formName(), o, master);
        output.Reset();
        auto again = output.Take(after);
        WriteAll(STDOUT_FILENO, again.display.data(), again.display.size());
        continue;
      }
      if (r.transferAhead) {
        char p = output.dialogue().protocol();
        if (p == 'X' || p == 'C' || p == 'Y') pendingReceiver = p;
      }
      if (pendingReceiver != 0) quietUntil = Clock::now() + kQuietBeforeReceiver;
    }
    if (stdinOpen && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t got = read(STDIN_FILENO, buf.data(), buf.size());
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        stdinOpen = false;  // no more keys; the call goes on
        continue;
      }
      auto r = keys.Take(std::string_view(buf.data(), static_cast<std::size_t>(got)));
      Trace("keys", r.toDoor);
      for (char c : r.toDoor) output.dialogue().Key(c);
      if (!r.toDoor.empty() && !WriteAll(master, r.toDoor.data(), r.toDoor.size())) break;
      if (r.hangUp) {
        hungUp = true;
        break;
      }
    }
  }

  int status;
  if (gStop != 0 || hungUp) {
    close(master);  // the caller hangs up
    RestoreTerminal();
    Note(hungUp ? "hung up; waiting for the door to end" : "stopped; hanging up");
    status = WaitForDoor(door);
  } else {
    int st = 0;
    while (waitpid(door, &st, 0) < 0 && errno == EINTR) {
    }
    status = Status(st);
    close(master);
    RestoreTerminal();
  }
  Note("the door ended with status " + std::to_string(status));
  if (gStop != 0) return 128 + gStop;
  return status;
}
