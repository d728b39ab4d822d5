#include "platform/screen.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(s.RowText(22).substr(0, 6), "line22");
  EXPECT_EQ(s.CursorRow(), 23);
  EXPECT_EQ(s.GetCell(24, 1).ch, 'S');
  EXPECT_EQ(s.GetCell(1, 1).attr, 0x1e);
  s.Locate(5, 79);
  s.Print("abc");
  EXPECT_EQ(s.GetCell(5, 80).ch, 'b');
  EXPECT_EQ(s.GetCell(6, 1).ch, 'c');
}

TEST(ScreenModel, AttributesCarryBlinkAndClearKeepsColour) {
  EXPECT_EQ(AttributeOf(12, 0), 0x0c);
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
