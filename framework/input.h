// Keyboard and remote input.
#pragma once

#include <cstdint>

namespace hatchwork {

// Reads an answer from the local keyboard and the caller into
// Door().inputLine: the text, "-1" when the time limit lapsed, or ESC when
// the sysop ended a chat.
void GetInput(int16_t maxLength, float timeLimit, int16_t echoForeground, int16_t echoBackground);

// The keyboard idle limit; may end the program or re-initialise the line.
void CheckIdle(double& lastKeyTime);

// The caller is gone: message, then the exit. Does not return.
[[noreturn]] void CarrierLost();

// Blanks the local cell before (row, col) and moves both to it.
void LocalBackspace(int16_t& row, int16_t& col);

}  // namespace hatchwork
