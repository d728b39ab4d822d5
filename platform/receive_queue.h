// The line's receive queue: 2048 bytes, with the flow-control marks of
// the old serial kit. Past 1536 queued bytes the caller is asked to pause;
// once reading brings the queue below 512 (or it is emptied), to resume.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace hatchwork::platform {

class ReceiveQueue {
 public:
  static constexpr size_t kSize = 2048;
  static constexpr size_t kPauseAbove = 1536;
  static constexpr size_t kResumeBelow = 512;

  enum class Flow { kNone, kPause, kResume };

  size_t Size() const { return size_; }
  size_t Room() const { return kSize - size_; }
  bool Empty() const { return size_ == 0; }
  bool Full() const { return size_ == kSize; }
  bool AskedToPause() const { return askedPause_; }

  // Queues what fits; the rest is dropped. Returns the bytes dropped.
  size_t Push(std::string_view bytes);
  std::optional<uint8_t> Pop();
  void Clear();
  // The flow request that the last changes call for, once.
  Flow TakeFlow();

 private:
  void Mark();

  std::array<uint8_t, kSize> ring_{};
  size_t head_ = 0, size_ = 0;
  bool askedPause_ = false;
  Flow flow_ = Flow::kNone;
};

}  // namespace hatchwork::platform
