/*
 * Reads the monotonic clock and turns deadlines into poll timeouts.
 */
#include "platform/posix/clock.h"

#include <time.h>

#include <climits>
#include <cmath>

namespace hatchwork::posix {

double MonotonicSeconds() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int MillisecondsUntil(double deadline, double now) {
  constexpr double kYear = 86400.0 * 365;
  const double left = deadline - now;
  // Infinity minus infinity is NaN, so that too means no timeout.
  if (std::isnan(left) || left > kYear) return -1;
  if (left <= 0) return 0;
  const double ms = std::ceil(left * 1000);
  // 30 days is 2,592,000,000 ms, past INT_MAX: the bare cast would overflow.
  return ms >= INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace hatchwork::posix
