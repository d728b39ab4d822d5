/*
 * Checks the in-memory text screen through its cells, attributes, cursor and counters. The cases
 * set a window and a colour first, then print, because both decide where text lands, how it
 * scrolls and which attribute it takes. Rows outside the window serve as witnesses that printing
 * and window clearing leave them alone. One test compares two models fed the same text in
 * different portions.
 */
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace hatchwork::platform {
namespace {

TEST(ScreenModel, TeletypeWrapsAndScrollsOnlyTheWindow) {
  ScreenModel s;
  s.PutCell(24, 1, 'S', 0x70);  // a status row outside the window
  s.SetWindow(1, 23);
  s.SetColor(14, 1);
  for (int i = 0; i < 23; ++i) {
    s.Print("line" + std::to_string(i));
    s.NewLine();
  }
  // 23 new lines in a 23-row window scroll it once.
  EXPECT_EQ(s.RowText(1).substr(0, 5), "line1");
  // line0 has scrolled away, so the text printed on pass n now stands on row n, and the cursor
  // waits on the blank row 23.
  EXPECT_EQ(s.RowText(22).substr(0, 6), "line22");
  EXPECT_EQ(s.CursorRow(), 23);
  EXPECT_EQ(s.GetCell(24, 1).ch, 'S');
  // Background 1 in the high four bits and foreground 14 in the low four give 0x1e.
  EXPECT_EQ(s.GetCell(1, 1).attr, 0x1e);
  s.Locate(5, 79);
  s.Print("abc");
  EXPECT_EQ(s.GetCell(5, 80).ch, 'b');
  EXPECT_EQ(s.GetCell(6, 1).ch, 'c');
}

// A text printed at once lands as the same text printed byte by byte:
// across rows, onto the last column, and scrolling the window.
TEST(ScreenModel, TextAtOnceAsByteByByte) {
  struct Case {
    int windowBottom, row, col;
    size_t length;
  };
  const Case cases[] = {
      {23, 5, 1, 80},   {23, 5, 79, 3}, {23, 10, 80, 1},  {23, 22, 70, 200},
      {25, 25, 1, 100}, {23, 1, 1, 0},  {23, 23, 41, 40}, {25, 3, 17, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.windowBottom << " " << c.row << "," << c.col << " " << c.length);
    std::string text;
    // The pattern repeats after 90 characters, not 80, so neighbouring full rows differ and a row
    // scrolled wrongly shows.
    for (size_t i = 0; i < c.length; ++i) text.push_back(static_cast<char>('!' + i % 90));
    ScreenModel once, bytes;
    for (ScreenModel* s : {&once, &bytes}) {
      // A different letter in column 1 of each row makes a missing or extra scroll visible even
      // where no text lands.
      for (int r = 1; r <= ScreenModel::kRows; ++r) s->PutCell(r, 1, static_cast<uint8_t>('a' + r), 0x70);
      s->SetWindow(1, c.windowBottom);
      s->SetColor(14, 1);
      s->Locate(c.row, c.col);
    }
    once.Print(text);
    for (char ch : text) bytes.Print(std::string_view(&ch, 1));
    for (int r = 1; r <= ScreenModel::kRows; ++r) {
      EXPECT_EQ(once.RowText(r), bytes.RowText(r)) << "row " << r;
      for (int col = 1; col <= ScreenModel::kColumns; ++col)
        ASSERT_EQ(once.GetCell(r, col).attr, bytes.GetCell(r, col).attr) << r << "," << col;
    }
    EXPECT_EQ(once.CursorRow(), bytes.CursorRow());
    EXPECT_EQ(once.CursorColumn(), bytes.CursorColumn());
  }
}

TEST(ScreenModel, AttributesCarryBlinkAndClearKeepsColour) {
  EXPECT_EQ(AttributeOf(12, 0), 0x0c);
  // Foreground 31 is colour 15 plus 16, and the 16 becomes the blink bit: 0x80 + 0x40 + 0x0f =
  // 0xcf.
  EXPECT_EQ(AttributeOf(15 + 16, 4), 0xcf);
  ScreenModel s;
  s.SetWindow(1, 23);
  s.SetColor(7, 1);
  s.PutCell(25, 80, 'x', 0x07);
  s.ClearWindow();
  EXPECT_EQ(s.GetCell(10, 10).attr, 0x17);
  EXPECT_EQ(s.GetCell(25, 80).ch, 'x');
  s.ClearAll();
  EXPECT_EQ(s.GetCell(25, 80).ch, ' ');
  EXPECT_EQ(s.CursorRow(), 1);
  uint64_t v = s.Version();
  s.Beep();
  EXPECT_EQ(s.Beeps(), 1);
  EXPECT_GT(s.Version(), v);
}

}  // namespace
}  // namespace hatchwork::platform
