// Oneliners: a wall of one-line messages that callers leave for each other.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace hatchwork::platform {
struct Platform;
}

namespace oneliners {

inline constexpr size_t kShown = 15;      // lines shown, the newest last
inline constexpr size_t kMaxLength = 60;  // characters a caller may add

// The whole door, a call on the platform given; the exit status.
int RunOneliners(const hatchwork::platform::Platform& platform);

// The last n lines of the wall (fewer when it has fewer; none when the
// file does not exist yet).
std::vector<std::string> LastLines(std::string_view wallPath, size_t n);
// Appends "who: text" to the wall in one write; another node's append is
// waited for on the call's platform.
void AddLine(const hatchwork::platform::Platform& platform, std::string_view wallPath, std::string_view who,
             std::string_view text);
// Rebuilds the bulletin (the wall's last lines, for the board to show).
void RebuildBulletin(const hatchwork::platform::Platform& platform, std::string_view wallPath,
                     std::string_view bulletinPath);
// The text without control characters (no sequence of a caller's reaches
// another caller's terminal).
std::string Printable(std::string_view text);
// What a caller's line keeps: printable characters, at most kMaxLength,
// no outer blanks.
std::string Clean(std::string_view text);

}  // namespace oneliners
