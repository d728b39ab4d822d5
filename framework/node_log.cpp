#include "framework/node_log.h"

#include "framework/context/errors.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace hatchwork {

namespace {

// Room for a whole after-upgrade line (name, program, its output).
constexpr size_t kLongestLine = 2000;

}  // namespace

std::string OneLine(std::string_view text, size_t limit) {
  std::string line;
  for (unsigned char c : text) {
    char shown = c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
    if (shown == ' ' && (line.empty() || line.back() == ' ')) continue;
    line += shown;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (line.size() > limit) line = line.substr(0, limit - 3) + "...";
  return line;
}

bool AppendNodeLogLine(std::string_view text) {
  const platform::LocalTime now = platform::Current().clock->Now();
  const std::string line = platform::DateText(now) + " " + platform::TimeText(now) + " " +
                           OneLine(text, kLongestLine) + std::string(platform::kCrLf);
  try {
    platform::AppendToFile(kNodeLog, line);
  } catch (const DoorError&) {
    return false;
  }
  return true;
}

}  // namespace hatchwork
