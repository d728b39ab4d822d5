/*
 * Gathers descriptors in a fixed array, polls them in one call and answers by slot; a slot outside
 * the filled part reads as no events.
 */
#include "platform/posix/poll_set.h"

namespace hatchwork::posix {

PollSet::Slot PollSet::Add(int fd, short events) {
  if (size_ >= kCapacity) return Slot();
  fds_[size_] = {fd, events, 0};
  return Slot(size_++);
}

int PollSet::Wait(int timeoutMs) {
  for (int i = 0; i < size_; ++i) fds_[i].revents = 0;
  return poll(fds_, static_cast<nfds_t>(size_), timeoutMs);
}

short PollSet::Returned(Slot slot) const {
  if (slot.index_ < 0 || slot.index_ >= size_) return 0;
  return fds_[slot.index_].revents;
}

}  // namespace hatchwork::posix
