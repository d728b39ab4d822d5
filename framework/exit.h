// The exit back to the board.
#pragma once

#include <cstdint>
#include <string>

#include "framework/session.h"

namespace hatchwork {

struct Session;

// Mode "Y" shows the two closing lines first. Writes the drop file back
// through the writer of the format that was read, closes the line and ends
// the program (exit status 0). Does not return.
[[noreturn]] void ExitDoor(Session& session, const std::string& mode);

// The same modes by name: kQuiet is "N", kClosingLines "Y".
enum class ClosingMode : uint8_t { kQuiet, kClosingLines };
[[noreturn]] void ExitDoor(Session& session, ClosingMode mode);

}  // namespace hatchwork
