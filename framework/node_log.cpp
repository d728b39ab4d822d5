#include "framework/node_log.h"

#include "caller/convert.h"
#include "caller/errors.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace hatchwork {

bool AppendNodeLogLine(std::string_view text) {
  const platform::LocalTime now = platform::Current().clock->Now();
  const std::string line = platform::DateText(now) + " " + platform::TimeText(now) + " " +
                           OneLine(text, kLongestLogLine) + std::string(platform::kCrLf);
  try {
    platform::AppendToFile(platform::Current(), kNodeLog, line);
  } catch (const DoorError&) {
    return false;
  }
  return true;
}

}  // namespace hatchwork
