/*
 * Chooses the door's log file and appends to it, turning a failed shared write into false so that
 * logging need not end the call. The path is worked out afresh for each line, from the environment
 * setting first and otherwise from the drop file's directory and the product name.
 */
#include "framework/door_log.h"

#include "caller/convert.h"
#include "caller/door_context.h"
#include "caller/errors.h"
#include "framework/node_log.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace hatchwork {
namespace {

// Spaces and punctuation are dropped, so "Star Port 9!" gives "starport9.log".
std::string DefaultName(const DoorContext& door) {
  std::string name;
  for (const char c : LowerCase(door.productName))
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) name += c;
  return (name.empty() ? std::string("door") : name) + ".log";
}

// The drop file's directory with its separator, "" for a bare name.
std::string DropFileDirectory(const DoorContext& door) {
  const size_t slash = door.dropFilePath.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : door.dropFilePath.substr(0, slash + 1);
}

}  // namespace

std::string DoorLogPath(Session& session) {
  if (platform::System* system = session.platform.system) {
    std::string named = system->GetEnv(kDoorLogSetting);
    if (!named.empty()) return named;
  }
  return DropFileDirectory(session.door) + DefaultName(session.door);
}

bool DoorLog(Session& session, std::string_view text) {
  return AppendLogLine(session, DoorLogPath(session), text);
}

// Only a DoorError becomes false; an exception of another type still reaches the caller.
bool AppendShared(Session& session, std::string_view path, std::string_view bytes) {
  try {
    platform::AppendToFile(session.platform, path, bytes);
  } catch (const DoorError&) {
    return false;
  }
  return true;
}

}  // namespace hatchwork
