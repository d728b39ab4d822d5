/*
 * Turns a byte stream with ANSI escape sequences into calls on a screen surface. Feed runs the
 * bytes through a state machine whose state outlives the call, so a sequence may be split between
 * writes; plain bytes become glyphs and cursor controls, and finished sequences go to Escape or
 * Csi. These share the cursor, the scroll region, the colours and one saved position. Colours are
 * kept as PC numbers and packed into an attribute when something is drawn. AnsiScreen ties this to
 * a ScreenModel: Write takes the model's window and cursor in, feeds the bytes, then hands cursor
 * and colour back.
 */
#include "platform/ansi.h"

#include <algorithm>
#include <cstdlib>

namespace hatchwork::platform {
namespace {

constexpr uint8_t kEsc = 27;

// ANSI colour order (red before blue) to the PC's, and back: the table is
// its own inverse.
constexpr int kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The nearest of the 16 PC colours to an RGB colour: each channel on from
// half way, bright when one channel is near full.
int NearestPc(int r, int g, int b) {
  const int maxChannel = std::max({r, g, b});
  // Has to come before the hue test: there, near-equal channels all pass half, and a dark grey of
  // 50 would come out as 7 instead of 8.
  if (std::abs(r - g) < 40 && std::abs(g - b) < 40 && std::abs(r - b) < 40) {
    // Greys: black, dark grey, light grey, white.
    if (maxChannel < 48) return 0;
    if (maxChannel < 128) return 8;
    if (maxChannel < 224) return 7;
    return 15;
  }
  // Half of the strongest channel, not of 255, so dark colours keep their hue. (255, 135, 0) has
  // half 127: red and green pass, ansi is 3, and 6 + 8 gives 14.
  const int half = maxChannel / 2;
  const int ansi = (r > half ? 1 : 0) | (g > half ? 2 : 0) | (b > half ? 4 : 0);
  return kPcColour[ansi] + (maxChannel >= 192 ? 8 : 0);
}

// A colour of the 256-colour palette as a PC colour.
int PaletteColour(int n) {
  if (n < 8) return kPcColour[n];
  if (n < 16) return kPcColour[n - 8] + 8;
  if (n < 232) {
    static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    // 16..231 is a 6x6x6 cube with red as the slowest digit: n = 208 gives i = 192, so levels 5, 2
    // and 0.
    const int i = n - 16;
    return NearestPc(kLevels[i / 36], kLevels[(i / 6) % 6], kLevels[i % 6]);
  }
  // The last 24 entries are a grey ramp, from 8 at n = 232 to 238 at n = 255.
  const int grey = 8 + (n - 232) * 10;
  return NearestPc(grey, grey, grey);
}

}  // namespace

uint8_t AnsiColours::Attribute() const {
  int f = fg + (bold || brightFg ? 8 : 0);
  int b = bg + (brightBg ? 8 : 0);
  if (reverse) {
    // A bright background survives the swap as a bright foreground, but the old foreground is cut
    // to 0..7: bold 7 on 1, which is 15 on 1, becomes 1 on 7.
    const int shown = b;
    b = f & 7;
    f = shown;
  }
  return AttributeOf(f + (blink ? 16 : 0), b);
}

std::string AnsiColours::Sgr() const {
  // The leading 0 clears whatever was set before, so flags that are off need no code. fg 6 with
  // brightFg adds ;93, as kPcColour[6] is 3.
  std::string s = "\x1b[0";
  if (bold) s += ";1";
  if (blink) s += ";5";
  if (reverse) s += ";7";
  s += brightFg ? ";9" : ";3";
  s += static_cast<char>('0' + kPcColour[fg & 7]);
  s += brightBg ? ";10" : ";4";
  s += static_cast<char>('0' + kPcColour[bg & 7]);
  s += 'm';
  return s;
}

// Sizes below 1 become 1, so the clamps have a valid range. bottom_ may read rows_ because rows_
// is declared before it.
AnsiInterpreter::AnsiInterpreter(int rows, int columns)
    : rows_(std::max(1, rows)), columns_(std::max(1, columns)), bottom_(rows_) {}

void AnsiInterpreter::SetRegion(int top, int bottom) {
  // top_ is settled first and bottom_ clamped against it, so the region keeps at least one row
  // even when bottom < top.
  top_ = std::clamp(top, 1, rows_);
  bottom_ = std::clamp(bottom, top_, rows_);
  row_ = std::clamp(row_, top_, bottom_);
}

void AnsiInterpreter::MoveTo(int row, int col) {
  row_ = std::clamp(row, top_, bottom_);
  col_ = std::clamp(col, 1, columns_);
  pendingWrap_ = false;
}

// A missing parameter and an explicit 0 count the same: ESC [ A and ESC [ 0 A both yield the
// fallback.
int AnsiInterpreter::Param(size_t i, int fallback) const {
  return i < paramCount_ && params_[i] != 0 ? params_[i] : fallback;
}

void AnsiInterpreter::Feed(std::string_view bytes, AnsiSurface& s) {
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    switch (state_) {
      case State::kGround: Ground(b, s); break;
      case State::kEscape:
        // The bracket and the string openers also lie in 0x30..0x7E, so they are tested before the
        // range of final bytes.
        if (b == '[') {
          state_ = State::kCsi;
          // Digits accumulate in place, so values left from the last sequence would run into the
          // new ones.
          params_.fill(0);
          paramCount_ = 0;
          privateMarker_ = 0;
          intermediate_ = false;
        } else if (b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_') {
          state_ = State::kString;  // OSC, DCS and the like: text for no one
        } else if (b >= 0x20 && b <= 0x2F) {
          state_ = State::kEscapeIntermediate;  // ESC ( B and other designations
        } else if (b >= 0x30 && b <= 0x7E) {
          state_ = State::kGround;
          Escape(b, s);
        } else {
          // The state is set before Ground runs, because Ground may change it: in ESC ESC [ the
          // second ESC opens a new sequence.
          state_ = State::kGround;  // cut short: the byte stands for itself
          Ground(b, s);
        }
        break;
      case State::kEscapeIntermediate:
        if (b >= 0x30 && b <= 0x7E) {
          state_ = State::kGround;
        } else if (b < 0x20 || b > 0x7E) {
          state_ = State::kGround;
          Ground(b, s);
        }
        break;
      case State::kCsi:
        if (b >= '0' && b <= '9') {
          if (paramCount_ == 0) paramCount_ = 1;
          int& p = params_[paramCount_ - 1];
          // Capping at every digit keeps the next p * 10 well inside int, and later sums with row_
          // or col_ too.
          p = std::min(p * 10 + (b - '0'), kMaxParameter);
        } else if (b == ';' || b == ':') {
          // A separator with nothing before it still opens the first parameter: ESC [ ; 5 H gives
          // 0 and 5, which is row 1, column 5.
          if (paramCount_ == 0) paramCount_ = 1;
          if (paramCount_ < kMaxParameters) {
            ++paramCount_;
          } else {
            intermediate_ = true;  // more than any sequence needs: ignored whole
          }
        } else if (b >= '<' && b <= '?') {
          // A marker counts only ahead of the parameters, as in ESC [ ? 25 l; elsewhere it makes
          // the whole sequence ignored.
          if (paramCount_ == 0 && privateMarker_ == 0) {
            privateMarker_ = b;
          } else {
            intermediate_ = true;
          }
        } else if (b >= 0x20 && b <= 0x2F) {
          intermediate_ = true;
        } else if (b >= 0x40 && b <= 0x7E) {
          state_ = State::kGround;
          if (!intermediate_) Csi(b, s);
        } else if (b == kEsc) {
          state_ = State::kEscape;
        } else if (b == 0x18 || b == 0x1A || b > 0x7E) {
          // 0x18, 0x1A and 0x7F vanish with the sequence; a byte from 0x80 up is still drawn.
          state_ = State::kGround;  // cancelled
          if (b > 0x7F) Ground(b, s);
        } else if (b == 7 || b == 8 || b == 9 || b == 10 || b == 13) {
          Ground(b, s);  // controls inside a sequence still act
        }
        break;
      case State::kString:
        // Nothing of the string is stored, so its length costs no memory. BEL ends it, or ESC
        // followed by a backslash.
        if (b == 7) state_ = State::kGround;
        if (b == kEsc) state_ = State::kStringEscape;
        break;
      case State::kStringEscape: state_ = b == '\\' ? State::kGround : State::kString; break;
    }
  }
}

