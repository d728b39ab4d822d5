// Placeholder until this unit is built: every routine fails loudly.
#include "dropfiles/dropfiles.h"

#include <stdexcept>

namespace hatchwork {

void ReadSfdoors() { throw std::logic_error("ReadSfdoors is not built yet"); }
void WriteSfdoors() { throw std::logic_error("WriteSfdoors is not built yet"); }

}  // namespace hatchwork
