// Descriptors that close themselves: one owner, moved never copied.
#pragma once

#include <fcntl.h>

#include <optional>

namespace hatchwork::posix {

class UniqueFd {
 public:
  constexpr UniqueFd() = default;
  explicit constexpr UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  explicit operator bool() const { return Valid(); }
  // Gives the descriptor up without closing it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the one held (if any) and holds fd instead.
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

struct PipeEnds {
  UniqueFd read, write;
};
// pipe2 with these flags; nullopt (errno set) when it fails.
std::optional<PipeEnds> OpenPipe(int flags = O_CLOEXEC);

// A close-on-exec copy of fd numbered lowest or above; invalid when fd is.
UniqueFd DuplicateAbove(int fd, int lowest);

}  // namespace hatchwork::posix