void AnsiInterpreter::Ground(uint8_t b, AnsiSurface& s) {
  switch (b) {
    case 0: return;
    case 7: s.Beep(); return;
    case 8:
      col_ = std::max(1, col_ - 1);
      pendingWrap_ = false;
      return;
    case 9:
      // Stops are at 9, 17, 25 and so on: columns 1 to 8 go to 9. With 80 columns, 73 and up stop
      // at 80. No cells are blanked.
      col_ = std::min(columns_, ((col_ - 1) / 8 + 1) * 8 + 1);
      pendingWrap_ = false;
      return;
    case 10:
      pendingWrap_ = false;
      LineFeed(s);
      return;
    case 12: ClearRegion(s); return;
    case 13:
      col_ = 1;
      pendingWrap_ = false;
      return;
    case kEsc: state_ = State::kEscape; return;
    default: Glyph(b, s); return;  // the PC shows every other byte as a CP437 glyph
  }
}

// The wrap is delayed until another glyph comes, so a full row followed by CR LF takes one row,
// not two, and filling the region's last cell does not scroll it.
void AnsiInterpreter::Glyph(uint8_t b, AnsiSurface& s) {
  if (pendingWrap_) {
    pendingWrap_ = false;
    col_ = 1;
    LineFeed(s);
  }
  s.Put(row_, col_, b, colours_.Attribute());
  if (col_ == columns_) {
    pendingWrap_ = true;  // the next glyph, not this one, moves to the next row
  } else {
    ++col_;
  }
}

