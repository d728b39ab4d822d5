// tollbooth --check CONFIG: reads the configuration and the drop file as a
// call would, and reports what a call would use, without touching a file
// or the line. Every problem is one line naming the setting and what to do.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace hatchwork::tollbooth {

struct SetupReport {
  std::vector<std::string> lines;     // what a call would use
  std::vector<std::string> notes;     // worth knowing, not in the way of a call
  std::vector<std::string> problems;  // each would stop or spoil a call
  int ExitStatus() const { return problems.empty() ? 0 : 2; }
  std::string Text() const;
};

// commandTail: what follows --check, as a call's command tail.
SetupReport CheckSetup(const platform::Platform& platform, const std::string& commandTail);

}  // namespace hatchwork::tollbooth
