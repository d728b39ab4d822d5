// Placeholder until this unit is built: every routine fails loudly.
#include "framework/status.h"

#include <stdexcept>

namespace hatchwork {

void DrawStatusLine() { throw std::logic_error("DrawStatusLine is not built yet"); }
void ComputeTimeValues() { throw std::logic_error("ComputeTimeValues is not built yet"); }
void ToggleHelpLine() { throw std::logic_error("ToggleHelpLine is not built yet"); }

}  // namespace hatchwork
