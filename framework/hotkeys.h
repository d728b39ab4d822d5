// The sysop's hot-key handlers and the 30-second time watch. The events
// unit runs them at event points; F5 and F10 are in console.h.
#pragma once

namespace hatchwork {

void TogglePrinter();                // F3
void TogglePageBell();               // F4
void ToggleCallerAlarm();            // F7
[[noreturn]] void ThrowCallerOut();  // F8: exit with the closing screens
void ToggleDisplay();                // F9
void ToggleSysopExit();              // Alt+X: sysop-next flag "X"
void ToggleSysopNext();              // Alt+N: sysop-next flag "N"

// Every 30 seconds: redraws the status line and ends the call when less
// than 2 minutes are left.
void TimeWatch();

}  // namespace hatchwork
