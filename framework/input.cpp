// Placeholder until this unit is built: every routine fails loudly.
#include "framework/input.h"

#include <stdexcept>

namespace hatchwork {

void GetInput(int16_t, float, int16_t, int16_t) { throw std::logic_error("GetInput is not built yet"); }
void CheckIdle(double&) { throw std::logic_error("CheckIdle is not built yet"); }
[[noreturn]] void CarrierLost() { throw std::logic_error("CarrierLost is not built yet"); }
void LocalBackspace(int16_t&, int16_t&) { throw std::logic_error("LocalBackspace is not built yet"); }

}  // namespace hatchwork
