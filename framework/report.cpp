// Placeholder until this unit is built: every routine fails loudly.
#include "framework/report.h"

#include <stdexcept>

namespace hatchwork {

[[noreturn]] void ReportError(int16_t, int16_t) { throw std::logic_error("ReportError is not built yet"); }
void DrawBanner(std::string_view, std::string_view, int, int, int16_t) { throw std::logic_error("DrawBanner is not built yet"); }

}  // namespace hatchwork
