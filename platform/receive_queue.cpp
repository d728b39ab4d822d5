/*
 * A ring buffer that drops what does not fit and turns its fill level into pause and resume
 * requests; Push, Pop and Clear each end in Mark, and TakeFlow hands over the pending request.
 */
#include "platform/receive_queue.h"

#include <algorithm>

namespace hatchwork::platform {

void ReceiveQueue::Mark() {
  if (!askedPause_ && size_ > kPauseAbove) {
    askedPause_ = true;
    // A resume that was not taken yet cancels out with the new pause, since the sender is still
    // paused.
    flow_ = flow_ == Flow::kResume ? Flow::kNone : Flow::kPause;
  } else if (askedPause_ && size_ < kResumeBelow) {
    askedPause_ = false;
    flow_ = flow_ == Flow::kPause ? Flow::kNone : Flow::kResume;
  }
}

size_t ReceiveQueue::Push(std::string_view bytes) {
  const size_t take = std::min(bytes.size(), Room());
  for (size_t i = 0; i < take; ++i) ring_[(head_ + size_ + i) % kSize] = static_cast<uint8_t>(bytes[i]);
  size_ += take;
  Mark();
  return bytes.size() - take;
}

std::optional<uint8_t> ReceiveQueue::Pop() {
  if (size_ == 0) return std::nullopt;
  const uint8_t b = ring_[head_];
  head_ = (head_ + 1) % kSize;
  --size_;
  Mark();
  return b;
}

void ReceiveQueue::Clear() {
  head_ = size_ = 0;
  Mark();
}

ReceiveQueue::Flow ReceiveQueue::TakeFlow() {
  Flow f = flow_;
  flow_ = Flow::kNone;
  return f;
}

}  // namespace hatchwork::platform
