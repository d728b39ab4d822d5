// The self-pipe: a signal handler writes a byte, so that a poll() on the
// read end wakes for the signal. Plain descriptors, never closed, so that a
// handler may run at any moment of the program, its end included.
#pragma once

namespace hatchwork::posix {

class SelfPipe {
 public:
  constexpr SelfPipe() = default;
  // Both ends non-blocking and close-on-exec. True when open (now or before).
  bool Open();
  bool IsOpen() const { return fds_[0] >= 0; }
  // The end to poll for reading; -1 before Open.
  int ReadFd() const { return fds_[0]; }
  // Async-signal-safe; errno is left as it was. A full pipe already holds a
  // wake-up, so a byte that does not fit is not missed.
  void Wake() const noexcept;
  // Reads every wake-up there is, without blocking.
  void Drain() const;

 private:
  int fds_[2] = {-1, -1};
};

}  // namespace hatchwork::posix
