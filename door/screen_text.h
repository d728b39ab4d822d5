// The few ways the door's screens place their lines, and its DOS commands.
#pragma once

#include <string>
#include <string_view>

#include "door/tollbooth.h"
#include "framework/output.h"
#include "framework/session.h"

namespace hatchwork::tollbooth {

// A centred line of its own: most of the door's text.
inline void CentredLine(Tollbooth& tollbooth, std::string_view text, int fg = 14) {
  Show(tollbooth.session, text, fg, 0, 0, 0, 0, 0, 1, 1, 0);
}
// A line of its own at the output column (menu lines with their own indent).
inline void OwnLine(Tollbooth& tollbooth, std::string_view text, int fg) {
  Show(tollbooth.session, text, fg, 0, 0, 0, 0, 0, 1, 0, 0);
}
// A prompt that stays on the line, so the answer is echoed after it.
inline void PromptText(Tollbooth& tollbooth, std::string_view text, int fg, bool centred) {
  Show(tollbooth.session, text, fg, 0, 0, 0, 0, 0, 0, centred ? 1 : 0, 0);
}

// Runs one DOS command line through the platform's command interpreter.
void RunDosCommand(Tollbooth& tollbooth, const std::string& commandLine);

}  // namespace hatchwork::tollbooth
