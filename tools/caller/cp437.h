// Code page 437, the PC's character set, as Unicode: what a caller's
// terminal program shows for each byte the door sends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace caller {

// The Unicode character that byte b stands for on a PC screen, including
// the glyphs of the control range (1 is a smiling face, 127 a house).
char32_t Cp437Glyph(std::uint8_t b);

// UTF-8 encoding of one code point.
std::string Utf8(char32_t c);

// The CP437 byte that shows code point c, if there is one (ASCII maps to
// itself; box drawing, accents and the rest to their PC bytes).
std::optional<std::uint8_t> Cp437Byte(char32_t c);

}  // namespace caller
