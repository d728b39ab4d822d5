// Last Callers: who called the board before you, on every node, with a
// comment each caller may leave.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace hatchwork::platform {
struct Platform;
}

namespace lastcallers {

// Both in the door's directory, which every node's door shares.
inline constexpr const char* kListPath = "lastcall.txt";    // the list, one call a line
inline constexpr const char* kScreenPath = "lastcall.ans";  // the title screen (CP437 ANSI)
inline constexpr size_t kShown = 10;                        // calls listed, the newest last
inline constexpr size_t kCommentLength = 30;                // characters a comment may have
inline constexpr int kIdleLimitSeconds = 120;               // a quiet caller is let go after this

// The whole door on the platform given; the exit status.
int RunLastCallers(const hatchwork::platform::Platform& platform);

// The list's line for a call: name, city and node in columns, then the
// comment; control characters left out.
std::string ListLine(std::string_view name, std::string_view city, int node, std::string_view comment);
// The last n lines of the list (fewer when it has fewer; none when the
// file does not exist yet).
std::vector<std::string> LastLines(std::string_view path, size_t n);
// The text without control characters, so that no caller's bytes reach
// another caller's terminal as a sequence.
std::string Printable(std::string_view text);

}  // namespace lastcallers
