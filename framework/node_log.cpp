/*
 * Builds one dated line and appends it to a log file, turning a DoorError from the write into a
 * false result.
 */
#include "framework/node_log.h"

#include "caller/convert.h"
#include "caller/errors.h"
#include "framework/session.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace hatchwork {

bool AppendLogLine(Session& session, std::string_view path, std::string_view text) {
  // Read once, so the date and the time cannot fall on different sides of midnight.
  const platform::LocalTime now = session.platform.clock->Now();
  const std::string line = platform::DateText(now) + " " + platform::TimeText(now) + " " +
                           OneLine(text, kLongestLogLine) + std::string(platform::kCrLf);
  try {
    platform::AppendToFile(session.platform, path, line);
  } catch (const DoorError&) {
    return false;
  }
  return true;
}

bool AppendNodeLogLine(Session& session, std::string_view text) {
  return AppendLogLine(session, kNodeLog, text);
}

}  // namespace hatchwork
