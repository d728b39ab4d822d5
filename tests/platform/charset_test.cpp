/*
 * Checks the translation between the door's CP437 bytes and a caller's UTF-8, first on the bare
 * functions, then as a filter stage, in a chain behind telnet, and inside LineCore. Output is
 * translated byte by byte, while input needs a decoder that holds an unfinished sequence until
 * more bytes come or a resync drops it. Input that is broken or has no CP437 form has to come out
 * as question marks.
 */
#include "platform/charset.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/byte_filter.h"
#include "platform/cp437.h"
#include "platform/line_core.h"
#include "platform/telnet.h"

namespace hatchwork::platform {
namespace {

std::string Encoded(std::string_view cp437) {
  std::string out;
  Cp437ToUtf8(cp437, out);
  return out;
}

std::string Decoded(std::string_view utf8) {
  std::string out;
  // A new decoder for each call, so half a sequence at the end of one case cannot leak into the
  // next.
  Utf8ToCp437().Decode(utf8, out);
  return out;
}

TEST(Charset, OutputKeepsTheLowHalfAndSpellsTheHighHalfInUtf8) {
  std::string low;
  // Appending one char at a time lets the NUL in; a literal would have ended there.
  for (int b = 0; b < 128; ++b) low += static_cast<char>(b);
  EXPECT_EQ(Encoded(low), low);  // control bytes and DEL too: they steer the terminal

  struct Case {
    std::string cp437, utf8;
  };
  const std::vector<Case> cases = {
      {"\x82", "\xC3\xA9"},                      // e acute
      {"\xB3", "\xE2\x94\x82"},                  // a box's upright
      {"\xDB\xDB", "\xE2\x96\x88\xE2\x96\x88"},  // full blocks, side by side
      {"\xFF", "\xC2\xA0"},                      // the last byte, no 255 on the wire
      {"A\xC9\xCD\xBB\r\n", "A\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Encoded(c.cp437), c.utf8);
}

TEST(Charset, EveryHighByteComesBackAsItself) {
  // The counter is an int because a uint8_t could never reach 256 and the loop would not end.
  for (int b = 128; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::string utf8 = Encoded(byte);
    EXPECT_EQ(utf8, Utf8(Cp437Glyph(static_cast<uint8_t>(b)))) << b;
    // The way back also proves that no two high bytes share a glyph, since one of them would then
    // return as the other.
    EXPECT_EQ(Decoded(utf8), byte) << b;
  }
}

TEST(Charset, InputCases) {
  struct Case {
    const char* name;
    std::string utf8, cp437;
  };
  // A whole character without a CP437 form gives one question mark, however many bytes it has. A
  // sequence cut short gives one for the part read, and the byte that cut it is then read afresh,
  // so Enter after E2 94 still arrives. Where the second byte is not allowed after its lead, each
  // byte counts alone: E0 80 AF gives three. The note glyph must not become its CP437 byte 0x0D,
  // which would act as Enter.
  const std::vector<Case> cases = {
      {"ASCII and control bytes as they are", "ab\r\x08\x1b[A\x7f", "ab\r\x08\x1b[A\x7f"},
      {"e acute", "\xC3\xA9", "\x82"},
      {"a shade block", "\xE2\x96\x91", "\xB0"},
      {"no-break space", "\xC2\xA0", "\xFF"},
      {"euro sign: no CP437 form", "\xE2\x82\xAC", "?"},
      {"four-byte emoji", "\xF0\x9F\x98\x80!", "?!"},
      {"four-byte CJK extension", "x\xF0\xA0\x80\x80y", "x?y"},
      {"a control glyph is no control byte", "\xE2\x99\xAA\xE2\x98\xBA", "??"},
      {"the house glyph is no DEL", "\xE2\x8C\x82", "?"},
      {"stray continuation",
       "\x80"
       "a",
       "?a"},
      {"two stray continuations", "\x80\xBF", "??"},
      {"lead cut short by ASCII",
       "\xC3"
       "a",
       "?a"},
      {"three-byte lead cut short by Enter", "\xE2\x94\r", "?\r"},
      {"lead cut short by another lead", "\xC3\xC3\xA9", "?\x82"},
      {"overlong slash", "\xC0\xAF", "??"},
      {"overlong three-byte", "\xE0\x80\xAF", "???"},
      {"surrogate", "\xED\xA0\x80", "???"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "????"},
      {"never UTF-8",
       "\xF5\xFF"
       "b",
       "??b"},
      {"CP437 bytes from a terminal not in UTF-8", "\x82\xB3", "??"},
      {"invalid then valid", "\xFF\xC3\xA9", "?\x82"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decoded(c.utf8), c.cp437) << c.name;
}

TEST(Charset, ASplitAnywhereJoins) {
  // Mixes characters of two, three and four bytes with a lead that the b cuts short, so the cuts
  // below fall inside every kind of sequence.
  const std::string text =
      "A\xC3\xA9\xE2\x96\x88\xF0\x9F\x98\x80\xC3"
      "b\xE2\x82\xAC\r";
  const std::string whole = Decoded(text);
  ASSERT_EQ(whole, "A\x82\xDB??b?\r");
  // Cuts at 0 and at the full length are included: one of the two calls then gets an empty piece,
  // which must change nothing.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    Utf8ToCp437 d;
    std::string out;
    d.Decode(text.substr(0, cut), out);
    d.Decode(text.substr(cut), out);
    EXPECT_EQ(out, whole) << "cut at " << cut;
  }
  Utf8ToCp437 d;
  std::string out;
  for (char c : text) d.Decode(std::string_view(&c, 1), out);
  EXPECT_EQ(out, whole);
}

TEST(Charset, ResyncForgetsAHalfReadSequence) {
  CharsetFilter stage;
  std::string data, replies;
  stage.Receive("\xE2\x96", data, replies);
  EXPECT_EQ(data, "");
  // Without this the 0x91 below would complete E2 96 91, a shade block, and data would hold 0xB0
  // instead of a question mark.
  stage.Resync();
  stage.Receive(
      "\x91"
      "a",
      data, replies);  // the transfer's byte, then the door's
  EXPECT_EQ(data, "?a");
  EXPECT_EQ(replies, "");
}

// Telnet nearest the wire, the character set nearest the door: a UTF-8
// character split by a negotiation still arrives whole, and the door's 255
// never needs doubling.
TEST(Charset, BehindTelnetInTheChain) {
  FilterChain chain;
  chain.AddNearWire(std::make_unique<TelnetFilter>(std::make_shared<TelnetCodec>()));
  chain.AddNearDoor(std::make_unique<XonXoffFilter>());
  chain.AddNearDoor(std::make_unique<CharsetFilter>());
  std::string data, replies;
  // The halves of an e acute, C3 and A9, arrive with a telnet WILL BINARY between them. The length
  // is given because the option byte is a NUL.
  chain.Receive(std::string("\xC3\xFF\xFB\x00", 4), data, replies);
  // The 0x11 is taken out by the XON/XOFF stage, so only the finished character and the x reach
  // the door.
  chain.Receive("\xA9\x11x", data, replies);
  EXPECT_EQ(data, "\x82x");
  EXPECT_EQ(replies, std::string("\xFF\xFD\x00", 3));  // DO BINARY, as the codec said it
  std::string wire;
  chain.Send("\xFF\xB3", wire);
  EXPECT_EQ(wire, "\xC2\xA0\xE2\x94\x82");
}

// The line keeps its character set over a reopening, forgets a half-read
// sequence when a child had the line, and gives the bytes back untouched
// once set to CP437.
TEST(Charset, TheLineCoreKeepsItAndCanDropIt) {
  LineCore core;
  core.SetCharset(Charset::kUtf8);
  core.Start(nullptr, true);
  core.Send("\xB3");
  EXPECT_EQ(core.ToWrite(), "\xE2\x94\x82");
  // Marks the three bytes as written, so that the later look at ToWrite() finds only what was sent
  // after the change of character set.
  core.Wrote(3);
  core.Received("\xC3");
  // Drops the C3, so the A9 that follows is a stray byte and reads as a question mark, not as the
  // end of an e acute.
  core.Resync();
  core.Received(
      "\xA9"
      "a");
  EXPECT_EQ(core.TakeByte(), std::optional<uint8_t>('?'));
  EXPECT_EQ(core.TakeByte(), std::optional<uint8_t>('a'));

  core.SetCharset(Charset::kCp437);
  core.Send("\xB3");
  core.Received("\xC3\xA9");
  EXPECT_EQ(core.ToWrite(), "\xB3");
  // With CP437 set, the first byte comes through as C3; a decoder still at work would have joined
  // the pair into 0x82.
  EXPECT_EQ(core.TakeByte(), std::optional<uint8_t>(0xC3));
  EXPECT_EQ(core.CallerCharset(), Charset::kCp437);
}

}  // namespace
}  // namespace hatchwork::platform
