// Placeholder until this unit is built: every routine fails loudly.
#include "framework/output.h"

#include <stdexcept>

namespace hatchwork {

void ShowText(std::string&, int16_t&, int16_t&, int16_t&, int16_t&, int16_t&, int16_t&, int16_t&, int16_t&, int16_t&) { throw std::logic_error("ShowText is not built yet"); }
void Show(std::string_view, int, int, int, int, int, int, int, int, int) { throw std::logic_error("Show is not built yet"); }
void EndLines(int16_t&) { throw std::logic_error("EndLines is not built yet"); }
void EndLines(int) { throw std::logic_error("EndLines is not built yet"); }
void ClearScreens() { throw std::logic_error("ClearScreens is not built yet"); }
void TextAttribute(int16_t, int16_t, int16_t&) { throw std::logic_error("TextAttribute is not built yet"); }
int16_t TextAttribute(int16_t, int16_t) { throw std::logic_error("TextAttribute is not built yet"); }
void WaitSeconds(int16_t) { throw std::logic_error("WaitSeconds is not built yet"); }

}  // namespace hatchwork
