// Events between statements: the sysop's trapped keys, the 30-second time
// watch and carrier loss. The platform only collects them; they run at the
// event points (each pass of GetInput, after a wait, on entry to the output
// routines), never inside the output engine, readers or writers.
#pragma once

#include <cstdint>
#include <optional>

#include "framework/event_state.h"
#include "framework/session.h"
#include "platform/platform.h"

namespace hatchwork {

enum class EventKind { kHotKeys, kTimeWatch, kCarrier };

// Arms one kind (start-up arms them in the order hot keys, watch, carrier).
// Arming the watch starts its 30-second period; arming the carrier event
// drops a loss that was noticed while it was off.
void ArmEvent(Session& session, EventKind kind);
void DisarmEvent(Session& session, EventKind kind);  // the line re-initialisation turns the carrier off
void DisarmAllEvents(Session& session);              // the exit and error report call this first
bool EventArmed(const Session& session, EventKind kind);

// Back to the state before start-up: nothing armed, nothing pending, no
// keys kept, F10 enabled. The handlers stay registered.
void ResetEvents(Session& session);

void RegisterEventHandlers(Session& session, const EventHandlers& handlers);
// The table in use, for a stretch that puts one handler of its own in.
const EventHandlers& RegisteredEventHandlers(const Session& session);

// An event point: takes pending trapped keys, a due time watch and a lost
// carrier (a termination request counts as a lost carrier), and runs their
// handlers. A handler's own event is held while it runs and taken after it.
// Handlers may end the program.
void TakeEvents(Session& session);

// While a child program has the caller's line: reads the console's keys,
// runs the trapped keys that touch only the console and the record (F3,
// F4, F7, F9, Alt+X, Alt+N) at once and holds F5, F8 and F10, whose
// handlers need the line, for the next event point. Ordinary keys are
// dropped: they were typed at the child. True while F8 waits.
bool TakeHotKeysBesideChild(Session& session);

// Monotonic deadline of the next time watch, for waits that should wake
// for it (0 when not armed).
double NextTimeWatchDeadline(const Session& session);
// Makes the time watch due at once (when armed): the next event point
// runs it, as when the caller's time ran out during a child program.
void TimeWatchDueNow(Session& session);

// True when a termination request has come and its carrier-loss event has
// not been taken yet (also with the events off), for a wait that must give
// way to the door's end.
bool TerminationRequested(Session& session);

// The next local key that is not trapped. Keys read from the keyboard at an
// event point wait here, in order; a trapped key met here is held for the
// next event point instead.
std::optional<platform::KeyPress> ReadLocalKey(Session& session);

// One blocking wait through the platform (input of the kinds asked for, or
// the deadline). A termination request that ends the wait is kept for the
// next event point, so a caller's wait loop never spins on it.
void WaitForInput(Session& session, double monotonicDeadline, unsigned what);

// Waits up to seconds, ended early by a local key that is not trapped
// (used up). Takes no events itself.
void PauseForLocalKey(Session& session, double seconds);

// F10 is disabled while the local display is off and during chat.
void EnableChatKey(Session& session, bool enabled);
bool ChatKeyEnabled(const Session& session);

}  // namespace hatchwork
