// Events between statements: the sysop's trapped keys, the 30-second time
// watch and carrier loss. The platform only collects them; they run at the
// event points (each pass of GetInput, after a wait, on entry to the output
// routines), never inside the output engine, readers or writers.
#pragma once

#include <cstdint>

namespace hatchwork {

enum class EventKind { kHotKeys, kTimeWatch, kCarrier };

// Arms one kind (start-up arms them in the order hot keys, watch, carrier).
void ArmEvent(EventKind kind);
void DisarmAllEvents();  // the exit and error report call this first
bool EventArmed(EventKind kind);

// An event point: takes pending trapped keys, a due time watch and a lost
// carrier, and runs their handlers. A handler's own event is held while it
// runs. Handlers may end the program.
void TakeEvents();

// Monotonic deadline of the next time watch, for waits that should wake
// for it (0 when not armed).
double NextTimeWatchDeadline();

}  // namespace hatchwork
