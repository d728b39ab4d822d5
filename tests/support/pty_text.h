// What a program sends on a pseudo-terminal, as the far end reads it: every
// byte kept, texts found in order. The end-to-end tests' caller and the
// benchmarks read the door through it.
#pragma once

#include <cstddef>
#include <string>

#include "platform/posix/clock.h"

namespace hatchwork::testing {

// The deadlines of the reads, on the clock the door's own waits use.
using hatchwork::posix::MonotonicSeconds;

class PtyText {
 public:
  // Waits up to timeoutSeconds for bytes on fd, then takes all there are;
  // false once the other side has closed.
  bool Read(int fd, double timeoutSeconds);
  // Reads until text appears after the last text found; false on a hang-up
  // or after timeoutSeconds.
  bool Expect(int fd, const std::string& text, double timeoutSeconds);

  std::string seen;  // everything read
  size_t matched = 0;
  bool hungUp = false;
};

}  // namespace hatchwork::testing
