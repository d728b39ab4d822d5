// The one monotonic clock every wait and duration is measured on.
#pragma once

#include <limits>

namespace hatchwork::posix {

// Seconds on CLOCK_MONOTONIC: never steps with the time of day.
double MonotonicSeconds();

inline constexpr double kNoDeadline = std::numeric_limits<double>::infinity();

// poll()'s timeout for a wait until deadline, seen at now: whole
// milliseconds rounded up (a wait never wakes before its deadline), 0 once
// it has passed, -1 (no timeout) for none or one more than a year away.
int MillisecondsUntil(double deadline, double now);
inline int MillisecondsUntil(double deadline) { return MillisecondsUntil(deadline, MonotonicSeconds()); }

}  // namespace hatchwork::posix
