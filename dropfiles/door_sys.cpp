// Placeholder until this unit is built: every routine fails loudly.
#include "dropfiles/dropfiles.h"

#include <stdexcept>

namespace hatchwork {

void ReadDoorSys() { throw std::logic_error("ReadDoorSys is not built yet"); }
void WriteDoorSys() { throw std::logic_error("WriteDoorSys is not built yet"); }

}  // namespace hatchwork
