// The line's output: the door's bytes (in wire form) gathered until the
// next wait or input, so that a screen goes out in one write, and one flow
// control byte of the line's own (XON/XOFF asking the caller to pause or
// resume) that goes ahead of them, also while the caller holds our output.
// A control byte that could not be written yet stays here until it can: it
// is never lost, and a newer one replaces it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hatchwork::platform {

class OutputGather {
 public:
  void Append(std::string_view wire) { data_.append(wire); }
  // Bytes appended to this string are gathered as by Append, without a
  // copy in between.
  std::string& AppendTarget() { return data_; }
  void SetControl(char c) {
    control_ = c;
    hasControl_ = true;
  }
  size_t Size() const { return data_.size() - head_; }
  bool HasControl() const { return hasControl_; }
  // Something to write now; held: the caller sent XOFF.
  bool Pending(bool held) const { return hasControl_ || (!held && Size() > 0); }
  // What to write next: the control byte alone, else the gathered bytes.
  std::string_view Next(bool held) const;
  // n bytes of what Next gave were written.
  void Written(size_t n);
  // Drops the gathered bytes (a caller gone); keeps nothing.
  void Clear();

 private:
  std::string data_;
  size_t head_ = 0;  // written part of data_
  char control_ = 0;
  bool hasControl_ = false;
};

}  // namespace hatchwork::platform
