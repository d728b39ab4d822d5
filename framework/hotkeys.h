// The sysop's hot-key handlers and the 30-second time watch. The events
// unit runs them at event points; F5 and F10 are in console.h.
#pragma once

#include "framework/session.h"

namespace hatchwork {

void TogglePrinter(Session& session);                // F3
void TogglePageBell(Session& session);               // F4
void ToggleCallerAlarm(Session& session);            // F7
[[noreturn]] void ThrowCallerOut(Session& session);  // F8: exit with the closing screens
void ToggleDisplay(Session& session);                // F9
void ToggleSysopExit(Session& session);              // Alt+X: sysop-next flag "X"
void ToggleSysopNext(Session& session);              // Alt+N: sysop-next flag "N"

// Every 30 seconds: redraws the status line and ends the call when less
// than 2 minutes are left.
void TimeWatch(Session& session);

}  // namespace hatchwork
