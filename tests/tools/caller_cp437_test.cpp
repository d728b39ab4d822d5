/*
 * Checks the code page table both ways and the UTF-8 encoder: a sample of bytes against
 * written-out glyphs, then bytes 1 to 255 to a glyph and back, then one code point for each
 * encoded length from one to four bytes.
 */
#include <gtest/gtest.h>

#include <set>

#include "tools/caller/cp437.h"

namespace caller {
namespace {

TEST(CallerCp437, KnownGlyphs) {
  struct Case {
    std::uint8_t byte;
    char32_t glyph;
    const char* utf8;
  };
  const Case cases[] = {
      {0x41, U'A', "A"},        {0x01, 0x263A, "\u263A"}, {0x7F, 0x2302, "\u2302"}, {0x80, 0x00C7, "\u00C7"},
      {0x82, 0x00E9, "\u00E9"}, {0x9E, 0x20A7, "\u20A7"}, {0xB0, 0x2591, "\u2591"}, {0xB3, 0x2502, "\u2502"},
      {0xBF, 0x2510, "\u2510"}, {0xC0, 0x2514, "\u2514"}, {0xC4, 0x2500, "\u2500"}, {0xD9, 0x2518, "\u2518"},
      {0xDA, 0x250C, "\u250C"}, {0xDB, 0x2588, "\u2588"}, {0xE1, 0x00DF, "\u00DF"}, {0xE6, 0x00B5, "\u00B5"},
      {0xFE, 0x25A0, "\u25A0"}, {0xFF, 0x00A0, "\u00A0"},
  };
  for (const auto& c : cases) {
    // The cast makes a failure print the byte as a number; a uint8_t would print as a character.
    EXPECT_EQ(Cp437Glyph(c.byte), c.glyph) << int(c.byte);
    EXPECT_EQ(Utf8(Cp437Glyph(c.byte)), c.utf8) << int(c.byte);
  }
}

TEST(CallerCp437, EveryByteHasItsOwnGlyphAndMapsBack) {
  std::set<char32_t> seen;
  for (int b = 1; b < 256; ++b) {
    char32_t g = Cp437Glyph(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(seen.insert(g).second) << "byte " << b << " shares a glyph";
    auto back = Cp437Byte(g);
    // Fatal on failure, because the next line dereferences the optional.
    ASSERT_TRUE(back.has_value()) << b;
    EXPECT_EQ(*back, b);
  }
  EXPECT_FALSE(Cp437Byte(0x20AC).has_value());  // the euro sign is not on a PC
}

TEST(CallerCp437, Utf8Lengths) {
  EXPECT_EQ(Utf8(0x7F).size(), 1u);
  EXPECT_EQ(Utf8(0xA0), "\xC2\xA0");
  EXPECT_EQ(Utf8(0x2502), "\xE2\x94\x82");
  EXPECT_EQ(Utf8(0x1F600), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace caller
