#include "platform/posix/fd.h"

#include <unistd.h>

namespace hatchwork::posix {

void UniqueFd::Reset(int fd) {
  // Linux closes the descriptor even when close() reports EINTR: no retry.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

std::optional<PipeEnds> OpenPipe(int flags) {
  int fds[2];
  if (pipe2(fds, flags) != 0) return std::nullopt;
  return PipeEnds{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

UniqueFd DuplicateAbove(int fd, int lowest) {
  return UniqueFd(fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, lowest) : -1);
}

}  // namespace hatchwork::posix
