// The node's own log, tolbo.log in the node's directory: one dated line
// per entry, for the sysop of a board that shows a door's output nowhere.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hatchwork {

inline constexpr const char* kNodeLog = "tolbo.log";

// Text as one log line: control characters (line ends above all) become
// blanks, runs of blanks one, and it is cut to limit with "...".
std::string OneLine(std::string_view text, size_t limit);

// Appends "MM-DD-YYYY HH:MM:SS text" and CR LF in one write, the text made
// one line. False when the log could not be written.
bool AppendNodeLogLine(std::string_view text);

}  // namespace hatchwork
