// The ANSI interpreter on any bytes: the first byte picks a cut and
// whether the screen has the sysop's window. Two writes give the cells one
// does, the cursor stays in the window, and the rows below it are never
// written. The same bytes cut into pages give pages that join into them.
#include <cstdlib>
#include <string_view>

#include "framework/file_pages.h"
#include "platform/ansi.h"

namespace {

using hatchwork::platform::AnsiScreen;
using hatchwork::platform::ScreenModel;

bool SameScreen(const ScreenModel& a, const ScreenModel& b) {
  for (int r = 1; r <= ScreenModel::kRows; ++r)
    for (int c = 1; c <= ScreenModel::kColumns; ++c) {
      if (a.GetCell(r, c).ch != b.GetCell(r, c).ch || a.GetCell(r, c).attr != b.GetCell(r, c).attr)
        return false;
    }
  return a.CursorRow() == b.CursorRow() && a.CursorColumn() == b.CursorColumn() &&
         a.CursorVisible() == b.CursorVisible() && a.Beeps() == b.Beeps();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t cut = input.empty() ? 0 : (data[0] >> 1) % (input.size() + 1);
  const int bottom = (data[0] & 1) ? 23 : ScreenModel::kRows;

  ScreenModel whole, split;
  for (ScreenModel* m : {&whole, &split}) {
    m->FillRow(24, 'S', 0x70);
    m->FillRow(25, 'S', 0x70);
    m->SetWindow(1, bottom);
  }
  AnsiScreen(whole).Write(input);
  AnsiScreen pieces(split);
  pieces.Write(input.substr(0, cut));
  pieces.Write(input.substr(cut));
  if (!SameScreen(whole, split)) std::abort();
  if (whole.CursorRow() < 1 || whole.CursorRow() > bottom) std::abort();
  if (whole.CursorColumn() < 1 || whole.CursorColumn() > ScreenModel::kColumns) std::abort();
  if (bottom == 23 &&
      (whole.RowText(24) != std::string(80, 'S') || whole.RowText(25) != std::string(80, 'S')))
    std::abort();

  const int rows = 1 + data[0] % 30;
  size_t at = 0;
  for (const hatchwork::FilePage& page : hatchwork::SplitPages(input, rows, 1 + data[0] % 90, data[0] % 40)) {
    if (page.begin != at || page.end <= page.begin) std::abort();
    at = page.end;
  }
  if (at != input.size()) std::abort();
  return 0;
}
