// The shared text<->number conversions. Every reader and writer uses these
// and nothing else, so a value reads and writes the same everywhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hatchwork {

// Numeric value of a text: leading blanks skipped, then an optional sign,
// digits, an optional point with digits and an optional exponent; stops at
// the first other character. Empty or non-numeric text gives 0.
// Results beyond the double range are held at +-DBL_MAX.
double NumericValue(std::string_view text);

// Round to nearest, halves to even, then saturate to the field's range.
int16_t ToInt16(double value);
int32_t ToInt32(double value);
// An integer held to 16 bits: past either end gives that end.
int16_t HeldInt16(int64_t value);

// NumericValue followed by the integer conversion of the field.
int16_t Int16Value(std::string_view text);
int32_t Int32Value(std::string_view text);

// Decimal form: a blank before a zero or positive value, "-" before a
// negative one (" 0", " 5", "-1"). Reals take their shortest form with no
// trailing zeros and no zero before the point (" 1024", " .5", "-.25").
std::string NumberText(int64_t value);
std::string NumberText(double value);
// The same without the leading blank.
std::string TrimmedNumberText(int64_t value);
std::string TrimmedNumberText(double value);

// Blank removal at both ends (spaces only).
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
// ASCII letters only; other bytes stay as they are.
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);

// First n / last n bytes (the whole text when it is shorter).
std::string_view LeftText(std::string_view text, size_t n);
std::string_view RightText(std::string_view text, size_t n);

// Text as one line for a log or a message: control characters (line ends
// above all) become blanks, runs of blanks one, and it is cut to limit
// with "...".
std::string OneLine(std::string_view text, size_t limit);

}  // namespace hatchwork
