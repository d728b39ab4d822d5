// The error a failing DOS-style operation raises: its DOS error number.
// Defined here because the platform raises it; the framework's traps catch it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace hatchwork {

class DoorError : public std::runtime_error {
 public:
  explicit DoorError(int16_t number)
      : std::runtime_error("error " + std::to_string(number)), number_(number) {}
  int16_t number() const { return number_; }

 private:
  int16_t number_;
};

[[noreturn]] inline void RaiseError(int16_t number) { throw DoorError(number); }

}  // namespace hatchwork
