// Local time of day for the door's clock; a monotonic source for waits.
#include <time.h>

#include "platform/linux/linux_units.h"
#include "platform/posix/clock.h"

namespace hatchwork::platform::lnx {

double MonotonicNow() { return posix::MonotonicSeconds(); }

LocalTime LinuxClock::Now() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t secs = ts.tv_sec;
  struct tm tm {};
  localtime_r(&secs, &tm);
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  // A leap second reads as the second before it, as the PC clock would.
  t.minute = tm.tm_min;
  t.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  t.secondsSinceMidnight =
      t.hour * 3600.0 + t.minute * 60.0 + t.second + static_cast<double>(ts.tv_nsec) / 1e9;
  return t;
}

double LinuxClock::Monotonic() { return posix::MonotonicSeconds(); }

}  // namespace hatchwork::platform::lnx
