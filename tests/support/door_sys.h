// The DOOR.SYS that whole-program tests and benches hand the door.
#pragma once

#include <string>
#include <vector>

namespace hatchwork::testing {

// Its 52 lines for a remote caller on COM1 at 38400 bps: JOHN DOE of
// ANYTOWN, USA, security level 10, 60 minutes left, ANSI wanted.
std::vector<std::string> RemoteCallerDoorSys();

}  // namespace hatchwork::testing
