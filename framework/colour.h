// PC screen attributes for the routines that write the local screen
// directly (the big-letter banner), shared by the output engine and the
// error report.
#pragma once

#include <cstdint>

namespace hatchwork {

// PC attribute for fg on bg: bg modulo 16 times 16, 128 for the blink bit
// of fg, fg modulo 16. Always a byte, negative colours included.
void TextAttribute(int16_t fg, int16_t bg, int16_t& result);
int16_t TextAttribute(int16_t fg, int16_t bg);

}  // namespace hatchwork
