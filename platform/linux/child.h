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
  // Set when the wait stopped the child, for any of the reasons above.
  bool stopped = false;
};

// Waits for the child to end and returns its wait status. Stopping it is
// SIGTERM, and SIGKILL after kStopGrace seconds when it ignores that.
inline constexpr double kStopGrace = 5.0;
int WaitForChild(pid_t pid, ChildWaitHooks& hooks);

}  // namespace hatchwork::platform::lnx
