#include "framework/file_pages.h"

#include <algorithm>

namespace hatchwork {
namespace {

// Notes what one piece of input did to the screen; draws nothing.
class Counter : public platform::AnsiSurface {
 public:
  void Put(int, int, uint8_t, uint8_t) override { put = true; }
  void Blank(int, int, int, uint8_t) override {}
  void ScrollUp(int, int, int, uint8_t) override { scrolled = true; }
  void ScrollDown(int, int, int, uint8_t) override {}
  void Clear(int, int, int, uint8_t) override { cleared = true; }
  void Forget() { put = scrolled = cleared = false; }

  bool put = false, scrolled = false, cleared = false;
};

}  // namespace

std::string_view ShownPart(std::string_view file) { return file.substr(0, file.find('\x1a')); }

std::vector<FilePage> SplitPages(std::string_view bytes, int rows, int columns, int firstRow) {
  std::vector<FilePage> pages;
  if (bytes.empty()) return pages;
  if (rows < 2) {
    pages.push_back(FilePage{0, bytes.size(), {}});
    return pages;
  }
  platform::AnsiInterpreter screen(rows - 1, std::max(1, columns));
  screen.MoveTo(firstRow, 1);
  FilePage page;
  bool shown = false;  // a character on this page
  platform::AnsiInterpreter before = screen;
  size_t tokenStart = 0;
  Counter counter;
  auto startPage = [&](size_t at) {
    page.end = at;
    pages.push_back(page);
    page = FilePage{at, 0, screen.Colours()};
    shown = false;
  };

  for (size_t i = 0; i < bytes.size(); ++i) {
    if (!screen.InSequence()) {
      before = screen;
      tokenStart = i;
      counter.Forget();
    }
    screen.Feed(bytes.substr(i, 1), counter);
    if (screen.InSequence()) continue;
    // A character or a whole sequence, bytes tokenStart..i.
    // A character that scrolled wrapped; a sequence cut short by a
    // character may have scrolled too, and stays on this page.
    const bool wrapped = counter.scrolled && counter.put && tokenStart == i;
    if (((counter.cleared && shown) || wrapped) && tokenStart > page.begin) {
      // It belongs on the next page: taken back and done again there.
      screen = before;
      screen.MoveTo(1, 1);
      startPage(tokenStart);
      counter.Forget();
      screen.Feed(bytes.substr(tokenStart, i + 1 - tokenStart), counter);
      shown = counter.put;
    } else if (counter.scrolled) {
      screen.MoveTo(1, 1);
      startPage(i + 1);
    } else {
      shown = shown || counter.put;
    }
  }
  if (page.begin < bytes.size()) {
    page.end = bytes.size();
    pages.push_back(page);
  }
  return pages;
}

}  // namespace hatchwork
