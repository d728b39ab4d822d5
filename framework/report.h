// The error report: message, error log line, end of program.
#pragma once

#include <cstdint>
#include <string_view>

namespace hatchwork {

// Shows the error, appends a line to HATCHW.ERR and ends the program at
// once (exit status 1), without the exit sequence.
[[noreturn]] void ReportError(int16_t number, int16_t location);

// Draws text in 8x8 big letters on the local screen, each lit dot a
// character of fill (default fill when empty), top left at row, col.
void DrawBanner(std::string_view text, std::string_view fill, int row, int col, int16_t attribute);

}  // namespace hatchwork
