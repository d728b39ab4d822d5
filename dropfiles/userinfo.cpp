// Placeholder until this unit is built: every routine fails loudly.
#include "dropfiles/dropfiles.h"

#include <stdexcept>

namespace hatchwork {

void ReadUserinfo() { throw std::logic_error("ReadUserinfo is not built yet"); }

}  // namespace hatchwork
