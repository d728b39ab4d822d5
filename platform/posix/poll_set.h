// One poll() over descriptors that are asked for by the slot they were
// added as, not by their place in the array.
#pragma once

#include <poll.h>

namespace hatchwork::posix {

class PollSet {
 public:
  static constexpr int kCapacity = 16;

  // One descriptor. A default slot, one for fd < 0 and one past the
  // capacity never report anything.
  class Slot {
   public:
    constexpr Slot() = default;

   private:
    friend class PollSet;
    constexpr explicit Slot(int index) : index_(index) {}
    int index_ = -1;
  };
  // Entries a caller fills in itself, in one piece.
  class Range {
   public:
    constexpr Range() = default;
    int Count() const { return count_; }

   private:
    friend class PollSet;
    constexpr Range(int first, int count) : first_(first), count_(count) {}
    int first_ = 0, count_ = 0;
  };

  Slot Add(int fd, short events);
  // fill(struct pollfd* room) writes at most `most` entries and returns how
  // many it wrote.
  template <class Fill>
  Range AddFilled(int most, Fill&& fill) {
    if (most < 0 || most > kCapacity - size_) return Range(size_, 0);
    int n = fill(&fds_[size_]);
    n = n < 0 ? 0 : n > most ? most : n;
    const Range r(size_, n);
    size_ += n;
    return r;
  }
  // Every slot and range given out before is forgotten.
  void Clear() { size_ = 0; }

  // poll() with timeoutMs (-1: none): what it returned, errno set on -1
  // (EINTR among others). Every slot's results are reset before.
  int Wait(int timeoutMs);

  // The slot's returned events (0 when it reported nothing).
  short Returned(Slot slot) const;
  bool Fired(Slot slot) const { return Returned(slot) != 0; }
  bool Any(Slot slot, short events) const { return (Returned(slot) & events) != 0; }
  // The range's entries with their returned events.
  const struct pollfd* Results(Range range) const { return &fds_[range.first_]; }

 private:
  struct pollfd fds_[kCapacity] = {};
  int size_ = 0;
};

}  // namespace hatchwork::posix
