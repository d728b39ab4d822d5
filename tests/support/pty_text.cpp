#include "support/pty_text.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace hatchwork::testing {

namespace {

bool Readable(int fd, double timeoutSeconds) {
  struct pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, static_cast<int>(timeoutSeconds * 1000)) > 0;
}

}  // namespace

bool PtyText::Read(int fd, double timeoutSeconds) {
  if (hungUp || fd < 0) return false;
  // Blocking or not, fd is read only when poll says so.
  for (double wait = timeoutSeconds; Readable(fd, wait); wait = 0) {
    char buf[16384];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      seen.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    hungUp = true;  // EIO or the end: the program closed its side
    return false;
  }
  return true;
}

bool PtyText::Expect(int fd, const std::string& text, double timeoutSeconds) {
  const double end = MonotonicSeconds() + timeoutSeconds;
  for (;;) {
    size_t at = seen.find(text, matched);
    if (at != std::string::npos) {
      matched = at + text.size();
      return true;
    }
    double left = end - MonotonicSeconds();
    if (left <= 0 || hungUp) return false;
    Read(fd, left < 0.05 ? left : 0.05);
  }
}

}  // namespace hatchwork::testing
