// Keys as a door reads them, one type for both sides: the caller's bytes
// (ANSI/VT, xterm, rxvt, Linux console and BBS terminal sequences) and the
// sysop's PC key codes. Pure: the decoder is told the time and never waits.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace hatchwork::platform {

enum class KeyCode : uint8_t {
  kChar,     // a printable CP437 character (32..255 but 127), in Key::ch
  kControl,  // any other control character (Ctrl+letter), its byte in Key::ch
  kEnter,
  kBackspace,
  kTab,
  kEscape,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kInsert,
  kDelete,
  kPageUp,
  kPageDown,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
};

// Modifier bits of a key.
namespace keymod {
inline constexpr uint8_t kShift = 1, kAlt = 2, kCtrl = 4;
}  // namespace keymod

struct Key {
  KeyCode code = KeyCode::kChar;
  uint8_t ch = 0;    // kChar and kControl only; 0 for the others
  uint8_t mods = 0;  // keymod bits

  static constexpr Key Char(uint8_t c, uint8_t mods = 0) { return Key{KeyCode::kChar, c, mods}; }
  // Ctrl with a letter: Control('X') is byte 24.
  static constexpr Key Control(char letter) {
    return Key{KeyCode::kControl, static_cast<uint8_t>(letter & 0x1F), 0};
  }
  static constexpr Key Of(KeyCode code, uint8_t mods = 0) { return Key{code, 0, mods}; }
  // F1..F12 by number.
  static constexpr Key Function(int n, uint8_t mods = 0) {
    return Key{static_cast<KeyCode>(static_cast<int>(KeyCode::kF1) + n - 1), 0, mods};
  }
  bool IsChar(char c) const { return code == KeyCode::kChar && ch == static_cast<uint8_t>(c); }
  friend bool operator==(const Key&, const Key&) = default;
};

// A readable name for logs and test output: "Up", "Shift+F3", "a", "Alt+x",
// "^X" (a control character), "Enter", "0xE1" for a character above 127.
std::string KeyName(const Key& key);

// Turns the caller's bytes into keys. An ESC is held until the next byte
// says what it starts; with nothing after it for the escape timeout it is
// the Esc key, and a letter that comes later is a key of its own. ESC and a
// printable character together are Alt with it. A sequence may arrive in
// any number of pieces; one that is not known is consumed whole, and one
// cut short by a control character or by the timeout is dropped.
class KeyDecoder {
 public:
  static constexpr double kDefaultEscapeTimeout = 0.5;

  explicit KeyDecoder(double escapeTimeout = kDefaultEscapeTimeout) : escapeTimeout_(escapeTimeout) {}

  // Bytes that arrived at `now` (seconds on a clock that never jumps).
  void Feed(std::string_view bytes, double now);
  // The next decoded key at `now`, deciding a held ESC whose time is up.
  std::optional<Key> Next(double now);
  // When a held ESC or unfinished sequence is decided; nothing when no
  // byte is held. A reader waits for input until then.
  std::optional<double> Deadline() const;
  // Drops held bytes and decoded keys (the caller's typing ahead).
  void Clear();
  // Doorway mode, which a door asks of the caller's terminal with
  // ESC "[=255h" (SyncTERM, NetRunner): a NUL and a PC scan code are the
  // key the PC keyboard gives for that code, as from the sysop's console.
  void SetDoorwayMode(bool on) { doorway_ = on; }

 private:
  enum class State : uint8_t { kGround, kEscape, kCsi, kSs3, kLinuxFunction, kDoorway };
  static constexpr size_t kMaxParameters = 4;

  void Expire(double now);
  void Byte(uint8_t b);
  void Ground(uint8_t b);
  void StartSequence(State state);
  void Parameter(uint8_t b);
  void FinishCsi(uint8_t final);
  void FinishSs3(uint8_t final);
  void Emit(Key key);
  // The modifiers of a CSI 1;m form (m - 1 as xterm sends it), with Alt
  // from an ESC before the sequence.
  static uint8_t ModifiersOf(int parameter, bool alt);

  double escapeTimeout_;
  State state_ = State::kGround;
  double lastByte_ = 0;
  bool afterCr_ = false;  // an LF or NUL next is the same Enter
  bool alt_ = false;      // ESC ESC: the sequence after it has Alt
  bool doorway_ = false;
  bool collected_ = false;    // a byte after ESC [ or ESC O
  bool oddSequence_ = false;  // private marker or intermediate: never a key
  std::array<int, kMaxParameters> params_{};
  size_t paramCount_ = 0;
  std::deque<Key> ready_;
};

// The sysop's key as the console reports it (a PC character, or 0 and a
// scan code) as a key of the same type; nothing for a code a PC key never
// gives.
std::optional<Key> KeyFromConsole(const KeyPress& press);

}  // namespace hatchwork::platform
