// Keyboard and remote input.
#pragma once

#include <cstdint>

#include "framework/session.h"
#include "platform/platform.h"

namespace hatchwork {

// Reads an answer from the local keyboard and the caller into the
// record's inputLine: the text, "-1" when the time limit lapsed, or ESC
// when the sysop ended a chat.
void GetInput(Session& session, int16_t maxLength, float timeLimit, int16_t echoForeground,
              int16_t echoBackground);

// The keyboard idle limit; may end the program or re-initialise the line.
void CheckIdle(Session& session, double& lastKeyTime);

// Erases the character echoed before the output position on both
// screens (a backspace), moving the output position back to it.
void EraseEcho(Session& session);

// Acts on a key of the sysop's during an answer: Up and Down change the
// caller's time, Left and Right the level, Home shows the help line, a key
// the door bound runs its handler. Esc during chat ends the input (true).
bool SysopKey(Session& session, const platform::KeyPress& key);

// When an input with no time limit of its own must wake without a key:
// the idle limit, the next line re-initialisation, the time watch.
double IdleWakeDeadline(Session& session);

// The caller is gone: message, then the exit. Does not return.
[[noreturn]] void CarrierLost(Session& session);

// Blanks the local cell before (row, col) and moves both to it.
void LocalBackspace(Session& session, int16_t& row, int16_t& col);

}  // namespace hatchwork
