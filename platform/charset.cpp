#include "platform/charset.h"

#include <array>
#include <optional>

#include "platform/cp437.h"

namespace hatchwork::platform {

namespace {

constexpr char kUnknown = '?';

struct HighHalf {
  std::array<char, 3> bytes{};
  uint8_t size = 0;
};

// Every glyph of 128 to 255 is two or three bytes of UTF-8.
const std::array<HighHalf, 128>& HighHalfUtf8() {
  static const std::array<HighHalf, 128> table = [] {
    std::array<HighHalf, 128> t{};
    for (size_t i = 0; i < t.size(); ++i) {
      const std::string u = Utf8(Cp437Glyph(static_cast<uint8_t>(0x80 + i)));
      t[i].size = static_cast<uint8_t>(u.size());
      for (size_t k = 0; k < u.size(); ++k) t[i].bytes[k] = u[k];
    }
    return t;
  }();
  return table;
}

}  // namespace

void Cp437ToUtf8(std::string_view cp437, std::string& utf8) {
  const auto& table = HighHalfUtf8();
  size_t plain = 0;  // start of the run of bytes below 128 not yet copied
  for (size_t i = 0; i < cp437.size(); ++i) {
    const auto b = static_cast<uint8_t>(cp437[i]);
    if (b < 0x80) continue;
    utf8.append(cp437.data() + plain, i - plain);
    const HighHalf& h = table[b - 0x80];
    utf8.append(h.bytes.data(), h.size);
    plain = i + 1;
  }
  utf8.append(cp437.data() + plain, cp437.size() - plain);
}

void Utf8ToCp437::Take(uint8_t b, std::string& out) {
  if (need_ > 0) {
    if (b >= low_ && b <= high_) {
      code_ = (code_ << 6) | (b & 0x3F);
      low_ = 0x80;
      high_ = 0xBF;
      if (--need_ == 0) {
        const std::optional<uint8_t> pc = Cp437Byte(code_);
        out.push_back(pc && *pc >= 0x80 ? static_cast<char>(*pc) : kUnknown);
      }
      return;
    }
    // Cut short: the part read is one unknown character, and b starts afresh.
    need_ = 0;
    out.push_back(kUnknown);
  }
  if (b < 0x80) {
    out.push_back(static_cast<char>(b));
    return;
  }
  low_ = 0x80;
  high_ = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    code_ = b & 0x1F;
    need_ = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    code_ = b & 0x0F;
    need_ = 2;
    if (b == 0xE0) low_ = 0xA0;   // no overlong forms
    if (b == 0xED) high_ = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    code_ = b & 0x07;
    need_ = 3;
    if (b == 0xF0) low_ = 0x90;
    if (b == 0xF4) high_ = 0x8F;  // nothing past U+10FFFF
  } else {
    out.push_back(kUnknown);  // a stray continuation, C0, C1, F5 to FF
  }
}

void Utf8ToCp437::Decode(std::string_view utf8, std::string& cp437) {
  for (char c : utf8) Take(static_cast<uint8_t>(c), cp437);
}

void CharsetFilter::Receive(std::string_view wire, std::string& data, std::string&) {
  decoder_.Decode(wire, data);
}

}  // namespace hatchwork::platform
