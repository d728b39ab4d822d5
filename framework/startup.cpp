// Placeholder until this unit is built: every routine fails loudly.
#include "framework/startup.h"

#include <stdexcept>

namespace hatchwork {

void StartDoor() { throw std::logic_error("StartDoor is not built yet"); }

}  // namespace hatchwork
