// The real platform: the caller's line (serial device or inherited
// descriptor), the sysop's terminal, signals, child programs.
#pragma once

namespace hatchwork::platform {

// Builds the Linux platform for this process and installs it as Current().
// argc/argv give the command tail.
void InstallLinuxPlatform(int argc, char** argv);

// Restores the sysop's terminal and the line's settings; safe to call twice.
void ShutdownLinuxPlatform();

}  // namespace hatchwork::platform
