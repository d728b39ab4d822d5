// The caller's character set, as a stage of the line's filter slot. The
// door writes and reads CP437; a terminal that decodes UTF-8 gets every
// byte of 128 and up as its CP437 character in UTF-8 (0-127 go as they
// are, control bytes included), and what it types comes in as CP437.
//
// Input rules: a sequence split across reads is joined; a character with
// no CP437 form of 128 or up becomes "?" (the glyphs of the control range
// too: a typed note must not act as Enter); an invalid sequence (a stray
// continuation byte, a lead byte cut short, an overlong form, a
// surrogate, a byte that is never UTF-8) is one "?" and the byte that cut
// it short is read afresh, so nothing after it is lost.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/byte_filter.h"

namespace hatchwork::platform {

enum class Charset : uint8_t { kCp437, kUtf8 };

// What the caller's UTF-8 stands for in CP437, kept across calls.
class Utf8ToCp437 {
 public:
  void Decode(std::string_view utf8, std::string& cp437);
  // Forgets a sequence half read.
  void Reset() { need_ = 0; }

 private:
  void Take(uint8_t b, std::string& out);
  char32_t code_ = 0;
  int need_ = 0;                      // continuation bytes still to come
  uint8_t low_ = 0x80, high_ = 0xBF;  // the range the next one must lie in
};

// Appends the UTF-8 form of CP437 bytes.
void Cp437ToUtf8(std::string_view cp437, std::string& utf8);

// The stage, nearest the door: Send encodes, Receive decodes.
class CharsetFilter : public ByteFilter {
 public:
  void Receive(std::string_view wire, std::string& data, std::string& replies) override;
  void Send(std::string_view data, std::string& wire) override { Cp437ToUtf8(data, wire); }
  void Resync() override { decoder_.Reset(); }

 private:
  Utf8ToCp437 decoder_;
};

}  // namespace hatchwork::platform
