#include "platform/linux/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/linux_units.h"
#include "platform/posix/clock.h"
#include "platform/posix/fd.h"
#include "platform/posix/poll_set.h"

extern char** environ;

namespace hatchwork::platform::lnx {

namespace {

// Moves fd to a descriptor above the standard three, so the dup2 calls
// that set up 0, 1 and 2 cannot clobber one another.
posix::UniqueFd Lift(int fd) { return posix::DuplicateAbove(fd, 10); }

posix::UniqueFd PidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return posix::UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
#else
  (void)pid;
  return {};
#endif
}

// The shorter of two poll timeouts (-1: none).
int Sooner(int a, int b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); }

}  // namespace

std::vector<std::string> EnvironmentWith(const std::vector<EnvironmentSetting>& settings) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [name, value] : settings)
      if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=')
        replaced = true;
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [name, value] : settings) env.push_back(name + "=" + value);
  return env;
}

pid_t StartChild(const ChildSpec& spec) {
  std::vector<char*> args;
  for (const std::string& a : spec.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : spec.environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  const posix::UniqueFd devNull(open("/dev/null", O_RDWR | O_CLOEXEC));
  const posix::UniqueFd hin = Lift(spec.in >= 0 ? spec.in : devNull.Get());
  const posix::UniqueFd hout = Lift(spec.out >= 0 ? spec.out : devNull.Get());
  const posix::UniqueFd herr = Lift(spec.err >= 0 ? spec.err : devNull.Get());
  const pid_t door = getpid();
  // A stop sent right after the fork must not reach the door's handlers
  // in the child: it waits, blocked, for the default action.
  sigset_t stops, before;
  sigemptyset(&stops);
  for (int s : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) sigaddset(&stops, s);
  sigprocmask(SIG_BLOCK, &stops, &before);
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != door) _exit(127);  // the door died before the line above
    ResetSignalsForChild();             // unblocks too
    if (hin) dup2(hin.Get(), 0);
    if (hout) dup2(hout.Get(), 1);
    if (herr) dup2(herr.Get(), 2);
    // The line is an ordinary blocking descriptor for the child.
    for (int fd = 0; fd <= 2; ++fd) {
      int fl = fcntl(fd, F_GETFL);
      if (fl != -1 && (fl & O_NONBLOCK)) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    }
    // Nothing else of the door's reaches the program: above all not the
    // board's descriptor for the caller, which would keep the call up.
    if (spec.passFd > 2) {
      if (spec.passFd > 3) close_range(3, static_cast<unsigned>(spec.passFd) - 1, 0);
      close_range(static_cast<unsigned>(spec.passFd) + 1, ~0u, 0);
      fcntl(spec.passFd, F_SETFD, 0);
    } else {
      close_range(3, ~0u, 0);
    }
    if (spec.ownGroup) setpgid(0, 0);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (spec.ownGroup && pid > 0) setpgid(pid, pid);  // the group exists before any signal to it
  return pid;
}

int WaitForChild(pid_t pid, ChildWaitHooks& hooks) {
  const posix::UniqueFd pidfd = PidFd(pid);
  bool stopping = false;
  bool killed = false;
  double killAt = hooks.killAt;
  bool stopAsked = false;
  std::string partial;
  // One read of the progress descriptor, its whole lines handed on.
  auto readProgress = [&]() {
    char buf[4096];
    ssize_t got = read(hooks.progressFd, buf, sizeof buf);
    if (got > 0) {
      partial.append(buf, static_cast<size_t>(got));
      size_t start = 0, nl;
      while ((nl = partial.find('\n', start)) != std::string::npos) {
        if (hooks.onProgress) hooks.onProgress(std::string_view(partial).substr(start, nl - start));
        start = nl + 1;
      }
      partial.erase(0, start);
      if (partial.size() > 4096) partial.clear();  // not a line
      return true;
    }
    if (got < 0 && errno == EINTR) return true;
    close(hooks.progressFd);  // its end, or nothing more now after the child
    hooks.progressFd = -1;
    return false;
  };
  // A SIGHUP with the line already gone is the hang-up, not an order to end.
  auto terminationStops = [&] {
    if (!hooks.forwardTermination || !TerminationPending()) return false;
    return !(OnlyHangUpSignalsPending() && hooks.lineGone && hooks.lineGone());
  };
  auto earliest = [](double a, double b) { return a <= 0 ? b : b <= 0 ? a : std::min(a, b); };
  bool forTermination = false;
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) break;
    // Checked before every wait, and the signal pipe is in the poll: a
    // request that came at any moment since the fork is seen.
    const double now = posix::MonotonicSeconds();
    const bool late = hooks.stopAt > 0 && now >= hooks.stopAt;
    if (!forTermination && terminationStops()) {
      // A child already being stopped only gets the shorter grace.
      forTermination = true;
      hooks.stoppedForTermination = true;
      killAt = earliest(killAt, now + kTerminationGrace);
    }
    if (!stopping && (stopAsked || late || forTermination)) {
      if (hooks.group) kill(-pid, SIGTERM);
      kill(pid, SIGTERM);
      stopping = true;
      hooks.stopped = true;
      killAt = earliest(killAt, now + kStopGrace);
    }
    if (!killed && killAt > 0 && now >= killAt) {
      if (hooks.group) kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      killed = true;
      hooks.stopped = true;
    }
    if (hooks.beforeWait) hooks.beforeWait();

    posix::PollSet set;
    // The child's readiness only ends the poll; waitpid above reaps.
    set.Add(pidfd.Get(), POLLIN);
    const posix::PollSet::Slot signal = set.Add(SignalWakeFd(), POLLIN);
    const posix::PollSet::Slot progress = set.Add(hooks.progressFd, POLLIN);
    const posix::PollSet::Slot console = set.Add(hooks.consoleFd ? hooks.consoleFd() : -1, POLLIN);
    // A kernel without pidfd: look again soon.
    int timeout = pidfd ? -1 : 100;
    const double until = killed ? 0 : stopping ? killAt : earliest(hooks.stopAt, killAt);
    if (until > 0) timeout = Sooner(timeout, posix::MillisecondsUntil(until));
    if (set.Wait(timeout) <= 0) continue;
    // The request stays pending for the door's next event point.
    if (set.Fired(signal)) DrainSignalPipe();
    if (set.Fired(progress)) readProgress();
    if (set.Fired(console) && hooks.onConsole && !hooks.onConsole()) stopAsked = true;
  }
  // What the child wrote last (its 100 %) is still in the pipe.
  if (hooks.progressFd >= 0) fcntl(hooks.progressFd, F_SETFL, O_NONBLOCK);
  while (hooks.progressFd >= 0 && readProgress()) {
  }
  if (!partial.empty() && hooks.onProgress) hooks.onProgress(partial);
  if (hooks.progressFd >= 0) {
    close(hooks.progressFd);
    hooks.progressFd = -1;
  }
  return status;
}

}  // namespace hatchwork::platform::lnx
