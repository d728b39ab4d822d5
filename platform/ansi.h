// ANSI (ANSI-BBS, VT100) text into a text screen of CP437 cells: colours,
// cursor moves, erasing, scrolling. The same interpreter draws the sysop's
// window and a model of the caller's screen, so both show the same cells,
// and it counts the rows a file fills. Pure; a hostile stream can neither
// grow its memory nor move the cursor off the screen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen.h"

namespace hatchwork::platform {

// What the interpreter does to a screen; rows and columns are 1-based and
// always on the screen.
class AnsiSurface {
 public:
  virtual ~AnsiSurface() = default;
  virtual void Put(int row, int col, uint8_t ch, uint8_t attr) = 0;
  // Blanks columns first..last of a row in attr.
  virtual void Blank(int row, int first, int last, uint8_t attr) = 0;
  // Rows top..bottom move up (or down) by n; the rows left open are blank.
  virtual void ScrollUp(int top, int bottom, int n, uint8_t attr) = 0;
  virtual void ScrollDown(int top, int bottom, int n, uint8_t attr) = 0;
  // The whole scroll region, rows top..bottom of `columns` cells, blanked
  // (ESC [ 2 J, form feed, reset).
  virtual void Clear(int top, int bottom, int columns, uint8_t attr) {
    for (int r = top; r <= bottom; ++r) Blank(r, 1, columns, attr);
  }
  virtual void Beep() {}
  virtual void ShowCursor(bool /*visible*/) {}
};

// The colours that SGR sets, as PC colour numbers.
struct AnsiColours {
  int fg = 7;  // 0..7, brightened by bold or by the 90s
  int bg = 0;  // 0..7, brightened (iCE colour) by the 100s
  bool bold = false, brightFg = false, brightBg = false, blink = false, reverse = false;

  // The PC attribute byte these colours show as.
  uint8_t Attribute() const;
  // One SGR sequence that sets them from any state, e.g. ESC "[0;1;5;33;44m".
  std::string Sgr() const;
  friend bool operator==(const AnsiColours&, const AnsiColours&) = default;
};

class AnsiInterpreter {
 public:
  static constexpr size_t kMaxParameters = 16;
  static constexpr int kMaxParameter = 9999;

  explicit AnsiInterpreter(int rows = ScreenModel::kRows, int columns = ScreenModel::kColumns);

  // The rows the cursor keeps to and the text scrolls in (the sysop's
  // window). Absolute positions count from row 1 of the screen.
  void SetRegion(int top, int bottom);
  // Puts the cursor (held to the region) and forgets a pending wrap.
  void MoveTo(int row, int col);
  int Row() const { return row_; }
  int Column() const { return col_; }
  int Rows() const { return rows_; }
  int Columns() const { return columns_; }
  const AnsiColours& Colours() const { return colours_; }
  void SetColours(const AnsiColours& colours) { colours_ = colours; }
  // Between the bytes of an escape sequence.
  bool InSequence() const { return state_ != State::kGround; }

  void Feed(std::string_view bytes, AnsiSurface& surface);

 private:
  enum class State : uint8_t { kGround, kEscape, kEscapeIntermediate, kCsi, kString, kStringEscape };

  void Ground(uint8_t b, AnsiSurface& s);
  void Glyph(uint8_t b, AnsiSurface& s);
  void LineFeed(AnsiSurface& s);
  void Escape(uint8_t final, AnsiSurface& s);
  void Csi(uint8_t final, AnsiSurface& s);
  void Sgr();
  void Reset(AnsiSurface& s);
  int Param(size_t i, int fallback) const;
  void ClearRegion(AnsiSurface& s);

  int rows_, columns_;
  int top_ = 1, bottom_;
  int row_ = 1, col_ = 1;
  bool pendingWrap_ = false;  // a glyph went into the last column
  AnsiColours colours_;
  struct Saved {
    int row = 1, col = 1;
    AnsiColours colours;
  } saved_;

  State state_ = State::kGround;
  std::array<int, kMaxParameters> params_{};
  size_t paramCount_ = 0;
  uint8_t privateMarker_ = 0;  // ?, <, = or > right after the bracket
  bool intermediate_ = false;
};

// The interpreter drawing into a ScreenModel inside its window, starting
// at the model's cursor; the model's cursor and colour follow it.
class AnsiScreen {
 public:
  explicit AnsiScreen(ScreenModel& model) : model_(model) {}
  void Write(std::string_view bytes);
  const AnsiInterpreter& Interpreter() const { return interpreter_; }

 private:
  ScreenModel& model_;
  AnsiInterpreter interpreter_;
  int lastRow_ = 0, lastCol_ = 0;  // where the cursor was left
};

}  // namespace hatchwork::platform
