#include "tools/dsz/frames.h"

namespace hatchwork::dsz {

namespace {

constexpr unsigned char kZpad = '*';
constexpr unsigned char kZdle = 0x18;
constexpr unsigned char kXon = 0x11, kXoff = 0x13;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

uint16_t Crc16(std::string_view bytes) {
  uint16_t crc = 0;
  for (char ch : bytes) {
    crc = static_cast<uint16_t>(crc ^ (static_cast<unsigned char>(ch) << 8));
    for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

uint32_t Crc32(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char ch : bytes) {
    crc ^= static_cast<unsigned char>(ch);
    for (int i = 0; i < 8; ++i) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

void ReceiverFrames::Feed(std::string_view bytes) {
  for (char c : bytes) Byte(static_cast<unsigned char>(c));
}

void ReceiverFrames::Header(int type) {
  ++headers_;
  if (type == kZrpos) {
    asked_ = true;
  } else if (type == kZskip) {
    asked_ = false;
    took_ = false;
  } else if (type == kZrinit && asked_) {
    asked_ = false;
    took_ = true;
  }
  if (type == kZfin) finished_ = true;
}

void ReceiverFrames::Byte(unsigned char c) {
  switch (state_) {
    case State::kScan:
      if ((c & 0x7f) == kZpad) state_ = State::kPad;
      return;
    case State::kPad:
      // One or two pads, then ZDLE.
      if ((c & 0x7f) == kZpad) return;
      state_ = c == kZdle ? State::kZdle : State::kScan;
      return;
    case State::kZdle:
      body_.clear();
      escaped_ = false;
      if ((c & 0x7f) == 'B') {
        state_ = State::kHex;
        want_ = 14;  // type, four bytes of position, CRC-16: as hex digits
      } else if (c == 'A' || c == 'C') {
        state_ = State::kBinary;
        crc32_ = c == 'C';
        want_ = crc32_ ? 9 : 7;
      } else {
        state_ = (c & 0x7f) == kZpad ? State::kPad : State::kScan;
      }
      return;
    case State::kHex: {
      // Hex headers go through 7-bit lines: parity off, XON/XOFF dropped.
      unsigned char b = c & 0x7f;
      if (b == kXon || b == kXoff) return;
      if (HexValue(static_cast<char>(b)) < 0) {
        state_ = b == kZpad ? State::kPad : State::kScan;
        return;
      }
      body_ += static_cast<char>(b);
      if (body_.size() < want_) return;
      std::string raw;
      for (size_t i = 0; i < body_.size(); i += 2)
        raw += static_cast<char>(HexValue(body_[i]) << 4 | HexValue(body_[i + 1]));
      state_ = State::kScan;
      if (Crc16(std::string_view(raw).substr(0, 5)) ==
          (static_cast<unsigned char>(raw[5]) << 8 | static_cast<unsigned char>(raw[6])))
        Header(static_cast<unsigned char>(raw[0]));
      return;
    }
    case State::kBinary: {
      if (c == kXon || c == kXoff || c == (kXon | 0x80) || c == (kXoff | 0x80)) return;
      if (!escaped_ && c == kZdle) {
        escaped_ = true;
        return;
      }
      if (escaped_) {
        escaped_ = false;
        // ZDLE before 'l' or 'm' stands for 0x7f and 0xff; else bit 6 flips.
        if (c == 'l')
          c = 0x7f;
        else if (c == 'm')
          c = 0xff;
        else if ((c & 0x60) == 0x40)
          c ^= 0x40;
        else {
          state_ = State::kScan;  // no escape of a header's byte
          return;
        }
      }
      body_ += static_cast<char>(c);
      if (body_.size() < want_) return;
      state_ = State::kScan;
      std::string_view head = std::string_view(body_).substr(0, 5);
      bool good;
      if (crc32_) {
        uint32_t sent = 0;
        for (int i = 3; i >= 0; --i) sent = sent << 8 | static_cast<unsigned char>(body_[5 + i]);
        good = Crc32(head) == sent;
      } else {
        good =
            Crc16(head) == (static_cast<unsigned char>(body_[5]) << 8 | static_cast<unsigned char>(body_[6]));
      }
      if (good) Header(static_cast<unsigned char>(body_[0]));
      return;
    }
  }
}

}  // namespace hatchwork::dsz
