// Placeholder until this unit is built: every routine fails loudly.
#include "framework/prompts.h"

#include <stdexcept>

namespace hatchwork {

void DetectAnsi() { throw std::logic_error("DetectAnsi is not built yet"); }
void PauseForEnter() { throw std::logic_error("PauseForEnter is not built yet"); }

}  // namespace hatchwork
