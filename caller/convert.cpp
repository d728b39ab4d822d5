/*
 * Turns text into numbers and numbers into text, and tidies strings for fields and logs. Reading
 * goes in steps: NumericPrefix cuts out the part that parses, NumericValue makes a finite double
 * of it, and Saturated rounds and clamps that to the field's integer type. Unreadable text ends as
 * 0 and oversized values at the nearest limit, so callers get no error to handle.
 */
#include "caller/convert.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace hatchwork {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The longest numeric prefix after the blanks, normalised for from_chars:
// no "+", exponent letter "e".
std::string NumericPrefix(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string out;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') out += '-';
    ++i;
  }
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) out += text[i++], ++digits;
  // A point counts only with a digit on at least one side: "5." and ".5" pass, a lone "." does
  // not.
  if (i < text.size() && text[i] == '.') {
    size_t j = i + 1;
    std::string fraction;
    while (j < text.size() && IsDigit(text[j])) fraction += text[j++];
    if (digits > 0 || !fraction.empty()) {
      out += '.';
      out += fraction;
      digits += fraction.size();
      i = j;
    }
  }
  if (digits == 0) return {};
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
    // Reads ahead with j and keeps the exponent only if digits follow: "1.5D+3" becomes "1.5e3",
    // while "12E" stays "12".
    size_t j = i + 1;
    std::string exponent = "e";
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
      if (text[j] == '-') exponent += '-';
      ++j;
    }
    size_t expDigits = 0;
    while (j < text.size() && IsDigit(text[j])) exponent += text[j++], ++expDigits;
    if (expDigits > 0) out += exponent;
  }
  return out;
}

// To the nearest integer, halves to even, as nearbyint does in the default
// mode; by plain arithmetic, so that the door needs no maths library. Below
// 2^52 the sum's last bit is the units, so adding and taking away 2^52
// rounds; from there on every double is an integer already.
double RoundHalfEven(double value) {
  constexpr double kUnitsAtLastBit = 4503599627370496.0;  // 2^52
  // The negated test also sends NaN and infinity back unchanged.
  if (!(std::fabs(value) < kUnitsAtLastBit)) return value;
  // The sum's ties go to even, so 2.5 gives 2 and 3.5 gives 4.
  return value >= 0 ? (value + kUnitsAtLastBit) - kUnitsAtLastBit
                    : (value - kUnitsAtLastBit) + kUnitsAtLastBit;
}

template <typename Int>
Int Saturated(double value) {
  // NaN fails both range tests below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  double rounded = RoundHalfEven(value);
  // Clamping comes after rounding, since 32767.6 rounds up past int16_t; casting a value out of
  // range is undefined.
  if (rounded >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  if (rounded <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  return static_cast<Int>(rounded);
}

}  // namespace

double NumericValue(std::string_view text) {
  std::string prefix = NumericPrefix(text);
  if (prefix.empty()) return 0;
  double value = 0;
  auto [end, ec] = std::from_chars(prefix.data(), prefix.data() + prefix.size(), value);
  (void)end;
  // from_chars leaves value at 0 in this case, so the text is parsed again: "1e999" comes back
  // infinite and is held at DBL_MAX below.
  if (ec == std::errc::result_out_of_range) {
    // Overflow or underflow: strtod tells which; keep the result finite.
    value = std::strtod(prefix.c_str(), nullptr);
  } else if (ec != std::errc()) {
    return 0;
  }
  if (std::isinf(value)) value = value > 0 ? DBL_MAX : -DBL_MAX;
  return value;
}

int16_t ToInt16(double value) { return Saturated<int16_t>(value); }
int32_t ToInt32(double value) { return Saturated<int32_t>(value); }
// Clamps while still 64 bits wide; narrowing first would turn 40000 into -25536.
int16_t HeldInt16(int64_t value) {
  return static_cast<int16_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}
int16_t Int16Value(std::string_view text) { return ToInt16(NumericValue(text)); }
int32_t Int32Value(std::string_view text) { return ToInt32(NumericValue(text)); }

std::string TrimmedNumberText(int64_t value) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  return std::string(buf, end);
}

std::string NumberText(int64_t value) {
  return value >= 0 ? " " + TrimmedNumberText(value) : TrimmedNumberText(value);
}

std::string TrimmedNumberText(double value) {
  if (std::isnan(value)) value = 0;
  if (value == 0) return "0";  // also -0
  // The fixed form of the tiniest doubles needs over 300 characters, hence the size; from 1e16 up
  // the general form may use an exponent.
  char buf[400];
  auto fmt = std::fabs(value) < 1e16 ? std::chars_format::fixed : std::chars_format::general;
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, fmt);
  (void)ec;
  std::string text(buf, end);
  // No zero before the point: "0.5" is ".5", "-0.25" is "-.25".
  if (text.rfind("0.", 0) == 0)
    text.erase(0, 1);
  else if (text.rfind("-0.", 0) == 0)
    text.erase(1, 1);
  return text;
}

std::string NumberText(double value) {
  std::string text = TrimmedNumberText(value);
  return text[0] == '-' ? text : " " + text;
}

std::string Trim(std::string_view text) {
  size_t b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  size_t e = text.find_last_not_of(' ');
  return std::string(text.substr(b, e - b + 1));
}

std::string TrimLeft(std::string_view text) {
  size_t b = text.find_first_not_of(' ');
  return b == std::string_view::npos ? std::string() : std::string(text.substr(b));
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view LeftText(std::string_view text, size_t n) { return text.substr(0, n); }

std::string_view RightText(std::string_view text, size_t n) {
  // The size test keeps the unsigned subtraction from wrapping.
  return n >= text.size() ? text : text.substr(text.size() - n);
}

std::string OneLine(std::string_view text, size_t limit) {
  std::string line;
  // Read as unsigned, so that bytes from 0x80 up do not count as control characters.
  for (unsigned char c : text) {
    char shown = c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
    // Dropping a blank after nothing or after another blank trims the start and collapses runs in
    // one pass.
    if (shown == ' ' && (line.empty() || line.back() == ' ')) continue;
    line += shown;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  // The limit includes the dots: 79 keeps 76 bytes. It must be at least 3, or the subtraction
  // wraps.
  if (line.size() > limit) line = line.substr(0, limit - 3) + "...";
  return line;
}

}  // namespace hatchwork
