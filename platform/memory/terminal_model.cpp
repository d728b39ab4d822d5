/*
 * Tracks a terminal's cursor through a byte stream and answers its position requests. Receive
 * sorts each byte by mode_: text goes to Print, control codes to Control, and a finished escape
 * sequence to Sequence, which reads its numbers through Parameter. mode_ and params_ outlive a
 * call, so a sequence may be split between two. Rows stop at the last one, as nothing here
 * scrolls.
 */
#include "platform/memory/terminal_model.h"

#include <algorithm>
#include <cstdlib>

namespace hatchwork::platform {

// With params_ "5;10", index 1 starts after the semicolon and gives 10; atoi stops at the next
// one. Empty and zero both give absent.
int TerminalModel::Parameter(size_t i, int absent) const {
  size_t start = 0;
  for (size_t k = 0; k < i; ++k) {
    start = params_.find(';', start);
    if (start == std::string::npos) return absent;
    ++start;
  }
  const int v = std::atoi(params_.c_str() + start);
  return v > 0 ? v : absent;
}

void TerminalModel::Print() {
  // column_ may stand at columns_ + 1: after 80 characters on an 80-column row it is 81, and the
  // row changes only when the next is printed.
  if (column_ > columns_) {  // the wrap waits for the next character
    column_ = 1;
    row_ = std::min(row_ + 1, rows_);
  }
  ++column_;
}

void TerminalModel::Control(char c) {
  switch (c) {
    case '\r': column_ = 1; break;
    case '\n': row_ = std::min(row_ + 1, rows_); break;
    case '\b': column_ = std::max(Column() - 1, 1); break;
    // The next stop: columns 1 to 8 go to 9, column 9 to 17.
    case '\t': column_ = std::min((Column() - 1) / 8 * 8 + 9, columns_); break;
    case '\f': row_ = column_ = 1; break;  // a PC terminal clears
    default: break;
  }
}

void TerminalModel::Sequence(char final) {
  switch (final) {
    case 'H':
    case 'f':
      row_ = std::clamp(Parameter(0, 1), 1, rows_);
      column_ = std::clamp(Parameter(1, 1), 1, columns_);
      break;
    case 'A': row_ = std::max(row_ - Parameter(0, 1), 1); break;
    case 'B': row_ = std::min(row_ + Parameter(0, 1), rows_); break;
    case 'C': column_ = std::min(Column() + Parameter(0, 1), columns_); break;
    case 'D': column_ = std::max(Column() - Parameter(0, 1), 1); break;
    case 's':
      savedRow_ = row_;
      savedColumn_ = column_;
      break;
    case 'u':
      row_ = savedRow_;
      column_ = savedColumn_;
      break;
    default: break;
  }
}

std::string TerminalModel::Receive(std::string_view bytes) {
  std::string answers;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    switch (mode_) {
      case Mode::kEscape:
        if (c == '[') {
          mode_ = Mode::kCsi;
          params_.clear();
        } else {
          if (c == '7') Sequence('s');
          if (c == '8') Sequence('u');
          mode_ = Mode::kText;
        }
        continue;
      case Mode::kCsi:
        if (b >= 0x40 && b <= 0x7E) {
          mode_ = Mode::kText;
          // The report uses Column(), so a pending wrap reads as the last column.
          if (c == 'n' && params_ == "6")
            answers += "\x1b[" + std::to_string(row_) + ";" + std::to_string(Column()) + "R";
          else
            Sequence(c);
        } else {
          params_ += c;
        }
        continue;
      case Mode::kText: break;
    }
    if (c == '\x1b') {
      mode_ = Mode::kEscape;
    } else if (b < 0x20) {
      Control(c);
    } else if (b == 0x7F) {
      if (!utf8_) Print();  // a PC terminal shows its glyph
    } else if (!utf8_ || (b & 0xC0) != 0x80) {
      Print();  // a continuation byte is part of the character before it
    }
  }
  return answers;
}

}  // namespace hatchwork::platform
