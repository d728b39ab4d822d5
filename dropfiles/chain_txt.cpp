// Placeholder until this unit is built: every routine fails loudly.
#include "dropfiles/dropfiles.h"

#include <stdexcept>

namespace hatchwork {

void ReadChainTxt() { throw std::logic_error("ReadChainTxt is not built yet"); }
void WriteChainTxt() { throw std::logic_error("WriteChainTxt is not built yet"); }

}  // namespace hatchwork
