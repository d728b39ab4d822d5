// Placeholder until this unit is built: every routine fails loudly.
#include "dropfiles/dropfiles.h"

#include <stdexcept>

namespace hatchwork {

void ReadCallinfo() { throw std::logic_error("ReadCallinfo is not built yet"); }
void WriteCallinfo() { throw std::logic_error("WriteCallinfo is not built yet"); }

}  // namespace hatchwork
