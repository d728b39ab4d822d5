// Start-up: DOS version, command line, configuration lines 1 to 4, the drop
// file, the line, the events, the screens.
#pragma once

#include "platform/platform.h"

namespace hatchwork {

// The caller's line as the drop file gives it, for the start-up and for
// every reopening of the line.
platform::LineSettings CallLineSettings();

// Returns with the configuration file still open after line 4; ends the
// program (exit status 2) on a start-up failure.
void StartDoor();

}  // namespace hatchwork
