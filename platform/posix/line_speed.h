// A serial line's speed: bits per second and the termios codes for them.
#pragma once

#include <termios.h>

namespace hatchwork::posix {

// B0 for a speed that has no code.
speed_t SpeedCode(long bps);
// 0 for a code that is no speed of the table (B0 among them).
long SpeedBps(speed_t code);
// The terminal's output speed on fd; 0 when fd is no terminal.
long LineSpeed(int fd);

}  // namespace hatchwork::posix
