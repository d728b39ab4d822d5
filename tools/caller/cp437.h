// Code page 437 for the caller's terminal: the platform's one table.
#pragma once

#include "platform/cp437.h"

namespace caller {

using hatchwork::platform::Cp437Byte;
using hatchwork::platform::Cp437Glyph;
using hatchwork::platform::Utf8;

}  // namespace caller
