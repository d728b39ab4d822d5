// The receiver's ZMODEM headers as dsz reads them off the caller's bytes.
#include "tools/dsz/frames.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace hatchwork::dsz {
namespace {

constexpr char kZdle = 0x18;

// The five bytes that the CRC covers: the type, then the position lowest byte first, so 0x7f1811ff
// follows the type as ff 11 18 7f.
std::string Body(int type, uint32_t pos) {
  std::string b(1, static_cast<char>(type));
  for (int i = 0; i < 4; ++i) b += static_cast<char>(pos >> (8 * i) & 0xff);  // ZP0 first
  return b;
}

// The five body bytes and two CRC bytes become 14 digits; with four characters before them and
// three after, a hex header is 21 characters long.
std::string Hex(int type, uint32_t pos) {
  static const char* digits = "0123456789abcdef";
  std::string body = Body(type, pos);
  // Taken before the CRC bytes are appended, since they are not part of what it covers; they then
  // go high byte first.
  uint16_t crc = Crc16(body);
  body += static_cast<char>(crc >> 8);
  body += static_cast<char>(crc & 0xff);
  // The literal is split because "\x18B" would be read as one longer hex escape.
  std::string out =
      "**\x18"
      "B";
  for (char c : body) {
    // Without the cast a byte from 0x80 up could be negative where char is signed, and index
    // before the table.
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[static_cast<unsigned char>(c) & 15];
  }
  return out + "\r\x8a\x11";
}

// Puts ZDLE before bytes that may not travel plain. The position bytes ff 11 18 7f use each escape
// branch and come out as ZDLE m, ZDLE Q, ZDLE X, ZDLE l.
std::string Escaped(const std::string& bytes) {
  std::string out;
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == 0x7f) {
      out += kZdle;
      out += 'l';
    } else if (c == 0xff) {
      out += kZdle;
      // The mask catches the same control codes with the top bit set: 0x91 is escaped as 0x11 is,
      // and becomes ZDLE and 0xd1.
      out += 'm';
    } else if ((c & 0x7f) == 0x18 || (c & 0x7f) == 0x10 || (c & 0x7f) == 0x11 || (c & 0x7f) == 0x13) {
      out += kZdle;
      out += static_cast<char>(c ^ 0x40);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The two checksums differ in byte order: CRC-32 goes lowest byte first, CRC-16 highest first. The
// sum is escaped together with the body, as its bytes can be control codes too.
std::string Binary(int type, uint32_t pos, bool crc32) {
  std::string body = Body(type, pos);
  std::string sum;
  if (crc32) {
    uint32_t crc = Crc32(body);
    for (int i = 0; i < 4; ++i) sum += static_cast<char>(crc >> (8 * i) & 0xff);
  } else {
    uint16_t crc = Crc16(body);
    sum += static_cast<char>(crc >> 8);
    sum += static_cast<char>(crc & 0xff);
  }
  return std::string("*\x18") + (crc32 ? 'C' : 'A') + Escaped(body + sum);
}

TEST(ReceiverFrames, TheCrcsAreTheStandardOnes) {
  // These are the published check values of both CRCs for the digits 1 to 9. The helpers above use
  // the same functions, so without this a wrong CRC could agree with itself.
  EXPECT_EQ(Crc16("123456789"), 0x31C3);
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  // lrzsz's rz says ZRINIT with these flags exactly so.
  ReceiverFrames f;
  f.Feed(
      std::string("**\x18"
                  "B0100000023be50\r\x8a\x11",
                  21));
  EXPECT_EQ(f.Headers(), 1);
}

TEST(ReceiverFrames, AFileIsTakenWhenItsDataWasAskedForAndNoSkipCameBeforeTheNextZrinit) {
  const int kRinit = ReceiverFrames::kZrinit, kSkip = ReceiverFrames::kZskip, kRpos = ReceiverFrames::kZrpos;
  // Positions with bytes that must be escaped in a binary header.
  const uint32_t kAwkward = 0x7f1811ffu;
  struct Case {
    const char* what;
    std::string bytes;
    bool took;
    int headers;
  };
  // The order decides: a ZRPOS followed by ZRINIT counts as a file taken, a ZSKIP between or after
  // them undoes it, and a ZRPOS after a skip starts afresh.
  const Case cases[] = {
      {"hex: asked, then ready for the next", Hex(kRinit, 0) + Hex(kRpos, 0) + Hex(kRinit, 0), true, 3},
      {"hex: skipped at once", Hex(kRinit, 0) + Hex(kSkip, 0) + Hex(kRinit, 0), false, 3},
      {"hex: skipped halfway", Hex(kRpos, 0) + Hex(kSkip, 0) + Hex(kRinit, 0), false, 3},
      {"hex: a later skip takes it back", Hex(kRpos, 0) + Hex(kRinit, 0) + Hex(kSkip, 0), false, 3},
      {"hex: a skip, then the next file taken", Hex(kSkip, 0) + Hex(kRpos, 0) + Hex(kRinit, 0), true, 3},
      {"hex with parity bits set",
       [] {
         std::string h = Hex(kRpos, 0) + Hex(kRinit, 0);
         // ZDLE keeps its value; the other characters gain the top bit, so '*' (0x2A) arrives as
         // 0xAA and must still be recognised.
         for (char& c : h)
           if (c != kZdle) c = static_cast<char>(c | 0x80);
         return h;
       }(),
       true, 2},
      {"hex: a CRC that does not hold is no header",
       [&] {
         std::string h = Hex(kRpos, 5);
         // Indexes 0 to 3 are the prefix and 4 and 5 the type, so this turns position byte 05 into
         // 15. The ZRPOS is then not counted, and the ZRINIT alone takes no file.
         h[6] = h[6] == '0' ? '1' : '0';  // a digit of the position
         return h + Hex(kRinit, 0);
       }(),
       false, 1},
      {"binary CRC-16, escaped position", Binary(kRpos, kAwkward, false) + Binary(kRinit, 0, false), true, 2},
      {"binary CRC-32, escaped position", Binary(kRpos, kAwkward, true) + Hex(kRinit, 0), true, 2},
      {"binary CRC-32 skip", Binary(kRinit, 0, true) + Binary(kSkip, 0, true), false, 2},
      {"binary: a CRC that does not hold is no header",
       [&] {
         std::string h = Binary(kRpos, 3, true);
         // Index 4 follows the star, ZDLE, 'C' and the type: position byte 3 becomes 2. Neither
         // value needs an escape, so only the CRC is wrong.
         h[4] = static_cast<char>(h[4] ^ 1);
         return h + Hex(kRinit, 0);
       }(),
       false, 1},
      {"noise and cancels around headers",
       std::string("hello ***\x18\x18\x18\x18\x18zzz*\x18Q") + Hex(kRpos, 0) + "\x18\x18" + Hex(kRinit, 0),
       true, 2},
      {"a header cut short, then a whole one", Hex(kRpos, 0).substr(0, 10) + Hex(kRinit, 0), false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReceiverFrames whole;
    whole.Feed(c.bytes);
    EXPECT_EQ(whole.TookAFile(), c.took);
    EXPECT_EQ(whole.Headers(), c.headers);
    // The same bytes one at a time, as a slow line brings them.
    ReceiverFrames bytewise;
    // A header now spans many calls, so the reader has to keep its place between them. The view
    // points at the loop variable and is good only during that call.
    for (char b : c.bytes) bytewise.Feed(std::string_view(&b, 1));
    EXPECT_EQ(bytewise.TookAFile(), c.took);
    EXPECT_EQ(bytewise.Headers(), c.headers);
  }
}

TEST(ReceiverFrames, TheReceiversZfinEndsTheSession) {
  const int kRinit = ReceiverFrames::kZrinit, kRpos = ReceiverFrames::kZrpos, kFin = ReceiverFrames::kZfin;
  struct Case {
    const char* what;
    std::string bytes;
    bool finished;
  };
  const Case cases[] = {
      {"a whole session", Hex(kRinit, 0) + Hex(kRpos, 0) + Hex(kRinit, 0) + Hex(kFin, 0), true},
      {"no ZFIN yet", Hex(kRinit, 0) + Hex(kRpos, 0) + Hex(kRinit, 0), false},
      {"binary ZFIN", Binary(kFin, 0, true), true},
      {"a ZFIN whose CRC does not hold",
       [&] {
         std::string h = Hex(kFin, 0);
         // The last three characters are the line end and XON, so the fourth from the end, index
         // 17 of 21, is the last CRC digit.
         h[h.size() - 4] = h[h.size() - 4] == '0' ? '1' : '0';  // a digit of the CRC
         return h;
       }(),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReceiverFrames f;
    f.Feed(c.bytes);
    EXPECT_EQ(f.Finished(), c.finished);
  }
}

}  // namespace
}  // namespace hatchwork::dsz
