/*
 * Gathers bytes from a descriptor until a quiet interval, end of input or an error stops it.
 */
#include "support/fd_drain.h"

#include <poll.h>
#include <unistd.h>

namespace hatchwork::testing {

std::string Drain(int fd, int waitMs) {
  std::string got;
  char buf[8192];
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    // A hang-up with bytes still pending reports POLLIN too, so those are read first.
    if (poll(&p, 1, waitMs) <= 0 || !(p.revents & POLLIN)) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

}  // namespace hatchwork::testing
