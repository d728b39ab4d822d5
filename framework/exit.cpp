// Placeholder until this unit is built: every routine fails loudly.
#include "framework/exit.h"

#include <stdexcept>

namespace hatchwork {

[[noreturn]] void ExitDoor(const std::string&) { throw std::logic_error("ExitDoor is not built yet"); }

}  // namespace hatchwork
