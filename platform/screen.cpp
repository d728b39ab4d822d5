#include "platform/screen.h"

#include <algorithm>

namespace hatchwork::platform {

uint8_t AttributeOf(int fg, int bg) {
  int attr = ((bg & 15) * 16) + ((fg & 16) ? 128 : 0) + (fg & 15);
  return static_cast<uint8_t>(attr);
}

ScreenModel::ScreenModel() {
  for (auto& row : cells_) row.fill(Cell{});
}

void ScreenModel::SetWindow(int top, int bottom) {
  top = std::clamp(top, 1, kRows);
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
  for (int r = windowTop_; r < windowBottom_; ++r) cells_[r - 1] = cells_[r];
  cells_[windowBottom_ - 1].fill(Cell{' ', attr_});
}

void ScreenModel::NewLine() {
  col_ = 1;
  if (row_ == windowBottom_) {
    ScrollWindowUp();
  } else if (row_ < kRows) {
    ++row_;
  }
  ++version_;
}

void ScreenModel::Advance() {
  if (col_ < kColumns) {
    ++col_;
  } else {
    NewLine();
  }
}

void ScreenModel::Print(std::string_view bytes) {
  for (unsigned char c : bytes) {
    cells_[row_ - 1][col_ - 1] = Cell{c, attr_};
    Advance();
  }
  ++version_;
}

void ScreenModel::ClearWindow() {
  for (int r = windowTop_; r <= windowBottom_; ++r) cells_[r - 1].fill(Cell{' ', attr_});
  row_ = windowTop_;
  col_ = 1;
  ++version_;
}

void ScreenModel::ClearAll() {
  for (auto& r : cells_) r.fill(Cell{' ', attr_});
  row_ = windowTop_;
  col_ = 1;
  ++version_;
}

void ScreenModel::PutCell(int row, int col, uint8_t ch, uint8_t attr) {
  if (row < 1 || row > kRows || col < 1 || col > kColumns) return;
  cells_[row - 1][col - 1] = Cell{ch, attr};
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
