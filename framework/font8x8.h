// The door's own 8x8 character font for the big-letter banner. Codes 32 to
// 127 are drawn; codes 0 to 31 and everything above 127 are blank.
#pragma once

#include <array>
#include <cstdint>

namespace hatchwork {

// Eight rows from the top; in each row bit 7 is the leftmost dot.
using Glyph = std::array<uint8_t, 8>;

const Glyph& FontGlyph(unsigned char code);

}  // namespace hatchwork
