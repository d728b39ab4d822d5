// Signals, the command tail, the environment.
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/linux/linux_units.h"
#include "platform/posix/self_pipe.h"
#include "platform/posix/settings.h"

namespace hatchwork::platform::lnx {

namespace {

posix::SelfPipe g_wake;
std::atomic<int> g_requests{0};
int g_taken = 0;
// Requests other than SIGHUP, counted apart: a SIGHUP that comes with the
// line's hang-up is that hang-up, where SIGTERM is the board's order to end.
std::atomic<int> g_stops{0};
int g_stopsTaken = 0;

void OnTermination(int sig) {
  if (sig != SIGHUP) g_stops.fetch_add(1, std::memory_order_relaxed);
  g_requests.fetch_add(1, std::memory_order_relaxed);
  g_wake.Wake();
}

}  // namespace

void InstallSignalHandlers() {
  g_wake.Open();  // without it the waits still end, at their deadlines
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

int SignalWakeFd() { return g_wake.ReadFd(); }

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

void DrainSignalPipe() { g_wake.Drain(); }

LinuxSystem::LinuxSystem(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail_ += ' ';
    tail_ += argv[i];
  }
}

std::string LinuxSystem::GetEnv(const std::string& name) { return posix::EnvValue(name); }

void LinuxSystem::StandardErrorLine(std::string_view text) { held_.emplace_back(std::string(text) + "\n"); }

void LinuxSystem::WriteHeldLines() {
  for (const std::string& line : held_) {
    std::string_view rest = line;
    while (!rest.empty()) {
      const ssize_t n = ::write(2, rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<size_t>(n));
    }
  }
  held_.clear();
}

}  // namespace hatchwork::platform::lnx
