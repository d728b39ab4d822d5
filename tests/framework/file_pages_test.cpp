/*
 * Checks how SplitPages cuts a file's bytes into screen pages and how ShownPart finds where the
 * text ends. A page is a range of bytes from begin up to end, together with the colours in force
 * where it starts. The last screen row is kept for the prompt, so 25 rows hold 24 rows of text.
 * The table compares pages as texts, and PagesFitTheirScreens replays them through an
 * AnsiInterpreter to show that none scrolls too early.
 */
#include "framework/file_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hatchwork {
namespace {

// Both ends are included, so Lines(1, 3) gives three lines, each with its line end.
std::string Lines(int from, int to, const char* end = "\r\n") {
  std::string s;
  for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + end;
  return s;
}

// The pages as their texts, for tables that read as the file.
std::vector<std::string> Texts(std::string_view bytes, int rows, int columns = 80, int firstRow = 1) {
  std::vector<std::string> texts;
  for (const FilePage& p : SplitPages(bytes, rows, columns, firstRow))
    texts.emplace_back(bytes.substr(p.begin, p.end - p.begin));
  return texts;
}

TEST(FilePages, PagesAtTheScreensHeight) {
  struct Case {
    const char* what;
    std::string bytes;
    int rows, columns, firstRow;
    std::vector<std::string> pages;
  };
  const std::string wide(100, 'w'), full(80, 'f');
  // Rows count as the screen shows them, not as line ends. The 100 wide line takes two of the
  // three text rows on a 4 row screen, leaving room for one more line. Exactly 80 characters take
  // one row, because the wrap waits for another character and the line end comes first. From row 5
  // of 10 the first page has rows 5 to 9, five lines; a start on row 10, the prompt's own, counts
  // as row 9 and leaves one.
  const Case cases[] = {
      {"fits on one screen", Lines(1, 3), 25, 80, 1, {Lines(1, 3)}},
      {"24 lines and the prompt's row", Lines(1, 30), 25, 80, 1, {Lines(1, 24), Lines(25, 30)}},
      {"exactly a page, ended", Lines(1, 24), 25, 80, 1, {Lines(1, 24)}},
      {"exactly a page, not ended", Lines(1, 23) + "line 24", 25, 80, 1, {Lines(1, 23) + "line 24"}},
      {"three pages", Lines(1, 9), 4, 80, 1, {Lines(1, 3), Lines(4, 6), Lines(7, 9)}},
      {"bare line feeds count",
       Lines(1, 5, "\n"),
       3,
       80,
       1,
       {Lines(1, 2, "\n"), Lines(3, 4, "\n"), "line 5\n"}},
      {"a long line takes two rows",
       wide + "\r\n" + Lines(1, 3),
       4,
       80,
       1,
       {wide + "\r\n" + Lines(1, 1), Lines(2, 3)}},
      {"a full row and its line end take one row",
       full + "\r\n" + Lines(1, 3),
       4,
       80,
       1,
       {full + "\r\n" + Lines(1, 2), Lines(3, 3)}},
      {"a wrap onto the prompt's row starts the next page",
       "ab\r\ncd\r\n" + wide,
       4,
       80,
       1,
       {"ab\r\ncd\r\n" + wide.substr(0, 80), wide.substr(80)}},
      {"a narrower screen wraps sooner",
       std::string(50, 'n') + "\r\nx",
       2,
       40,
       1,
       {std::string(40, 'n'), std::string(10, 'n') + "\r\n", "x"}},
      {"a clear after text starts a page", "one\r\n\x1b[2Jtwo", 25, 80, 1, {"one\r\n", "\x1b[2Jtwo"}},
      {"a form feed after text starts a page", "one\x0ctwo", 25, 80, 1, {"one", "\x0ctwo"}},
      {"a clear at the start is no empty page", "\x1b[2J\x1b[1;33mart", 25, 80, 1, {"\x1b[2J\x1b[1;33mart"}},
      {"a clear after line ends only", "\r\n\r\n\x1b[2Jart", 25, 80, 1, {"\r\n\r\n\x1b[2Jart"}},
      {"cursor moves inside the screen need no page",
       "\x1b[20;1Hlow\x1b[1;1Htop\x1b[24;70Hend",
       25,
       80,
       1,
       {"\x1b[20;1Hlow\x1b[1;1Htop\x1b[24;70Hend"}},
      {"a move down stops at the page's last row", "\x1b[99Bx\r\ny", 25, 80, 1, {"\x1b[99Bx\r\n", "y"}},
      {"from the cursor's row", Lines(1, 8), 10, 80, 5, {Lines(1, 5), Lines(6, 8)}},
      {"a cursor on the prompt's row", Lines(1, 3), 10, 80, 10, {Lines(1, 1), Lines(2, 3)}},
      {"no paging below two rows", Lines(1, 50), 1, 80, 1, {Lines(1, 50)}},
      {"no pages for nothing", "", 25, 80, 1, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Texts(c.bytes, c.rows, c.columns, c.firstRow), c.pages) << c.what;
}

TEST(FilePages, NeverInsideASequence) {
  // Two rows leave one row of text, so each line end closes a page. The colour sequence stays
  // whole on the page with the 3.
  const std::string text = "1\r\n2\r\n3\x1b[1;33m\r\n4";
  EXPECT_EQ(Texts(text, 2), (std::vector<std::string>{"1\r\n", "2\r\n", "3\x1b[1;33m\r\n", "4"}));
  // A colour change between a full row and the character that wraps stays
  // on the page before, and the next page starts in it.
  const std::string wrap = "ab\x1b[31mc";
  EXPECT_EQ(Texts(wrap, 2, 2), (std::vector<std::string>{"ab\x1b[31m", "c"}));
  // The code for a page's colours begins with a reset, so it gives the same result whatever the
  // prompt left behind.
  EXPECT_EQ(SplitPages(wrap, 2, 2).back().colours.Sgr(), "\x1b[0;31;40m");
  // Line feeds inside a sequence still move the cursor, and a character
  // that cuts it short ends it: the page ends after it, never empty.
  const std::string cut = "\x1b[3\n\n\n\xbc";
  // Three rows leave two for text, and the three line feeds pass that limit while the sequence is
  // still open. The cut has to wait for the byte that ends it.
  EXPECT_EQ(Texts(cut + "x", 3), (std::vector<std::string>{cut, "x"}));
  // A long title sequence is not a row.
  const std::string title = "a\x1b]0;" + std::string(500, 't') + "\x07" + "b\r\nc";
  // Counted as text, the 500 characters would take more than six rows and split the page.
  EXPECT_EQ(Texts(title, 3), (std::vector<std::string>{title}));
}

TEST(FilePages, EachPageStartsInTheColoursBeforeIt) {
  // Two lines fit on a page. Page two opens in the bold yellow on blue of page one, because the
  // change to red is in its own bytes; page three opens in that red, without the blink it sets
  // itself.
  const std::string text = "\x1b[1;33;44m1\r\n2\r\n\x1b[0;31m3\r\n4\r\n\x1b[5m5";
  const std::vector<FilePage> pages = SplitPages(text, 3);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].colours.Sgr(), "\x1b[0;37;40m");
  EXPECT_EQ(pages[1].colours.Sgr(), "\x1b[0;1;33;44m");
  EXPECT_EQ(pages[2].colours.Sgr(), "\x1b[0;31;40m");
}

