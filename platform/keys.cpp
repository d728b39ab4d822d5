#include "platform/keys.h"

#include <algorithm>
#include <cstdio>

namespace hatchwork::platform {
namespace {

constexpr uint8_t kEsc = 27;

const char* const kCodeNames[] = {"",     "",     "Enter", "Backspace", "Tab", "Esc",    "Up",
                                  "Down", "Left", "Right", "Home",      "End", "Insert", "Delete",
                                  "PgUp", "PgDn", "F1",    "F2",        "F3",  "F4",     "F5",
                                  "F6",   "F7",   "F8",    "F9",        "F10", "F11",    "F12"};

// The key of a VT220-style "CSI n ~" number; nothing for numbers no key sends.
std::optional<Key> TildeKey(int n) {
  switch (n) {
    case 1:
    case 7: return Key::Of(KeyCode::kHome);  // 7: rxvt
    case 2: return Key::Of(KeyCode::kInsert);
    case 3: return Key::Of(KeyCode::kDelete);
    case 4:
    case 8: return Key::Of(KeyCode::kEnd);  // 8: rxvt
    case 5: return Key::Of(KeyCode::kPageUp);
    case 6: return Key::Of(KeyCode::kPageDown);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return Key::Function(n - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return Key::Function(n - 11);
    case 23:
    case 24: return Key::Function(n - 12);
    // rxvt and the VT220 call these F13 to F20: Shift with F3 to F10.
    case 25:
    case 26: return Key::Function(n - 22, keymod::kShift);
    case 28:
    case 29: return Key::Function(n - 23, keymod::kShift);
    case 31:
    case 32:
    case 33:
    case 34: return Key::Function(n - 24, keymod::kShift);
    default: return std::nullopt;
  }
}

std::optional<KeyCode> ArrowOrEdge(uint8_t final) {
  switch (final) {
    case 'A': return KeyCode::kUp;
    case 'B': return KeyCode::kDown;
    case 'C': return KeyCode::kRight;
    case 'D': return KeyCode::kLeft;
    case 'H': return KeyCode::kHome;
    case 'F': return KeyCode::kEnd;
    default: return std::nullopt;
  }
}

}  // namespace

namespace {

// The PC keyboard's codes, for the sysop's console and doorway mode.

// PC scan codes with Alt: the letter rows and the digit row.
std::optional<char> AltLetter(uint8_t scanCode) {
  static constexpr std::string_view kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr uint8_t kFirst[] = {16, 30, 44};
  for (int r = 0; r < 3; ++r) {
    if (scanCode >= kFirst[r] && scanCode < kFirst[r] + kRows[r].size())
      return kRows[r][scanCode - kFirst[r]];
  }
  static constexpr std::string_view kDigits = "1234567890-=";
  if (scanCode >= 120 && scanCode < 120 + kDigits.size()) return kDigits[scanCode - 120];
  return std::nullopt;
}

std::optional<Key> ExtendedKeyOf(uint8_t s) {
  using K = KeyCode;
  switch (s) {
    case scan::kHome: return Key::Of(K::kHome);
    case scan::kUp: return Key::Of(K::kUp);
    case scan::kPgUp: return Key::Of(K::kPageUp);
    case scan::kLeft: return Key::Of(K::kLeft);
    case scan::kRight: return Key::Of(K::kRight);
    case scan::kEnd: return Key::Of(K::kEnd);
    case scan::kDown: return Key::Of(K::kDown);
    case scan::kPgDn: return Key::Of(K::kPageDown);
    case scan::kIns: return Key::Of(K::kInsert);
    case scan::kDel: return Key::Of(K::kDelete);
    case 15: return Key::Of(K::kTab, keymod::kShift);
    case 115: return Key::Of(K::kLeft, keymod::kCtrl);
    case 116: return Key::Of(K::kRight, keymod::kCtrl);
    case 117: return Key::Of(K::kEnd, keymod::kCtrl);
    case 118: return Key::Of(K::kPageDown, keymod::kCtrl);
    case 119: return Key::Of(K::kHome, keymod::kCtrl);
    case 132: return Key::Of(K::kPageUp, keymod::kCtrl);
    case 141: return Key::Of(K::kUp, keymod::kCtrl);
    case 145: return Key::Of(K::kDown, keymod::kCtrl);
    case 146: return Key::Of(K::kInsert, keymod::kCtrl);
    case 147: return Key::Of(K::kDelete, keymod::kCtrl);
    default: break;
  }
  // F1..F10 and their Shift, Ctrl and Alt blocks; F11 and F12 apart.
  if (s >= scan::kF1 && s <= scan::kF10) return Key::Function(s - scan::kF1 + 1);
  if (s >= 84 && s <= 93) return Key::Function(s - 84 + 1, keymod::kShift);
  if (s >= 94 && s <= 103) return Key::Function(s - 94 + 1, keymod::kCtrl);
  if (s >= 104 && s <= 113) return Key::Function(s - 104 + 1, keymod::kAlt);
  if (s >= 133 && s <= 140) {
    static constexpr uint8_t kMods[] = {0, keymod::kShift, keymod::kCtrl, keymod::kAlt};
    return Key::Function(11 + (s - 133) % 2, kMods[(s - 133) / 2]);
  }
  if (auto letter = AltLetter(s)) return Key::Char(static_cast<uint8_t>(*letter), keymod::kAlt);
  return std::nullopt;
}

}  // namespace

std::string KeyName(const Key& key) {
  std::string name;
  if (key.mods & keymod::kCtrl) name += "Ctrl+";
  if (key.mods & keymod::kAlt) name += "Alt+";
  if (key.mods & keymod::kShift) name += "Shift+";
  switch (key.code) {
    case KeyCode::kChar:
      if (key.ch >= 32 && key.ch < 127) {
        name += static_cast<char>(key.ch);
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", key.ch);
        name += hex;
      }
      break;
    case KeyCode::kControl:
      name += '^';
      name += static_cast<char>(key.ch < 32 ? key.ch + 64 : '?');
      break;
    default: name += kCodeNames[static_cast<int>(key.code)]; break;
  }
  return name;
}

void KeyDecoder::Feed(std::string_view bytes, double now) {
  if (bytes.empty()) return;
  Expire(now);
  for (char c : bytes) Byte(static_cast<uint8_t>(c));
  lastByte_ = now;
}

std::optional<Key> KeyDecoder::Next(double now) {
  Expire(now);
  if (ready_.empty()) return std::nullopt;
  Key k = ready_.front();
  ready_.pop_front();
  return k;
}

std::optional<double> KeyDecoder::Deadline() const {
  if (state_ == State::kGround) return std::nullopt;
  return lastByte_ + escapeTimeout_;
}

void KeyDecoder::Clear() {
  state_ = State::kGround;
  afterCr_ = false;
  alt_ = false;
  ready_.clear();
}

void KeyDecoder::Emit(Key key) { ready_.push_back(key); }

// The bytes held since an ESC had no follower in time.
void KeyDecoder::Expire(double now) {
  if (state_ == State::kGround || now < lastByte_ + escapeTimeout_) return;
  switch (state_) {
    case State::kEscape:
      if (alt_) Emit(Key::Of(KeyCode::kEscape));
      Emit(Key::Of(KeyCode::kEscape));
      break;
    case State::kCsi:
    case State::kSs3:
      // Only ESC [ or ESC O, typed by hand: Alt with the bracket or letter.
      if (alt_ && !collected_) Emit(Key::Of(KeyCode::kEscape));
      if (!collected_) Emit(Key::Char(state_ == State::kCsi ? '[' : 'O', keymod::kAlt));
      break;
    default: break;
  }
  state_ = State::kGround;
  alt_ = false;
}

void KeyDecoder::StartSequence(State state) {
  state_ = state;
  collected_ = false;
  oddSequence_ = false;
  params_.fill(0);
  paramCount_ = 0;
}

void KeyDecoder::Byte(uint8_t b) {
  const bool control = b < 32 || b == 127;
  switch (state_) {
    case State::kGround: Ground(b); return;
    case State::kDoorway:
      state_ = State::kGround;
      if (auto k = ExtendedKeyOf(b)) Emit(*k);
      return;
    case State::kEscape:
      if (b == kEsc) {
        // ESC ESC: Alt with what follows (rxvt), or the first ESC alone.
        if (alt_) Emit(Key::Of(KeyCode::kEscape));
        alt_ = true;
        return;
      }
      if (b == '[') return StartSequence(State::kCsi);
      if (b == 'O') return StartSequence(State::kSs3);
      if (alt_) Emit(Key::Of(KeyCode::kEscape));
      alt_ = false;
      state_ = State::kGround;
      if (control) {
        Emit(Key::Of(KeyCode::kEscape));
        Ground(b);
      } else {
        Emit(Key::Char(b, keymod::kAlt));
      }
      return;
    case State::kCsi:
    case State::kSs3:
    case State::kLinuxFunction:
      if (control) {
        // A sequence cut short: what came of it is dropped, the byte counts.
        state_ = State::kGround;
        alt_ = false;
        if (b == kEsc) {
          state_ = State::kEscape;
          return;
        }
        Ground(b);
        return;
      }
      if (state_ == State::kLinuxFunction) {
        state_ = State::kGround;
        if (b >= 'A' && b <= 'E') Emit(Key::Function(b - 'A' + 1, ModifiersOf(0, alt_)));
        alt_ = false;
        return;
      }
      if (state_ == State::kCsi && b == '[' && !collected_) {
        state_ = State::kLinuxFunction;  // the Linux console's F1..F5: ESC [ [ A..E
        return;
      }
      // rxvt ends a modified key with '$', in the intermediate range.
      if (b == '$' && state_ == State::kCsi && paramCount_ > 0 && !oddSequence_) return FinishCsi(b);
      if (b >= 0x40 && b <= 0x7E) return state_ == State::kCsi ? FinishCsi(b) : FinishSs3(b);
      Parameter(b);
      return;
  }
}

void KeyDecoder::Ground(uint8_t b) {
  const bool afterCr = afterCr_;
  afterCr_ = false;
  switch (b) {
    case '\r':
      afterCr_ = true;
      Emit(Key::Of(KeyCode::kEnter));
      return;
    case '\n':
      if (!afterCr) Emit(Key::Of(KeyCode::kEnter));
      return;
    case 0:
      // Padding, and the NUL of telnet's CR NUL; in doorway mode the
      // start of a PC key.
      if (doorway_) state_ = State::kDoorway;
      return;
    case 8:
    case 127: Emit(Key::Of(KeyCode::kBackspace)); return;
    case '\t': Emit(Key::Of(KeyCode::kTab)); return;
    case kEsc:
      state_ = State::kEscape;
      alt_ = false;
      return;
    default:
      if (b < 32) {
        Emit(Key{KeyCode::kControl, b, 0});
      } else {
        Emit(Key::Char(b));
      }
      return;
  }
}

void KeyDecoder::Parameter(uint8_t b) {
  collected_ = true;
  if (b >= '0' && b <= '9') {
    if (paramCount_ == 0) paramCount_ = 1;
    if (paramCount_ <= kMaxParameters) {
      int& p = params_[paramCount_ - 1];
      p = std::min(p * 10 + (b - '0'), 9999);
    }
    return;
  }
  if (b == ';') {
    if (paramCount_ == 0) paramCount_ = 1;
    if (paramCount_ <= kMaxParameters) ++paramCount_;
    if (paramCount_ > kMaxParameters) oddSequence_ = true;
    return;
  }
  // A private marker (?, <, =, >) or an intermediate byte: a terminal's
  // report or a sequence no key sends.
  oddSequence_ = true;
}

uint8_t KeyDecoder::ModifiersOf(int parameter, bool alt) {
  uint8_t mods = alt ? keymod::kAlt : 0;
  if (parameter >= 2) {
    const int bits = parameter - 1;
    if (bits & 1) mods |= keymod::kShift;
    if (bits & (2 | 8)) mods |= keymod::kAlt;  // Meta counts as Alt
    if (bits & 4) mods |= keymod::kCtrl;
  }
  return mods;
}

void KeyDecoder::FinishCsi(uint8_t final) {
  state_ = State::kGround;
  const bool alt = alt_;
  alt_ = false;
  // A private marker, an intermediate or more parameters than a key's
  // "n;m": a terminal's report or a sequence no key sends.
  if (oddSequence_ || paramCount_ > 2) return;
  const int first = params_[0];
  const int second = paramCount_ == 2 ? params_[1] : 0;
  const bool bare = paramCount_ == 0;
  const uint8_t mods = ModifiersOf(second, alt);
  const uint8_t altOnly = alt ? keymod::kAlt : 0;
  static constexpr KeyCode kArrows[] = {KeyCode::kUp, KeyCode::kDown, KeyCode::kRight, KeyCode::kLeft};

  if (auto code = ArrowOrEdge(final)) {
    // CSI A and CSI 1;5A; a bare count is no key's form.
    if (bare || (paramCount_ == 2 && first <= 1)) Emit(Key::Of(*code, mods));
    return;
  }
  switch (final) {
    case '~':
    case '$':
    case '^':
    case '@': {
      if (bare) {
        if (final == '@') Emit(Key::Of(KeyCode::kInsert, altOnly));  // SyncTERM, ANSI-BBS
        return;
      }
      std::optional<Key> k = TildeKey(first);
      if (!k) return;
      // xterm gives the modifiers as a second number, rxvt as the last byte.
      if (final == '~') k->mods |= mods;
      if (final == '$') k->mods |= altOnly | keymod::kShift;
      if (final == '^') k->mods |= altOnly | keymod::kCtrl;
      if (final == '@') k->mods |= altOnly | keymod::kCtrl | keymod::kShift;
      Emit(*k);
      return;
    }
    // SyncTERM and other BBS terminals.
    case 'K':
      if (bare) Emit(Key::Of(KeyCode::kEnd, altOnly));
      return;
    case 'V':
      if (bare) Emit(Key::Of(KeyCode::kPageUp, altOnly));
      return;
    case 'U':
      if (bare) Emit(Key::Of(KeyCode::kPageDown, altOnly));
      return;
    case 'Z':
      if (bare) Emit(Key::Of(KeyCode::kTab, static_cast<uint8_t>(altOnly | keymod::kShift)));
      return;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      // xterm's modified F1..F4, CSI 1;mP. Unmodified it would be a cursor
      // report ("CSI 1;1R"), which is no key.
      if (paramCount_ == 2 && first == 1 && second >= 2) {
        Key k = Key::Function(final - 'P' + 1);
        k.mods = mods;
        Emit(k);
      }
      return;
    case 'a':
    case 'b':
    case 'c':
    case 'd':
      // rxvt's Shift with an arrow.
      if (bare) Emit(Key::Of(kArrows[final - 'a'], static_cast<uint8_t>(altOnly | keymod::kShift)));
      return;
    default: return;
  }
}

void KeyDecoder::FinishSs3(uint8_t final) {
  state_ = State::kGround;
  const bool odd = oddSequence_ || paramCount_ > 2;
  // Old xterms put the modifier alone: ESC O 5 A; newer ones ESC O 1;5 A.
  const int mod = paramCount_ == 2 ? params_[1] : params_[0];
  const uint8_t mods = ModifiersOf(mod, alt_);
  alt_ = false;
  if (odd) return;
  if (auto code = ArrowOrEdge(final)) return Emit(Key::Of(*code, mods));
  switch (final) {
    case 'P':
    case 'Q':
    case 'R':
    case 'S': Emit(Key::Function(final - 'P' + 1, mods)); return;
    case 't': Emit(Key::Function(5, mods)); return;          // SyncTERM's F5
    case 'M': Emit(Key::Of(KeyCode::kEnter, mods)); return;  // the keypad's Enter
    case 'a':
    case 'b':
    case 'c':
    case 'd': {
      // rxvt's Ctrl with an arrow.
      static constexpr KeyCode kArrows[] = {KeyCode::kUp, KeyCode::kDown, KeyCode::kRight, KeyCode::kLeft};
      Emit(Key::Of(kArrows[final - 'a'], static_cast<uint8_t>(mods | keymod::kCtrl)));
      return;
    }
    default: return;
  }
}

// ----------------------------------------------------------- the console

std::optional<Key> KeyFromConsole(const KeyPress& press) {
  if (press.code.size() == 2 && press.code[0] == '\0')
    return ExtendedKeyOf(static_cast<uint8_t>(press.code[1]));
  if (press.code.size() != 1) return std::nullopt;
  const auto b = static_cast<uint8_t>(press.code[0]);
  switch (b) {
    case 0: return std::nullopt;
    case '\r': return Key::Of(KeyCode::kEnter);
    case 8:
    case 127: return Key::Of(KeyCode::kBackspace);
    case '\t': return Key::Of(KeyCode::kTab);
    case kEsc: return Key::Of(KeyCode::kEscape);
    default: return b < 32 ? Key{KeyCode::kControl, b, 0} : Key::Char(b);
  }
}

}  // namespace hatchwork::platform