// Keeps the column; at the region's bottom the text moves and the cursor stays.
void AnsiInterpreter::LineFeed(AnsiSurface& s) {
  if (row_ == bottom_) {
    s.ScrollUp(top_, bottom_, 1, colours_.Attribute());
  } else {
    ++row_;
  }
}

void AnsiInterpreter::ClearRegion(AnsiSurface& s) {
  s.Clear(top_, bottom_, columns_, colours_.Attribute());
  row_ = top_;
  col_ = 1;
  pendingWrap_ = false;
}

void AnsiInterpreter::Reset(AnsiSurface& s) {
  // Colours go first, because ClearRegion blanks in the current attribute.
  colours_ = AnsiColours{};
  saved_ = Saved{top_, 1, colours_};
  ClearRegion(s);
  s.ShowCursor(true);
}

void AnsiInterpreter::Escape(uint8_t final, AnsiSurface& s) {
  switch (final) {
    case '7': saved_ = Saved{row_, col_, colours_}; return;
    case '8':
      // MoveTo holds the saved position to the present region, which may have changed since the
      // save.
      MoveTo(saved_.row, saved_.col);
      colours_ = saved_.colours;
      return;
    case 'c': Reset(s); return;
    case 'D':
      pendingWrap_ = false;
      LineFeed(s);
      return;
    case 'E':
      col_ = 1;
      pendingWrap_ = false;
      LineFeed(s);
      return;
    case 'M':
      pendingWrap_ = false;
      // The mirror of LineFeed: at the top row the region scrolls down instead of the cursor
      // moving up.
      if (row_ == top_) {
        s.ScrollDown(top_, bottom_, 1, colours_.Attribute());
      } else {
        --row_;
      }
      return;
    default: return;
  }
}

