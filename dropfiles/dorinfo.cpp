// Placeholder until this unit is built: every routine fails loudly.
#include "dropfiles/dropfiles.h"

#include <stdexcept>

namespace hatchwork {

void ReadDorinfo() { throw std::logic_error("ReadDorinfo is not built yet"); }
void WriteDorinfo() { throw std::logic_error("WriteDorinfo is not built yet"); }

}  // namespace hatchwork
