// dsz: takes DSZ's command line as the door writes it
//   dsz port N handshake both sx|sb|sz [-m] FILE
// sends FILE over standard input and output with lrzsz's sx, sb or sz, and
// appends one DSZ-style line to the log named by DSZLOG (else dszlog.log):
//   <letter> <bytes> <speed> bps <cps> cps <errors> errors <file>
// The letter is the protocol's (Z, X, Y) on success, E after an error, L
// when the carrier was lost.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/files.h"

namespace {

volatile sig_atomic_t g_hangUp = 0;
volatile sig_atomic_t g_stop = 0;
volatile pid_t g_child = -1;

void OnSignal(int sig) {
  if (sig == SIGHUP) g_hangUp = 1;
  else g_stop = 1;
  if (g_child > 0) kill(g_child, sig);
}

double Now() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

long LineSpeed() {
  struct termios tio {};
  if (tcgetattr(0, &tio) != 0) return 0;
  switch (cfgetospeed(&tio)) {
    case B300: return 300;
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 0;
  }
}

// The caller is gone: no DCD on a serial line, or the other side of a
// pty, socket or pipe closed.
bool CarrierGone() {
  if (g_hangUp) return true;
  int bits = 0;
  if (ioctl(0, TIOCMGET, &bits) == 0 && !(bits & TIOCM_CD)) return true;
  struct pollfd p[2] = {{0, POLLRDHUP, 0}, {1, 0, 0}};
  if (poll(p, 2, 0) > 0) {
    if (p[0].revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) return true;
    if (p[1].revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
  }
  return false;
}

int Usage() {
  std::fprintf(stderr, "usage: dsz port N handshake both sx|sb|sz [-m] FILE\n");
  return 2;
}

std::string LogPath() {
  const char* env = std::getenv("DSZLOG");
  return env && *env ? std::string(env) : std::string("dszlog.log");
}

void Log(char letter, long long bytes, long speed, double seconds, int errors, const std::string& name) {
  long long cps = seconds > 0.001 ? static_cast<long long>(static_cast<double>(bytes) / seconds) : bytes;
  char line[64];
  std::snprintf(line, sizeof line, "%c %6lld %5ld bps %4lld cps %3d errors ", letter, bytes, speed, cps,
                errors);
  try {
    hatchwork::platform::AppendToFile(LogPath(), std::string(line) + name + "\r\n");
  } catch (const hatchwork::DoorError& e) {
    std::fprintf(stderr, "dsz: cannot write %s (error %d)\n", LogPath().c_str(), e.number());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  size_t i = 0;
  std::string sender;
  std::vector<std::string> options;
  while (i < args.size()) {
    const std::string& w = args[i];
    if ((w == "port" || w == "handshake" || w == "speed") && i + 1 < args.size()) {
      i += 2;  // the line is our standard input and output already
    } else if (w == "sx" || w == "sb" || w == "sz") {
      sender = w;
      ++i;
      break;
    } else {
      return Usage();
    }
  }
  if (sender.empty()) return Usage();
  char letter = sender == "sx" ? 'X' : sender == "sb" ? 'Y' : 'Z';
  while (i < args.size() && args[i].size() > 1 && args[i][0] == '-') {
    // Moby Turbo: ZMODEM with the largest blocks lrzsz has.
    if (args[i] == "-m" && sender == "sz") options.push_back("--try-8k");
    ++i;
  }
  if (i >= args.size()) return Usage();
  std::vector<std::string> files(args.begin() + static_cast<long>(i), args.end());

  std::vector<std::string> paths;
  for (const std::string& f : files) {
    std::string path = hatchwork::platform::ResolvePath(f);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      std::fprintf(stderr, "dsz: %s: file not found\n", f.c_str());
      Log('E', 0, LineSpeed(), 0, 1, f);
      return 1;
    }
    paths.push_back(path);
  }

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  long speed = LineSpeed();
  double start = Now();
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    std::vector<char*> av;
    av.push_back(const_cast<char*>(sender.c_str()));
    for (std::string& o : options) av.push_back(o.data());
    for (std::string& p : paths) av.push_back(p.data());
    av.push_back(nullptr);
    execvp(av[0], av.data());
    std::fprintf(stderr, "dsz: cannot run %s: %s\n", av[0], std::strerror(errno));
    _exit(127);
  }
  if (pid < 0) {
    for (const std::string& f : files) Log('E', 0, speed, 0, 1, f);
    return 1;
  }
  g_child = pid;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  g_child = -1;
  double seconds = Now() - start;
  bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  bool lost = !ok && (CarrierGone() || (WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP));
  for (size_t k = 0; k < files.size(); ++k) {
    struct stat st {};
    long long bytes = ok && stat(paths[k].c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
    Log(ok ? letter : lost ? 'L' : 'E', bytes, speed, seconds, ok ? 0 : 1, files[k]);
  }
  return ok ? 0 : 1;
}