void AnsiInterpreter::Csi(uint8_t final, AnsiSurface& s) {
  if (privateMarker_ == '?') {
    if ((final == 'h' || final == 'l') && Param(0, 0) == 25) s.ShowCursor(final == 'h');
    return;
  }
  if (privateMarker_ != 0) return;  // SyncTERM's = modes and the like
  // Counts and positions default to 1; J and K ask for their own default of 0 below.
  const int n = Param(0, 1);
  const uint8_t attr = colours_.Attribute();
  const int regionRows = bottom_ - top_ + 1;
  switch (final) {
    case 'A': MoveTo(row_ - n, col_); return;
    case 'B':
    case 'e': MoveTo(row_ + n, col_); return;
    case 'C':
    case 'a': MoveTo(row_, col_ + n); return;
    case 'D': MoveTo(row_, col_ - n); return;
    case 'E': MoveTo(row_ + n, 1); return;
    case 'F': MoveTo(row_ - n, 1); return;
    case 'G':
    case '`': MoveTo(row_, n); return;
    case 'd': MoveTo(n, col_); return;
    case 'H':
    case 'f': MoveTo(Param(0, 1), Param(1, 1)); return;
    case 'J':
      pendingWrap_ = false;
      switch (Param(0, 0)) {
        case 0:
          s.Blank(row_, col_, columns_, attr);
          for (int r = row_ + 1; r <= bottom_; ++r) s.Blank(r, 1, columns_, attr);
          return;
        case 1:
          for (int r = top_; r < row_; ++r) s.Blank(r, 1, columns_, attr);
          s.Blank(row_, 1, col_, attr);
          return;
        case 2: ClearRegion(s); return;  // ANSI.SYS and BBS terminals home the cursor too
        default: return;
      }
    case 'K':
      pendingWrap_ = false;
      switch (Param(0, 0)) {
        case 0: s.Blank(row_, col_, columns_, attr); return;
        case 1: s.Blank(row_, 1, col_, attr); return;
        case 2: s.Blank(row_, 1, columns_, attr); return;
        default: return;
      }
    // Erases in place without moving the cursor: n = 5 at column 78 of 80 blanks 78..80.
    case 'X': s.Blank(row_, col_, std::min(columns_, col_ + std::min(n, columns_) - 1), attr); return;
    case 'L':
      pendingWrap_ = false;
      // Inserting lines scrolls the part from the cursor down: 3 lines at row 5 of a region ending
      // at 25 move rows 5..22 to 8..25. The count is capped at the rows left.
      s.ScrollDown(row_, bottom_, std::min(n, bottom_ - row_ + 1), attr);
      return;
    case 'M':
      pendingWrap_ = false;
      s.ScrollUp(row_, bottom_, std::min(n, bottom_ - row_ + 1), attr);
      return;
    case 'S': s.ScrollUp(top_, bottom_, std::min(n, regionRows), attr); return;
    case 'T': s.ScrollDown(top_, bottom_, std::min(n, regionRows), attr); return;
    case 'm': Sgr(); return;
    // Shares its slot with ESC 7. Colours are stored as well, but u restores the position alone,
    // while ESC 8 brings both back.
    case 's': saved_ = Saved{row_, col_, colours_}; return;
    case 'u': MoveTo(saved_.row, saved_.col); return;
    default: return;  // reports, modes, music: nothing on the screen
  }
}

void AnsiInterpreter::Sgr() {
  if (paramCount_ == 0) {
    colours_ = AnsiColours{};
    return;
  }
  // Codes apply in order, later ones winning: 1;33;44 sets bold, fg 6 and bg 1, shown as 14 on 1.
  for (size_t i = 0; i < paramCount_; ++i) {
    const int p = params_[i];
    if (p >= 30 && p <= 37) {
      colours_.fg = kPcColour[p - 30];
      // Undoes an earlier 90s code but leaves bold, so 1;31 still shows bright.
      colours_.brightFg = false;
    } else if (p >= 40 && p <= 47) {
      colours_.bg = kPcColour[p - 40];
      colours_.brightBg = false;
    } else if (p >= 90 && p <= 97) {
      colours_.fg = kPcColour[p - 90];
      colours_.brightFg = true;
    } else if (p >= 100 && p <= 107) {
      colours_.bg = kPcColour[p - 100];
      colours_.brightBg = true;
    } else if (p == 38 || p == 48) {
      // 38;5;n and 38;2;r;g;b: the nearest PC colour.
      int pc = -1;
      if (i + 2 < paramCount_ && params_[i + 1] == 5) {
        pc = PaletteColour(std::min(params_[i + 2], 255));
        // Steps to the last number used; the loop's own increment passes it.
        i += 2;
      } else if (i + 4 < paramCount_ && params_[i + 1] == 2) {
        pc = NearestPc(std::min(params_[i + 2], 255), std::min(params_[i + 3], 255),
                       std::min(params_[i + 4], 255));
        i += 4;
      } else {
        return;  // a form this does not know: the rest cannot be read
      }
      if (p == 38) {
        colours_.fg = pc & 7;
        colours_.brightFg = pc >= 8;
      } else {
        colours_.bg = pc & 7;
        colours_.brightBg = pc >= 8;
      }
    } else {
      switch (p) {
        case 0: colours_ = AnsiColours{}; break;
        case 1: colours_.bold = true; break;
        case 5:
        case 6: colours_.blink = true; break;
        case 7: colours_.reverse = true; break;
        case 21:
        case 22: colours_.bold = false; break;
        case 25: colours_.blink = false; break;
        case 27: colours_.reverse = false; break;
        case 39:
          colours_.fg = 7;
          colours_.brightFg = false;
          break;
        case 49:
          colours_.bg = 0;
          colours_.brightBg = false;
          break;
        default: break;  // underline, faint and the rest: the PC has no such cell
      }
    }
  }
}

