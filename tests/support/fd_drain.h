// Reading what the far end of a socket or pty has been sent.
#pragma once

#include <string>

namespace hatchwork::testing {

// Everything readable on fd, waiting up to waitMs for each further piece.
std::string Drain(int fd, int waitMs = 0);

}  // namespace hatchwork::testing
