/*
 * Translates between bits per second and termios speed codes through one table searched both ways;
 * LineSpeed asks the terminal itself.
 */
#include "platform/posix/line_speed.h"

namespace hatchwork::posix {

namespace {

struct Speed {
  long bps;
  speed_t code;
};
// The speeds a board's modem or serial port runs at.
constexpr Speed kSpeeds[] = {{300, B300},       {1200, B1200},    {2400, B2400},   {4800, B4800},
                             {9600, B9600},     {19200, B19200},  {38400, B38400}, {57600, B57600},
                             {115200, B115200}, {230400, B230400}};

}  // namespace

speed_t SpeedCode(long bps) {
  for (const Speed& s : kSpeeds)
    if (s.bps == bps) return s.code;
  return B0;
}

long SpeedBps(speed_t code) {
  for (const Speed& s : kSpeeds)
    if (s.code == code) return s.bps;
  return 0;
}

// Gives 0 both when fd is not a terminal and when its output speed is not in the table.
long LineSpeed(int fd) {
  struct termios tio {};
  if (tcgetattr(fd, &tio) != 0) return 0;
  return SpeedBps(cfgetospeed(&tio));
}

}  // namespace hatchwork::posix
