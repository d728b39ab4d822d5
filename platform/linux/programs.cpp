// Programs the door runs beside the call (the sysop's after-upgrade
// command): no shell, no terminal, the output kept, a time limit. They
// start and are waited for like every child; the program leads a process
// group of its own, so that when it has to be stopped what it started
// goes with it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "platform/linux/child.h"
#include "platform/linux/linux_units.h"
#include "platform/posix/clock.h"
#include "platform/posix/fd.h"

namespace hatchwork::platform::lnx {

namespace {

// The longest grace a program gets inside its limit.
constexpr double kGraceInLimit = 1.0;

}  // namespace

ProgramResult LinuxCommands::RunProgram(const std::vector<std::string>& argvIn,
                                        const std::vector<EnvironmentSetting>& environment,
                                        double timeoutSeconds) {
  ProgramResult result;
  if (argvIn.empty()) return result;
  std::string program = FindProgram(argvIn[0], env_("PATH"));
  if (program.empty()) return result;

  std::optional<posix::PipeEnds> out = posix::OpenPipe();
  if (!out) return result;
  ChildSpec spec;
  spec.argv = argvIn;
  spec.argv[0] = program;
  spec.out = spec.err = out->write.Get();
  spec.environment = EnvironmentWith(environment);
  spec.ownGroup = true;
  pid_t pid = StartChild(spec);
  out->write.Reset();
  if (pid < 0) return result;
  result.started = true;

  ChildWaitHooks hooks;
  hooks.forwardTermination = true;
  // A caller's hang-up (and the SIGHUP that comes with it) does not cut
  // short a program that tells the board of an upgrade already made.
  hooks.lineGone = [this] { return LineGone(); };
  // The grace between SIGTERM and SIGKILL is part of the limit: the
  // program is gone when its time is up, whatever it does with SIGTERM.
  const double limit = std::max(0.0, timeoutSeconds);
  const double start = posix::MonotonicSeconds();
  hooks.stopAt = start + limit - std::min(kGraceInLimit, limit / 4);
  hooks.killAt = start + limit;
  hooks.group = true;
  hooks.progressFd = out->read.Release();  // closed by the wait
  hooks.onProgress = [&result](std::string_view line) {
    if (result.output.size() >= ProgramResult::kOutputKept) return;
    result.output.append(line.substr(0, ProgramResult::kOutputKept - result.output.size()));
    if (result.output.size() < ProgramResult::kOutputKept) result.output += '\n';
  };
  int status = WaitForChild(pid, hooks);
  if (hooks.stopped) {
    // What the program started goes too.
    kill(-pid, SIGKILL);
    result.timedOut = true;
    result.stoppedForTermination = hooks.stoppedForTermination;
  }
  result.exitStatus = WIFEXITED(status)     ? WEXITSTATUS(status)
                      : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                            : -1;
  // The exec failed: nothing ran.
  if (result.exitStatus == 127 && !hooks.stopped && result.output.empty()) result.started = false;
  return result;
}

}  // namespace hatchwork::platform::lnx
