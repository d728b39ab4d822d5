/*
 * Checks the number and text helpers by example: parsing a leading number, rounding and saturating
 * to integers, printing numbers and slicing text. The tests share no state, and the tables pair an
 * input with its expected result. The printing test ends by feeding its texts back to the parser,
 * which ties both directions together.
 */
#include "caller/convert.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <utility>

namespace hatchwork {
namespace {

TEST(NumericValue, TakesTheLeadingNumberAndStops) {
  // Blanks may lead but a tab stops the number, so a tab and 5 give 0. D marks an exponent as E
  // does (2d2 is 200), and an exponent without digits is ignored (3e is 3).
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"", 0},          {"abc", 0},      {"2400 BAUD,N,8,1", 2400},
      {"   -12x", -12}, {"+7", 7},       {".5", 0.5},
      {"5.", 5},        {"1.5E3", 1500}, {"2d2", 200},
      {"3e", 3},        {"- 5", 0},      {".", 0},
      {"1e-400", 0},    {"\t5", 0},      {"007", 7},
      {"12,345", 12},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(NumericValue(c.text), c.value) << c.text;
  // A number too large for a double is held at the largest one instead of becoming infinite.
  EXPECT_EQ(NumericValue("1e999"), DBL_MAX);
  EXPECT_EQ(NumericValue("-1e999"), -DBL_MAX);
}

TEST(IntegerFields, RoundHalvesToEvenAndSaturate) {
  // Ties go to the even neighbour, so 2.5 drops to 2 and 3.5 rises to 4; 2.51 is no tie and gives
  // 3.
  EXPECT_EQ(Int16Value("2.5"), 2);
  EXPECT_EQ(Int16Value("3.5"), 4);
  EXPECT_EQ(Int16Value("-2.5"), -2);
  EXPECT_EQ(Int16Value("2.51"), 3);
  EXPECT_EQ(Int16Value("32767"), 32767);
  EXPECT_EQ(Int16Value("32768"), 32767);
  EXPECT_EQ(Int16Value("-99999"), -32768);
  EXPECT_EQ(Int16Value("1e999"), 32767);
  EXPECT_EQ(Int32Value("99999999999"), 2147483647);
  // Written as a difference because the literal 2147483648 does not fit a 32-bit int.
  EXPECT_EQ(Int32Value("-2147483648.4"), -2147483647 - 1);
}

TEST(IntegerFields, HeldToSixteenBitsAtBothEnds) {
  const std::pair<int64_t, int16_t> cases[] = {
      {32767, 32767},     {32768, 32767},      {-32768, -32768}, {-32769, -32768},
      {INT64_MAX, 32767}, {INT64_MIN, -32768}, {-1, -1},
  };
  for (const auto& [value, held] : cases) EXPECT_EQ(HeldInt16(value), held) << value;
}

TEST(IntegerFields, RoundLikeNearbyintInTheDefaultMode) {
  // Just below a half, halves either side of an even number, both signs,
  // and the largest magnitudes a field holds.
  const double cases[] = {0.49999999999999994,
                          -0.49999999999999994,
                          0.5,
                          -0.5,
                          1.5,
                          -1.5,
                          2.5,
                          -3.5,
                          123.49999999999997,
                          1048576.5,
                          1048577.5,
                          2147483646.5,
                          -2147483647.5,
                          2147483646.4999998};
  // For example 1048576.5 must give 1048576 and 1048577.5 must give 1048578.
  for (double v : cases) EXPECT_EQ(ToInt32(v), static_cast<int32_t>(std::nearbyint(v))) << std::hexfloat << v;
}

TEST(NumberText, BlankBeforeNonNegativeAndShortestReals) {
  EXPECT_EQ(NumberText(int64_t{0}), " 0");
  EXPECT_EQ(NumberText(int64_t{5}), " 5");
  EXPECT_EQ(NumberText(int64_t{-1}), "-1");
  EXPECT_EQ(NumberText(1024.0), " 1024");
  EXPECT_EQ(NumberText(0.5), " .5");
  EXPECT_EQ(NumberText(-0.25), "-.25");
  // Negative zero counts as non-negative: it gets the blank, not a sign.
  EXPECT_EQ(NumberText(-0.0), " 0");
  EXPECT_EQ(NumberText(1000000.0), " 1000000");
  EXPECT_EQ(NumberText(1.1), " 1.1");
  EXPECT_EQ(TrimmedNumberText(int64_t{42}), "42");
  EXPECT_EQ(TrimmedNumberText(0.5), ".5");
  // Every text reads back as the value it came from.
  for (double v : {0.1, 123.456, -7.0, 1e20, 3.0e-5}) EXPECT_DOUBLE_EQ(NumericValue(NumberText(v)), v) << v;
}

TEST(TextHelpers, TrimCaseAndSlices) {
  EXPECT_EQ(Trim("  a b  "), "a b");
  EXPECT_EQ(Trim("    "), "");
  EXPECT_EQ(Trim("\ta\t"), "\ta\t");  // only blanks
  EXPECT_EQ(TrimLeft("  x "), "x ");
  // The length of 10 takes in the final zero byte: eight characters of name, 0xE9 and the zero.
  // The last two must come back unchanged.
  EXPECT_EQ(UpperCase(std::string("door.sys\xe9\0", 10)), std::string("DOOR.SYS\xe9\0", 10));
  EXPECT_EQ(LowerCase("ABC"), "abc");
  EXPECT_EQ(LeftText("abcdef", 2), "ab");
  EXPECT_EQ(RightText("abcdef", 2), "ef");
  EXPECT_EQ(RightText("ab", 5), "ab");
}

}  // namespace
}  // namespace hatchwork
