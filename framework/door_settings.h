// What a door sets for its call beyond the board's drop file: the keyboard
// idle limit, a redraw after the sysop took the screen, and sysop keys of
// its own.
#pragma once

#include <cstdint>
#include <functional>

#include "framework/session.h"
#include "platform/keys.h"
#include "platform/platform.h"

namespace hatchwork {

// Seconds without a key before the call ends with the keyboard-timeout
// line; 1 or more (std::invalid_argument below). Unset, the limit is 300 s.
void SetIdleLimit(Session& session, int32_t seconds);
// The limit in force now.
int32_t IdleLimit(const Session& session);

// Run after sysop chat, the DOS shell and the local display coming back
// on, so the door can draw its screen again; an empty one clears it.
void SetRedraw(Session& session, std::function<void(Session&)> redraw);

// A key of the sysop's (F6, Alt+G, ...) that runs handler when it is
// pressed while the door asks for input (GetInput, GetKey, Ask). Binding
// a key again replaces its handler; an empty handler removes it. The
// framework's own hot keys (F3 to F5, F7 to F10, Alt+X, Alt+N) are taken
// before it, and so are GetInput's cursor keys during an answer.
void OnSysopKey(Session& session, const platform::Key& key, std::function<void(Session&)> handler);

// Runs the handler bound to the sysop's key press; false when none is
// bound, and the key is left to whoever read it.
bool RunSysopKeyHandler(Session& session, const platform::KeyPress& press);

}  // namespace hatchwork
