// Programs the door runs beside the call (the sysop's after-upgrade
// command): no shell, no terminal, the output kept, a time limit. The
// program gets its own process group, so that at the limit what it started
// goes with it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/linux/linux_units.h"

extern char** environ;

namespace hatchwork::platform::lnx {

namespace {

// The door's environment with the given variables set over it.
std::vector<std::string> ChildEnvironment(const Environment& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = std::any_of(extra.begin(), extra.end(), [&](const auto& kv) { return kv.first == name; });
    if (!replaced) env.push_back(std::move(entry));
  }
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  return env;
}

int PidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

int ExitStatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

ProgramResult LinuxCommands::RunProgram(const std::vector<std::string>& argvIn, const Environment& environment,
                                        double timeoutSeconds) {
  ProgramResult result;
  if (argvIn.empty()) return result;
  std::string program = FindProgram(argvIn[0], env_("PATH"));
  if (program.empty()) return result;

  std::vector<std::string> argv = argvIn;
  argv[0] = program;
  std::vector<std::string> envText = ChildEnvironment(environment);
  std::vector<char*> args, envp;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // A SIGTERM sent before the child has its default handlers back must
  // wait for them rather than reach the door's handler in the child.
  sigset_t block, old;
  sigemptyset(&block);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&block, sig);
  sigprocmask(SIG_BLOCK, &block, &old);
  pid_t pid = fork();
  if (pid == 0) {
    ResetSignalsForChild();
    setpgid(0, 0);
    if (devNull >= 0) dup2(devNull, 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    // Nothing of the door's (the caller's line above all) goes with it.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  close(out[1]);
  if (devNull >= 0) close(devNull);
  if (pid < 0) {
    close(out[0]);
    return result;
  }
  setpgid(pid, pid);  // also here, so the group exists before any kill
  result.started = true;
  fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
  int pidFd = PidFd(pid);

  const double start = MonotonicNow();
  double killAt = start + std::max(0.0, timeoutSeconds);
  bool termSent = false, killSent = false, reaped = false;
  int status = 0;
  int outFd = out[0];
  auto stop = [&](int sig) {
    kill(-pid, sig);
    kill(pid, sig);
  };
  while (!reaped) {
    if (!termSent && TerminationPending()) {
      killAt = MonotonicNow();
      result.stoppedForTermination = true;
    }
    double now = MonotonicNow();
    if (now >= killAt) {
      if (!termSent) {
        stop(SIGTERM);
        termSent = true;
        result.timedOut = true;
        killAt = now + killGraceSeconds;
      } else if (!killSent) {
        stop(SIGKILL);
        killSent = true;
        killAt = now + 3600;
      }
    }
    struct pollfd p[3];
    nfds_t n = 0;
    int outSlot = -1, pidSlot = -1;
    if (outFd >= 0) {
      outSlot = static_cast<int>(n);
      p[n++] = {outFd, POLLIN, 0};
    }
    if (pidFd >= 0) {
      pidSlot = static_cast<int>(n);
      p[n++] = {pidFd, POLLIN, 0};
    }
    // The door's termination request cuts the wait short, once.
    if (!termSent && SignalWakeFd() >= 0) p[n++] = {SignalWakeFd(), POLLIN, 0};
    double wait = killAt - MonotonicNow();
    // Without a process descriptor the child's end is looked for now and then.
    if (pidFd < 0) wait = std::min(wait, 0.05);
    int ms = static_cast<int>(std::max(0.0, wait) * 1000) + 1;
    int r = poll(p, n, ms);
    if (r < 0 && errno != EINTR) break;
    if (outSlot >= 0 && (p[outSlot].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buf[4096];
      ssize_t got = read(outFd, buf, sizeof buf);
      if (got > 0) {
        size_t room = ProgramResult::kOutputKept - std::min(ProgramResult::kOutputKept, result.output.size());
        result.output.append(buf, std::min(room, static_cast<size_t>(got)));
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        close(outFd);
        outFd = -1;
      }
    }
    if (pidFd < 0 || (pidSlot >= 0 && (p[pidSlot].revents & POLLIN))) {
      pid_t w = waitpid(pid, &status, WNOHANG);
      if (w == pid) reaped = true;
    }
  }
  if (!reaped) {
    stop(SIGKILL);
    waitpid(pid, &status, 0);
  }
  // What it wrote just before it ended; a descendant that keeps the pipe
  // open is not waited for.
  if (outFd >= 0) {
    char buf[4096];
    ssize_t got;
    while ((got = read(outFd, buf, sizeof buf)) > 0) {
      size_t room = ProgramResult::kOutputKept - std::min(ProgramResult::kOutputKept, result.output.size());
      result.output.append(buf, std::min(room, static_cast<size_t>(got)));
    }
    close(outFd);
  }
  if (pidFd >= 0) close(pidFd);
  result.exitStatus = ExitStatusOf(status);
  if (result.exitStatus == 127 && !result.timedOut && result.output.empty()) result.started = false;
  return result;
}

}  // namespace hatchwork::platform::lnx
