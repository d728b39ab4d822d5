// What the environment says: a variable's value, and an on/off switch.
#pragma once

#include <string>
#include <string_view>

namespace hatchwork::posix {

// The variable's value; empty when it is not set.
std::string EnvValue(const std::string& name);

// 1, yes, on, true in any case are on; nothing, 0, no, off, false are off;
// anything else (blanks too) is neither.
enum class Switch { kOff, kOn, kUnknown };
Switch ParseSwitch(std::string_view value);

}  // namespace hatchwork::posix
