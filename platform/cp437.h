// Code page 437, the PC's character set, as Unicode: what the sysop's
// terminal and a caller's terminal program show for each byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hatchwork::platform {

// The character byte b stands for on a PC screen, the glyphs of the
// control range included (1 is a smiling face, 127 a house); 0 shows blank.
char32_t Cp437Glyph(uint8_t b);

// UTF-8 encoding of one code point.
std::string Utf8(char32_t c);

// The CP437 byte that shows code point c, if there is one (ASCII maps to
// itself; box drawing, accents and the control-range glyphs to their bytes).
std::optional<uint8_t> Cp437Byte(char32_t c);

}  // namespace hatchwork::platform
