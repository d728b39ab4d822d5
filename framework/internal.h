// The framework's own wiring, not for doors: the error traps its routines
// run inside, and the registration of its event handlers.
#pragma once

#include "platform/dos_error.h"

namespace hatchwork {

struct Session;

// The four error traps. Each group of routines has one catch point:
//   catch (const DoorError& e) { TrapDoorError(session, e); }
// and the trap reports the error with its group's location.
// Framework trap (StartDoor outside the readers): clears the local screen,
// draws "ERROR!", pauses 5 seconds (a local key cuts it short), reports
// with the core location.
[[noreturn]] void TrapFrameworkError(Session& session, const DoorError& e);
// Output trap (output engine, status and help rows): the output location.
[[noreturn]] void TrapOutputError(Session& session, const DoorError& e);
// Reader trap (drop-file readers): the readers' location.
[[noreturn]] void TrapReaderError(Session& session, const DoorError& e);
// Door trap (door flow, input, exit, writers, event handlers): location 0.
[[noreturn]] void TrapDoorError(Session& session, const DoorError& e);

// Runs a routine of the output engine or the status rows inside the output
// trap.
template <typename Body>
void WithOutputTrap(Session& session, Body&& body) {
  try {
    body();
  } catch (const DoorError& e) {
    TrapOutputError(session, e);
  }
}

// Gives the events unit the framework's hot-key, time-watch and carrier
// handlers; Begin does it before it arms anything.
void RegisterFrameworkEventHandlers(Session& session);

}  // namespace hatchwork
