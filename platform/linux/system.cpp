// Signals, the command tail, the environment.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/linux/linux_units.h"

namespace hatchwork::platform::lnx {

namespace {

int g_pipe[2] = {-1, -1};
std::atomic<int> g_requests{0};
int g_taken = 0;
// Requests other than SIGHUP, counted apart: a SIGHUP that comes with the
// line's hang-up is that hang-up, where SIGTERM is the board's order to end.
std::atomic<int> g_stops{0};
int g_stopsTaken = 0;

void OnTermination(int sig) {
  int saved = errno;
  if (sig != SIGHUP) g_stops.fetch_add(1, std::memory_order_relaxed);
  g_requests.fetch_add(1, std::memory_order_relaxed);
  if (g_pipe[1] >= 0) {
    char c = 1;
    ssize_t ignored = write(g_pipe[1], &c, 1);
    (void)ignored;
  }
  errno = saved;
}

}  // namespace

void InstallSignalHandlers() {
  if (g_pipe[0] < 0) {
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  }
  // Installed anew (a platform installed again, a test): no request yet.
  DrainSignalPipe();
  g_requests.store(0, std::memory_order_relaxed);
  g_taken = 0;
  g_stops.store(0, std::memory_order_relaxed);
  g_stopsTaken = 0;
  struct sigaction sa {};
  sa.sa_handler = OnTermination;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocking wait for a child sees EINTR
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // The board's Ctrl-\ or a SIGQUIT of its own: an end like SIGTERM, with
  // the drop file written back, not a core dump.
  sigaction(SIGQUIT, &sa, nullptr);
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGPIPE, &ign, nullptr);
  sigaction(SIGXFSZ, &ign, nullptr);
}

void ResetSignalsForChild() {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int s : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ}) sigaction(s, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

int SignalWakeFd() { return g_pipe[0]; }

bool TerminationPending() { return g_requests.load(std::memory_order_relaxed) > g_taken; }

bool TerminationEverRequested() { return g_requests.load(std::memory_order_relaxed) > 0; }

bool OnlyHangUpSignalsPending() { return g_stops.load(std::memory_order_relaxed) == g_stopsTaken; }

bool TakeTermination() {
  // Asked at every event point: no system call unless a signal came.
  if (!TerminationPending()) return false;
  DrainSignalPipe();
  // Several signals before the door looked count as one request.
  g_stopsTaken = g_stops.load(std::memory_order_relaxed);
  g_taken = g_requests.load(std::memory_order_relaxed);
  return true;
}

void DrainSignalPipe() {
  if (g_pipe[0] < 0) return;
  char buf[64];
  while (read(g_pipe[0], buf, sizeof buf) > 0) {
  }
}

LinuxSystem::LinuxSystem(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail_ += ' ';
    tail_ += argv[i];
  }
}

std::string LinuxSystem::GetEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? std::string(v) : std::string();
}

}  // namespace hatchwork::platform::lnx
