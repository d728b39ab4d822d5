// The real platform: the caller's line (serial device or inherited
// descriptor), the sysop's terminal, signals, child programs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/machine_check.h"
#include "platform/platform.h"

namespace hatchwork::platform {

// Builds the Linux platform for this process and installs it as Current().
// argc/argv give the command tail. Without console the sysop's terminal is
// left alone (headless), as for a setup check that prints to it.
void InstallLinuxPlatform(int argc, char** argv, bool console = true);

// Restores the sysop's terminal and the line's settings; safe to call twice.
void ShutdownLinuxPlatform();

}  // namespace hatchwork::platform
