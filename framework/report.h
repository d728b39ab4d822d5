// The error report: message, error log line, end of program.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos_error.h"

namespace hatchwork {

struct Session;

// Shows the error, appends a line to HATCHW.ERR and ends the program at
// once (exit status 1), without the exit sequence. Locations 10 to 70 (the
// configuration and the drop files a board writes) switch to local mode
// first, so nothing more reaches the line.
[[noreturn]] void ReportError(Session& session, int16_t number, int16_t location);

// The message shown for an error number ("Undefined error" when unknown).
std::string_view ErrorMessage(int16_t number);

// Draws text in 8x8 big letters on the local screen, each lit dot a
// character of fill (default fill when empty), top left at row, col.
void DrawBanner(Session& session, std::string_view text, std::string_view fill, int row, int col,
                int16_t attribute);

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

}  // namespace hatchwork
