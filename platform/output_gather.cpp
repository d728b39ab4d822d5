#include "platform/output_gather.h"

namespace hatchwork::platform {

std::string_view OutputGather::Next(bool held) const {
  if (hasControl_) return std::string_view(&control_, 1);
  if (held) return {};
  return std::string_view(data_).substr(head_);
}

void OutputGather::Written(size_t n) {
  if (n == 0) return;
  if (hasControl_) {
    hasControl_ = false;
    return;
  }
  head_ += n;
  if (head_ >= data_.size()) {
    data_.clear();
    head_ = 0;
  } else if (head_ > 4096 && head_ > data_.size() / 2) {
    // A caller who reads slowly: the written part does not pile up.
    data_.erase(0, head_);
    head_ = 0;
  }
}

void OutputGather::Clear() {
  data_.clear();
  head_ = 0;
  hasControl_ = false;
}

}  // namespace hatchwork::platform
