// The PC text screen as a model, the source of truth like video memory:
// 25 rows of 80 cells (a CP437 byte and a PC attribute), a scroll window,
// a cursor. The console view paints it; tests read it cell by cell.
// Rows and columns are 1-based throughout.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace hatchwork::platform {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;  // bg*16 + fg, +128 for blink
};

class ScreenModel {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  ScreenModel();

  // The scroll window (VIEW PRINT top TO bottom). Moves the cursor to the
  // window's first row, column 1, as the PC does.
  void SetWindow(int top, int bottom);
  int WindowTop() const { return windowTop_; }
  int WindowBottom() const { return windowBottom_; }

  // Colour for teletype output and clearing: fg 0..31 (16 and up blink),
  // bg 0..15 (8 and up also set the blink bit).
  void SetColor(int fg, int bg);
  uint8_t CurrentAttribute() const { return attr_; }

  void Locate(int row, int col);
  int CursorRow() const { return row_; }
  int CursorColumn() const { return col_; }
  void SetCursorVisible(bool visible);
  bool CursorVisible() const { return cursorVisible_; }

  // Teletype output at the cursor in the current colour. Every byte is a
  // glyph; past column 80 the text continues on the next row; the window
  // scrolls at its bottom row.
  void Print(std::string_view bytes);
  // Cursor to column 1 of the next row, scrolling the window at its bottom.
  void NewLine();
  // Clears the window in the current colour; cursor to its top left.
  void ClearWindow();
  // Clears all 25 rows in the current colour; cursor to the window's top left.
  void ClearAll();

  void PutCell(int row, int col, uint8_t ch, uint8_t attr);
  // Every cell of a row, as PutCell on each.
  void FillRow(int row, uint8_t ch, uint8_t attr);
  using Row = std::array<Cell, kColumns>;
  // A whole row's cells; rows outside the screen read blank, are not set.
  Row GetRow(int row) const;
  void SetRow(int row, const Row& cells);
  Cell GetCell(int row, int col) const;
  // The characters of a row, 80 bytes.
  std::string RowText(int row) const;

  void Beep() {
    ++beeps_;
    ++version_;
  }
  int Beeps() const { return beeps_; }

  // Grows on every change, so a view can tell whether to repaint.
  uint64_t Version() const { return version_; }

 private:
  void ScrollWindowUp();
  void FillRows(int first, int last, Cell cell);

  std::array<Row, kRows> cells_{};
  int windowTop_ = 1, windowBottom_ = kRows;
  int row_ = 1, col_ = 1;
  bool cursorVisible_ = true;
  uint8_t attr_ = 0x07;
  int beeps_ = 0;
  uint64_t version_ = 0;
};

// PC attribute byte from colours: (bg mod 16) * 16, +128 when fg has the
// blink bit (16), + fg mod 16.
uint8_t AttributeOf(int fg, int bg);

}  // namespace hatchwork::platform