// ---------------------------------------------------------- the screen model

namespace {

class ModelSurface : public AnsiSurface {
 public:
  explicit ModelSurface(ScreenModel& m) : m_(m) {}
  void Put(int row, int col, uint8_t ch, uint8_t attr) override { m_.PutCell(row, col, ch, attr); }
  void Blank(int row, int first, int last, uint8_t attr) override {
    if (first == 1 && last >= ScreenModel::kColumns) return m_.FillRow(row, ' ', attr);
    // Part of a row is changed in a copy and set back in one go; columns count from 1, cells from
    // 0.
    ScreenModel::Row cells = m_.GetRow(row);
    for (int c = first; c <= last; ++c) cells[c - 1] = Cell{' ', attr};
    m_.SetRow(row, cells);
  }
  void ScrollUp(int top, int bottom, int n, uint8_t attr) override {
    // Runs from the top because the source lies below: a row is read before it is overwritten.
    // With n = 2 on rows 1..5, rows 1..3 take 3..5 and the last two are blanked.
    for (int r = top; r <= bottom; ++r) {
      if (r + n <= bottom) {
        m_.SetRow(r, m_.GetRow(r + n));
      } else {
        m_.FillRow(r, ' ', attr);
      }
    }
  }
  void ScrollDown(int top, int bottom, int n, uint8_t attr) override {
    // Runs from the bottom for the same reason; the other way would copy rows already replaced.
    for (int r = bottom; r >= top; --r) {
      if (r - n >= top) {
        m_.SetRow(r, m_.GetRow(r - n));
      } else {
        m_.FillRow(r, ' ', attr);
      }
    }
  }
  void Beep() override { m_.Beep(); }
  void ShowCursor(bool visible) override { m_.SetCursorVisible(visible); }

 private:
  ScreenModel& m_;
};

}  // namespace

void AnsiScreen::Write(std::string_view bytes) {
  // The region comes first, since MoveTo clamps to it.
  interpreter_.SetRegion(model_.WindowTop(), model_.WindowBottom());
  // Something else moved the cursor since: start from where it is now.
  if (model_.CursorRow() != lastRow_ || model_.CursorColumn() != lastCol_)
    interpreter_.MoveTo(model_.CursorRow(), model_.CursorColumn());
  ModelSurface surface(model_);
  interpreter_.Feed(bytes, surface);
  model_.Locate(interpreter_.Row(), interpreter_.Column());
  const uint8_t attr = interpreter_.Colours().Attribute();
  // Splits the attribute: bits 0..3 are the foreground, bit 7 becomes 16, bits 4..6 the
  // background. 0x9E gives 30 and 1.
  model_.SetColor((attr & 15) | ((attr & 128) ? 16 : 0), (attr >> 4) & 7);
  // While the model's cursor still matches these, the next Write skips MoveTo, so a pending wrap
  // carries over between writes.
  lastRow_ = interpreter_.Row();
  lastCol_ = interpreter_.Column();
}

}  // namespace hatchwork::platform
