// Child programs: started so that they die with the door, and waited for
// in one poll() that also serves the door's console, the child's progress
// descriptor and the signal pipe, so that nothing can make the wait hang.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace hatchwork::platform::lnx {

struct ChildSpec {
  std::vector<std::string> argv;         // argv[0] is the program's path
  int in = -1, out = -1, err = -1;       // the child's 0, 1 and 2 (-1: /dev/null)
  std::vector<std::string> environment;  // "NAME=value", the whole environment
  int passFd = -1;                       // kept open in the child under its own number
  bool ownGroup = false;                 // a process group of its own, led by the child
};

// Forks and execs; -1 when fork fails. The child gets SIGKILL when the
// door dies (PR_SET_PDEATHSIG, checked against a door that died first).
pid_t StartChild(const ChildSpec& spec);

// The door's environment with settings replaced or added.
std::vector<std::string> EnvironmentWith(const std::vector<EnvironmentSetting>& settings);

struct ChildWaitHooks {
  // A termination request (SIGHUP, SIGTERM) stops the child.
  bool forwardTermination = true;
  // True when the caller's line is gone: a request made only of SIGHUPs
  // then came with that hang-up, and the child (which sees the hang-up
  // itself) is left to end on its own.
  std::function<bool()> lineGone;
  // Run before every wait (the console's paint).
  std::function<void()> beforeWait;
  // Lines from the child's progress descriptor (read end; closed here); a
  // last line without its line end is handed on when the child is done.
  int progressFd = -1;
  std::function<void(std::string_view)> onProgress;
  // The console's descriptor, asked before every wait (-1: none); the
  // handler returns false to stop the child.
  std::function<int()> consoleFd;
  std::function<bool()> onConsole;
  // When the child is stopped at the latest (MonotonicNow; 0: no limit).
  double stopAt = 0;
  // When it is killed at the latest, stopped or not (0: no limit).
  double killAt = 0;
  // The child leads a process group: the kill takes the group too.
  bool group = false;
  // Set when the wait stopped the child, for any of the reasons above.
  bool stopped = false;
  // Set when that stop was for a termination request.
  bool stoppedForTermination = false;
};

// Waits for the child to end and returns its wait status. Stopping it is
// SIGTERM, and SIGKILL after kStopGrace seconds when it ignores that; for
// a termination request the door cannot wait that long: kTerminationGrace.
inline constexpr double kStopGrace = 5.0;
inline constexpr double kTerminationGrace = 0.5;
int WaitForChild(pid_t pid, ChildWaitHooks& hooks);

}  // namespace hatchwork::platform::lnx
