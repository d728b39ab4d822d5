// Placeholder until this unit is built: every routine fails loudly.
#include "platform/linux/linux_platform.h"

#include <stdexcept>

namespace hatchwork::platform {

void InstallLinuxPlatform(int, char**) { throw std::logic_error("InstallLinuxPlatform is not built yet"); }
void ShutdownLinuxPlatform() {}

}  // namespace hatchwork::platform
