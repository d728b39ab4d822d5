// Start-up: DOS version, command line, configuration lines 1 to 4, the drop
// file, the line, the events, the screens.
#pragma once

#include <string>

namespace hatchwork {

// Returns with the configuration file still open after line 4; ends the
// program (exit status 2) on a start-up failure.
void StartDoor();

// For a local logon: the drop-file line that made it one and the setting
// that makes the call remote, said when no console could show the call
// (the start-up refuses it); empty for a remote call.
std::string LocalLogonRefusal();

// Gives the events unit the framework's hot-key, time-watch and carrier
// handlers; StartDoor does it before it arms anything.
void RegisterFrameworkEventHandlers();

}  // namespace hatchwork
