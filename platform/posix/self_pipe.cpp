#include "platform/posix/self_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace hatchwork::posix {

bool SelfPipe::Open() {
  if (IsOpen()) return true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  // The write end first: a handler that sees the read end open may write.
  fds_[1] = fds[1];
  fds_[0] = fds[0];
  return true;
}

void SelfPipe::Wake() const noexcept {
  if (fds_[1] < 0) return;
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(fds_[1], &byte, 1);
  errno = saved;
}

void SelfPipe::Drain() const {
  if (fds_[0] < 0) return;
  char buf[64];
  while (read(fds_[0], buf, sizeof buf) > 0) {
  }
}

}  // namespace hatchwork::posix
