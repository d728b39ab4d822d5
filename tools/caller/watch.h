// The caller's side of the line, without the operating system: what the
// terminal shows for the door's bytes, what the keys become for the door,
// and the signs in the door's output that a file transfer is starting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace caller {

// The start of a ZMODEM session as sz sends it: "**", ZDLE, then the hex
// header type "B" and the frame type 00 (ZRQINIT).
inline constexpr std::string_view kZmodemStart =
    "**\x18"
    "B00";

// Finds a fixed pattern in a stream that arrives in pieces of any size.
class PatternWatch {
 public:
  explicit PatternWatch(std::string_view pattern);
  // True when this byte completes the pattern.
  bool Feed(char b);
  void Reset() { matched_ = 0; }

 private:
  std::string pattern_;
  std::vector<std::size_t> fallback_;
  std::size_t matched_ = 0;
};

// Follows the door's own dialogue on the text the caller sees: the protocol
// the caller picked, the name of the form announced, and the line that comes
// right before the driver starts.
class DialogueWatch {
 public:
  DialogueWatch();
  // One visible character of the door's output (escape sequences removed).
  // True when it completes "Here it comes. Catch it!".
  bool Text(char c);
  // One byte the caller sends to the door.
  void Key(char c);
  // Upper-case protocol letter last chosen at the protocol menu (X, C, Y,
  // Z or M), or 0 before any choice.
  char protocol() const { return protocol_; }
  // The form's name as the door announced it, or empty.
  const std::string& formName() const { return formName_; }

 private:
  PatternWatch menu_;
  PatternWatch catchIt_;
  PatternWatch called_;
  bool menuShown_ = false;
  bool capturing_ = false;
  std::string capture_;
  char protocol_ = 0;
  std::string formName_;
};

// Turns the door's bytes into what the person's terminal shows. A CP437
// caller's program shows each byte as its CP437 glyph; for a UTF-8 caller
// the door speaks UTF-8 itself (HATCHWORK_CHARSET=utf8) and the bytes go
// to the terminal as they are.
class DoorOutput {
 public:
  explicit DoorOutput(bool utf8 = false) : utf8_(utf8) {}
  struct Result {
    std::string display;         // UTF-8 and escape sequences for the terminal
    bool transferAhead = false;  // "Catch it!" went by
    bool zmodemStart = false;    // the sz init came; later bytes were not taken
  };
  // Takes bytes until the end or the ZMODEM start, whichever comes first.
  Result Take(std::string_view bytes);
  DialogueWatch& dialogue() { return dialogue_; }
  // After a transfer: forget a half-seen sequence.
  void Reset();

 private:
  enum class Esc { kNone, kStart, kCsi };
  bool utf8_;
  Esc esc_ = Esc::kNone;
  PatternWatch zmodem_{kZmodemStart};
  std::string held_;  // bytes that may be the start of the ZMODEM init
  DialogueWatch dialogue_;
  void Show(unsigned char b, Result& r);
};

// The line while a receiver has it. The door goes on writing as soon as
// its driver ends, often before the receiver has exited: that output must
// reach the screen, and nothing the receiver sends after the session may
// reach the door (a stray CR would answer the door's next question).
class TransferRelay {
 public:
  explicit TransferRelay(bool zmodem) : zmodem_(zmodem) {}
  // Bytes from the line: returns the part for the receiver.
  std::string FromLine(std::string_view bytes);
  // Bytes from the receiver: returns the part for the line.
  std::string FromReceiver(std::string_view bytes);
  // Once the receiver has ended: the door's output for the screen.
  std::string Leftover() const;
  bool ended() const { return ended_; }

 private:
  bool zmodem_;
  bool finSent_ = false;  // the receiver's ZFIN has gone to the sender
  bool ended_ = false;    // the session is over: the line is the door's again
  int overAndOut_ = 0;    // the sender's closing "O"s seen
  PatternWatch fin_{
      "**\x18"
      "B08"};
  std::string sinceReply_;  // line bytes after the receiver's last reply
  std::string afterEnd_;
};

// Turns the person's key bytes (UTF-8) into the bytes a PC terminal program
// sends: Backspace as 8, characters of code page 437 as their byte, others
// dropped. For a UTF-8 caller the characters go as typed (the door
// decodes them). Ctrl-] hangs up.
class KeysToDoor {
 public:
  explicit KeysToDoor(bool utf8 = false) : utf8_(utf8) {}
  static constexpr char kHangUpKey = 0x1D;
  struct Result {
    std::string toDoor;
    bool hangUp = false;
  };
  Result Take(std::string_view bytes);

 private:
  bool utf8_;
  char32_t code_ = 0;
  int pending_ = 0;
};

}  // namespace caller
