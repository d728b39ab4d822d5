// The error report: message, error log line, end of program.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos_error.h"

namespace hatchwork {

struct Session;

// Shows the error, appends a line to HATCHW.ERR and ends the program at
// once (exit status 1), without the exit sequence. Locations 10 to 70 (the
// configuration and the drop files a board writes) switch to local mode
// first, so nothing more reaches the line.
[[noreturn]] void ReportError(Session& session, int16_t number, int16_t location);

// The message shown for an error number ("Undefined error" when unknown).
std::string_view ErrorMessage(int16_t number);

// Draws text in 8x8 big letters on the local screen, each lit dot a
// character of fill (default fill when empty), top left at row, col.
void DrawBanner(Session& session, std::string_view text, std::string_view fill, int row, int col,
                int16_t attribute);

}  // namespace hatchwork
