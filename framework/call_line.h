// The caller's line as the drop file gives it, for the start-up and for
// every reopening of the line.
#pragma once

#include "platform/platform.h"

namespace hatchwork {

platform::LineSettings CallLineSettings();

}  // namespace hatchwork
