// A caller's terminal as the door's probes see it: the cursor after the
// bytes the terminal received, and the position reports it answers. A
// terminal that decodes UTF-8 moves one column for a character however
// many bytes it takes; a CP437 one moves a column for every byte.
#pragma once

#include <string>
#include <string_view>

#include "platform/charset.h"

namespace hatchwork::platform {

class TerminalModel {
 public:
  explicit TerminalModel(Charset decodes, int rows = 25, int columns = 80)
      : utf8_(decodes == Charset::kUtf8), rows_(rows), columns_(columns) {}

  // Takes what the terminal received; returns what it answers (a report
  // "ESC [ row ; column R" for each request "ESC [ 6 n").
  std::string Receive(std::string_view bytes);
  int Row() const { return row_; }
  int Column() const { return column_ > columns_ ? columns_ : column_; }

 private:
  void Control(char c);
  void Sequence(char final);
  void Print();
  int Parameter(size_t i, int absent) const;

  bool utf8_;
  int rows_, columns_;
  int row_ = 1, column_ = 1;
  int savedRow_ = 1, savedColumn_ = 1;
  enum class Mode { kText, kEscape, kCsi } mode_ = Mode::kText;
  std::string params_;
};

}  // namespace hatchwork::platform
