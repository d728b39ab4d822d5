// Placeholder until this unit is built: every routine fails loudly.
#include "dropfiles/dropfiles.h"

#include <stdexcept>

namespace hatchwork {

void ReadPcboardSys() { throw std::logic_error("ReadPcboardSys is not built yet"); }
void WritePcboardSys() { throw std::logic_error("WritePcboardSys is not built yet"); }
void ReadUsersSys() { throw std::logic_error("ReadUsersSys is not built yet"); }
void WriteUsersSys() { throw std::logic_error("WriteUsersSys is not built yet"); }

}  // namespace hatchwork
