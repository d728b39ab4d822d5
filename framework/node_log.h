// The node's own log, tolbo.log in the node's directory: one dated line
// per entry, for the sysop of a board that shows a door's output nowhere.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hatchwork {

struct Session;

inline constexpr const char* kNodeLog = "tolbo.log";
// The longest line it takes (a whole after-upgrade line: name, program and
// its output); a longer one is cut.
inline constexpr size_t kLongestLogLine = 2000;

// Appends "MM-DD-YYYY HH:MM:SS text" and CR LF to the log at path in one
// write, the text made one line. False when the log could not be written.
bool AppendLogLine(Session& session, std::string_view path, std::string_view text);
// The same to the node's log.
bool AppendNodeLogLine(Session& session, std::string_view text);

}  // namespace hatchwork
