// Placeholder until this unit is built: every routine fails loudly.
#include "framework/console.h"

#include <stdexcept>

namespace hatchwork {

void SysopChat() { throw std::logic_error("SysopChat is not built yet"); }
void DosShell() { throw std::logic_error("DosShell is not built yet"); }

}  // namespace hatchwork