// Over a file of every kind of row, the pages join into the whole, and each
// page shown from row 1 (or the first from its row) never scrolls but at
// its very end.
TEST(FilePages, PagesFitTheirScreens) {
  std::string art;
  for (int i = 0; i < 200; ++i) {
    switch (i % 7) {
      case 0:
        art += "\x1b[" + std::to_string(31 + i % 7) + "m" + std::string(i % 130, '\xdb') + "\r\n";
        break;
      case 1: art += "plain\n"; break;
      case 2: art += std::string(80, '-') + "\r\n"; break;
      case 3: art += "\x1b[2Jcleared "; break;
      case 4: art += "\x1b[3Bdown\x1b[A\r"; break;
      case 5:
        // The literal is divided because D is a hex digit and would otherwise be read as part of
        // the \x1b escape.
        art +=
            "\x1b[s\x1b[1;70Hcorner\x1b[u\r\n\x1b"
            "D";
        break;
      default: art += std::string(i, 'x'); break;
    }
  }
  for (int rows : {2, 3, 5, 24, 25, 50}) {
    // The second start stands for text that begins halfway down a used screen. For 2 and 3 rows it
    // is row 1 again.
    for (int firstRow : {1, rows / 2}) {
      const std::vector<FilePage> pages = SplitPages(art, rows, 80, firstRow);
      ASSERT_FALSE(pages.empty());
      size_t at = 0;
      for (size_t p = 0; p < pages.size(); ++p) {
        const FilePage& page = pages[p];
        // Each page must begin where the one before ended and hold at least one byte. With the
        // check after the loop that at has reached the end, no byte is lost or shown twice.
        ASSERT_EQ(page.begin, at) << rows << " rows, page " << p;
        ASSERT_LT(page.begin, page.end) << rows << " rows, page " << p;
        at = page.end;
        // A surface that draws nothing and counts upward scrolls, the sign that a page has more
        // rows than fit.
        struct Scrolls : platform::AnsiSurface {
          void Put(int, int, uint8_t, uint8_t) override {}
          void Blank(int, int, int, uint8_t) override {}
          void ScrollUp(int, int, int, uint8_t) override { ++count; }
          void ScrollDown(int, int, int, uint8_t) override {}
          int count = 0;
        } scrolls;
        // One row less than the screen, so text running onto the prompt's row scrolls and is
        // counted.
        platform::AnsiInterpreter screen(rows - 1, 80);
        screen.MoveTo(p == 0 ? firstRow : 1, 1);
        screen.SetColours(page.colours);
        const std::string_view bytes = std::string_view(art).substr(page.begin, page.end - page.begin);
        // The last byte is held back because a line feed there may scroll the screen, and that is
        // allowed at the end of a page.
        screen.Feed(bytes.substr(0, bytes.size() - 1), scrolls);
        EXPECT_EQ(scrolls.count, 0) << rows << " rows from " << firstRow << ", page " << p;
      }
      EXPECT_EQ(at, art.size());
    }
  }
}

TEST(FilePages, TheShownPartEndsAtCtrlZ) {
  // The Ctrl-Z itself is dropped along with what follows it, but the line end before it stays.
  EXPECT_EQ(ShownPart("art\r\n\x1aSAUCE00 title"), "art\r\n");
  EXPECT_EQ(ShownPart("no end"), "no end");
  EXPECT_EQ(ShownPart("\x1a"), "");
}

}  // namespace
}  // namespace hatchwork
