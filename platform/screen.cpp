/*
 * Keeps the text screen in memory and applies teletype output, direct cell writes and clears to
 * it. Print writes at the cursor in the current attribute and calls NewLine at a row's end, which
 * scrolls the window or moves down. Cursor positions are clamped to the screen, while cells and
 * rows outside it are ignored or read blank. Public methods that alter cells or the cursor raise
 * version_; SetColor does not, as nothing shown changes yet.
 */
#include "platform/screen.h"

#include <algorithm>

namespace hatchwork::platform {

uint8_t AttributeOf(int fg, int bg) {
  // Example: fg 20 on bg 1 gives 16 + 128 + 4 = 148, blinking colour 4 on 1.
  int attr = ((bg & 15) * 16) + ((fg & 16) ? 128 : 0) + (fg & 15);
  return static_cast<uint8_t>(attr);
}

ScreenModel::ScreenModel() { FillRows(1, kRows, Cell{}); }

// One row filled cell by cell, the others copied from it whole: the screen
// is cleared on every new screen, so this stays cheap.
void ScreenModel::FillRows(int first, int last, Cell cell) {
  if (first > last) return;
  Row& model = cells_[first - 1];
  for (Cell& c : model) c = cell;
  for (int r = first + 1; r <= last; ++r) cells_[r - 1] = model;
}

void ScreenModel::SetWindow(int top, int bottom) {
  top = std::clamp(top, 1, kRows);
  // top is clamped first because it is the lower bound here: a window of 20 to 10 becomes row 20
  // alone.
  bottom = std::clamp(bottom, top, kRows);
  windowTop_ = top;
  windowBottom_ = bottom;
  row_ = top;
  col_ = 1;
  ++version_;
}

void ScreenModel::SetColor(int fg, int bg) { attr_ = AttributeOf(fg, bg); }

void ScreenModel::Locate(int row, int col) {
  row_ = std::clamp(row, 1, kRows);
  col_ = std::clamp(col, 1, kColumns);
  ++version_;
}

void ScreenModel::SetCursorVisible(bool visible) {
  cursorVisible_ = visible;
  ++version_;
}

void ScreenModel::ScrollWindowUp() {
  // Goes from the top down, so that each row is copied up before it is overwritten itself.
  for (int r = windowTop_; r < windowBottom_; ++r) cells_[r - 1] = cells_[r];
  FillRows(windowBottom_, windowBottom_, Cell{' ', attr_});
}

void ScreenModel::NewLine() {
  col_ = 1;
  if (row_ == windowBottom_) {
    ScrollWindowUp();
  } else if (row_ < kRows) {
    // Away from the window's bottom row nothing scrolls; on row 25 below the window the cursor
    // stays where it is.
    ++row_;
  }
  ++version_;
}

void ScreenModel::Print(std::string_view bytes) {
  // A row's worth at a time; the last column moves to the next row.
  while (!bytes.empty()) {
    // Cells left in the row, the cursor's own included: 81 - 78 = 3 at column 78.
    const size_t room = static_cast<size_t>(kColumns) + 1 - static_cast<size_t>(col_);
    const size_t n = std::min(room, bytes.size());
    Cell* cell = &cells_[row_ - 1][col_ - 1];
    const uint8_t attr = attr_;
    for (size_t i = 0; i < n; ++i) cell[i] = Cell{static_cast<uint8_t>(bytes[i]), attr};
    bytes.remove_prefix(n);
    if (n == room) {
      col_ = kColumns;
      NewLine();
    } else {
      col_ += static_cast<int>(n);
    }
  }
  ++version_;
}

void ScreenModel::ClearWindow() {
  FillRows(windowTop_, windowBottom_, Cell{' ', attr_});
  row_ = windowTop_;
  col_ = 1;
  ++version_;
}

void ScreenModel::ClearAll() {
  FillRows(1, kRows, Cell{' ', attr_});
  row_ = windowTop_;
  col_ = 1;
  ++version_;
}

void ScreenModel::PutCell(int row, int col, uint8_t ch, uint8_t attr) {
  if (row < 1 || row > kRows || col < 1 || col > kColumns) return;
  cells_[row - 1][col - 1] = Cell{ch, attr};
  ++version_;
}

void ScreenModel::FillRow(int row, uint8_t ch, uint8_t attr) {
  if (row < 1 || row > kRows) return;
  FillRows(row, row, Cell{ch, attr});
  ++version_;
}

ScreenModel::Row ScreenModel::GetRow(int row) const {
  if (row < 1 || row > kRows) return Row{};
  return cells_[row - 1];
}

void ScreenModel::SetRow(int row, const Row& cells) {
  if (row < 1 || row > kRows) return;
  cells_[row - 1] = cells;
  ++version_;
}

Cell ScreenModel::GetCell(int row, int col) const {
  if (row < 1 || row > kRows || col < 1 || col > kColumns) return Cell{};
  return cells_[row - 1][col - 1];
}

std::string ScreenModel::RowText(int row) const {
  std::string text;
  if (row < 1 || row > kRows) return text;
  for (const Cell& c : cells_[row - 1]) text.push_back(static_cast<char>(c.ch));
  return text;
}

}  // namespace hatchwork::platform
