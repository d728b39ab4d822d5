// The ZMODEM headers in what the caller's receiver sends: hex and binary
// (CRC-16 and CRC-32), ZDLE escapes undone, only those whose CRC holds.
// dsz learns from them whether the receiver took a file or skipped it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hatchwork::dsz {

class ReceiverFrames {
 public:
  static constexpr int kZrinit = 1;
  static constexpr int kZskip = 5;
  static constexpr int kZfin = 8;
  static constexpr int kZrpos = 9;

  // Feeds the receiver's bytes in order, as they come.
  void Feed(std::string_view bytes);

  // The receiver asked for a file's data and then, with no skip since,
  // said it was ready for the next one: it has the whole file.
  bool TookAFile() const { return took_; }
  int Headers() const { return headers_; }  // good headers seen
  // The receiver answered the sender's ZFIN: the session is over but for
  // the sender's "OO".
  bool Finished() const { return finished_; }

 private:
  enum class State { kScan, kPad, kZdle, kHex, kBinary };
  void Header(int type);
  void Byte(unsigned char c);

  State state_ = State::kScan;
  bool escaped_ = false;  // a ZDLE came inside a binary header
  size_t want_ = 0;       // bytes of the header still to come
  std::string body_;      // hex digits, or the unescaped binary bytes
  bool crc32_ = false;
  bool asked_ = false;  // ZRPOS since the last ZRINIT or ZSKIP
  bool took_ = false;
  bool finished_ = false;
  int headers_ = 0;
};

uint16_t Crc16(std::string_view bytes);  // XMODEM's: polynomial 0x1021, from 0
uint32_t Crc32(std::string_view bytes);  // the IEEE one ZMODEM's 'C' headers use

}  // namespace hatchwork::dsz
