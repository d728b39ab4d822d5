// A door's own log: dated lines in a file per node, for the sysop.
#pragma once

#include <string>
#include <string_view>

#include "framework/session.h"

namespace hatchwork {

// The setting that names the log file (DOS name rules, relative to the
// door's directory). Without it the log is "<door name>.log" ("door.log"
// for a door with no name: letters and digits of the product name, lower
// case) beside the drop file, in the node's own directory.
inline constexpr const char* kDoorLogSetting = "HATCHWORK_LOG";

// The file DoorLog writes to for this call.
std::string DoorLogPath(Session& session);

// Appends "MM-DD-YYYY HH:MM:SS text" and CR LF, the text made one line
// (control characters flattened, at most 2000 characters), in one write
// under the file's lock, so that a line is never half written nor mixed
// with another node's. False when the log could not be written; the call
// goes on.
bool DoorLog(Session& session, std::string_view text);

// Appends the bytes to a file that other nodes' doors write too (DOS name
// rules, created when missing) in one write under the file's lock, so that
// no reader sees half of it and no two nodes' bytes mix. False when it
// could not be written; the call goes on.
bool AppendShared(Session& session, std::string_view path, std::string_view bytes);

}  // namespace hatchwork
