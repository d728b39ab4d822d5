/*
 * Feeds strings of terminal bytes to an AnsiScreen and compares the ScreenModel it draws on with
 * the expected characters, attributes and cursor. One table of cases runs twice, first with each
 * case in a single write and then byte by byte, so a sequence has to survive being cut between
 * writes. Erasing starts from a filled screen, because on an empty one a missed erase would not
 * show. The remaining tests cover what screen and model share: the window, the cursor, the current
 * colour and a wrap still owed.
 */
#include "platform/ansi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hatchwork::platform {
namespace {

// What a cell or a stretch of a row must show; attr -1 leaves it open.
struct Expect {
  int row, col;
  std::string text;
  int attr = -1;
};

struct Case {
  const char* what;
  std::string bytes;
  std::vector<Expect> cells;
  // Only cursorRow decides whether the cursor is checked, and then both numbers are compared, so a
  // case that gives a row must give its column too.
  int cursorRow = 0, cursorCol = 0;  // 0: not checked
};

// Text runs to the right from its first cell and is not carried onto the next row, so an
// expectation has to fit within its row. Blanks in the text are compared like other characters,
// which is how cases prove that something was erased.
void Check(const ScreenModel& m, const Case& c) {
  for (const Expect& e : c.cells) {
    for (size_t i = 0; i < e.text.size(); ++i) {
      const Cell cell = m.GetCell(e.row, e.col + static_cast<int>(i));
      // The cast matters where char is signed: the byte 0xDB would otherwise compare as -37 and
      // not match its cell.
      EXPECT_EQ(cell.ch, static_cast<uint8_t>(e.text[i]))
          << c.what << ": row " << e.row << ", column " << e.col + static_cast<int>(i);
      if (e.attr >= 0) {
        EXPECT_EQ(cell.attr, e.attr) << c.what << ": attribute at " << e.row << "," << e.col + i;
      }
    }
  }
  if (c.cursorRow) {
    EXPECT_EQ(m.CursorRow(), c.cursorRow) << c.what;
    EXPECT_EQ(m.CursorColumn(), c.cursorCol) << c.what;
  }
}

// A screen full of 'x' in grey, for what erasing leaves.
ScreenModel FullScreen() {
  ScreenModel m;
  for (int r = 1; r <= ScreenModel::kRows; ++r) m.FillRow(r, 'x', 0x07);
  return m;
}

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// A row as its characters and its attributes, so rows compare whole.
std::pair<std::string, std::string> RowOf(const ScreenModel& m, int row) {
  std::pair<std::string, std::string> r;
  for (const Cell& c : m.GetRow(row)) {
    r.first += static_cast<char>(c.ch);
    r.second += static_cast<char>(c.attr);
  }
  return r;
}

// Attributes hold the background in the high digit and the foreground in the low one, with red and
// blue swapped against the SGR numbers. For 1;33;44, yellow is 6, bold adds 8 and blue is 1, which
// gives 0x1E. Blink sets 0x80, so 5;33;40 gives 0x86. Bold with reverse, 1;7;32;40, must give
// 0x20, with neither half brightened.
const std::vector<Case>& Cases() {
  // Built once and shared by both tests below. Literals such as "\x1b" "7" stay in two parts
  // because a hex escape swallows every hex digit after it. The NUL case passes its length, since
  // the string would otherwise end at the NUL. In the wrapping cases a character in column 80
  // leaves the cursor there and the wrap owed, so CR LF after 80 characters reaches row 2, not row
  // 3.
  static const std::vector<Case> cases = {
      // Colours.
      {"bold yellow on blue", "\x1b[1;33;44mX", {{1, 1, "X", 0x1E}}},
      {"blinking red", "\x1b[0;5;31mX", {{1, 1, "X", 0x84}}},
      {"the door's blink replaces the bold digit", "\x1b[5;33;40mX", {{1, 1, "X", 0x86}}},
      {"reverse", "\x1b[7mX", {{1, 1, "X", 0x70}}},
      {"bold reverse keeps the background dark", "\x1b[1;7;32;40mX", {{1, 1, "X", 0x20}}},
      {"bright foreground by the 90s", "\x1b[92mX", {{1, 1, "X", 0x0A}}},
      {"bold off", "\x1b[1;32m\x1b[22mX", {{1, 1, "X", 0x02}}},
      {"reset by ESC [ m", "\x1b[1;33;41mA\x1b[mB", {{1, 1, "A", 0x4E}, {1, 2, "B", 0x07}}},
      {"default colours", "\x1b[31;44m\x1b[39;49mX", {{1, 1, "X", 0x07}}},
      {"256 colours, bright red", "\x1b[38;5;196mX", {{1, 1, "X", 0x0C}}},
      {"256 colours: its numbers are not SGR codes", "\x1b[38;5;1;1mX", {{1, 1, "X", 0x0C}}},
      {"RGB navy is blue", "\x1b[38;2;0;0;128mX", {{1, 1, "X", 0x01}}},
      {"RGB background", "\x1b[48;2;0;170;0mX", {{1, 1, "X", 0x27}}},
      // Cursor moves.
      {"CUP", "\x1b[5;10HX", {{5, 10, "X"}}, 5, 11},
      {"HVP", "\x1b[7;2fX", {{7, 2, "X"}}},
      {"CUP home", "abc\x1b[HX", {{1, 1, "Xbc"}}},
      {"CUP with one number", "\x1b[4HX", {{4, 1, "X"}}},
      {"CUU", "\x1b[10;10H\x1b[3AX", {{7, 10, "X"}}},
      {"CUD", "\x1b[10;10H\x1b[2BX", {{12, 10, "X"}}},
      {"CUF", "\x1b[10;10H\x1b[5CX", {{10, 15, "X"}}},
      {"CUB", "\x1b[10;10H\x1b[4DX", {{10, 6, "X"}}},
      {"a move without a number moves one", "\x1b[10;10H\x1b[A\x1b[DX", {{9, 9, "X"}}},
      {"CHA and VPA", "\x1b[3;3H\x1b[20G\x1b[8dX", {{8, 20, "X"}}},
      {"moves stop at the edges", "\x1b[99;99HX\x1b[H\x1b[5A\x1b[9DY", {{25, 80, "X"}, {1, 1, "Y"}}},
      {"huge numbers stay on the screen",
       "\x1b[99999999999999999999;99999999999999999999HX",
       {{25, 80, "X"}}},
      {"save and restore, SCO", "\x1b[3;3H\x1b[s\x1b[10;10Hab\x1b[uX", {{3, 3, "X"}}},
      {"save and restore, DEC, with colours",
       "\x1b[1;31m\x1b[3;3H\x1b"
       "7\x1b[0m\x1b[10;10Hab\x1b"
       "8X",
       {{3, 3, "X", 0x0C}}},
      // Controls.
      {"CR", "ab\rc", {{1, 1, "cb"}}},
      {"LF keeps the column", "ab\nc", {{1, 1, "ab"}, {2, 3, "c"}}},
      {"CR LF", "ab\r\ncd", {{2, 1, "cd"}}},
      {"BS moves back without erasing", "abc\b\bX", {{1, 1, "aXc"}}},
      {"BS stops at column 1", "\b\bX", {{1, 1, "X"}}},
      {"TAB to the next stop", "a\tb\tc", {{1, 9, "b"}, {1, 17, "c"}}},
      {"TAB stops at the last column", "\t\t\t\t\t\t\t\t\t\t\t\tX", {{1, 80, "X"}}},
      {"form feed clears and homes", "abc\x0cX", {{1, 1, "X  "}}},
      {"CP437 bytes are cells", "\xdb\xb0\x01\x7f", {{1, 1, "\xdb\xb0\x01\x7f"}}},
      {"NUL shows nothing", std::string("a\0b", 3), {{1, 1, "ab"}}},
      // Wrapping and scrolling.
      {"past the last column onto the next row", Repeat('x', 80) + "y", {{1, 80, "x"}, {2, 1, "y"}}},
      {"a full row and CR LF leave no blank row", Repeat('x', 80) + "\r\ny", {{2, 1, "y"}}},
      {"the last cell does not scroll", "\x1b[25;1Htop\x1b[25;80HZ", {{25, 1, "top"}, {25, 80, "Z"}}, 25, 80},
      {"LF on the last row scrolls",
       "\x1b[1;1Hfirst\x1b[25;1Hlast\n",
       {{1, 1, "     "}, {24, 1, "last"}, {25, 1, "    "}}},
      {"text past the last cell scrolls", "\x1b[25;80HZY", {{24, 80, "Z"}, {25, 1, "Y"}}},
      {"reverse index at the top scrolls down", "top\x1b[H\x1bM", {{1, 1, "   "}, {2, 1, "top"}}},
      {"insert line", "\x1b[2;1Hrow2\x1b[2;1H\x1b[L", {{2, 1, "    "}, {3, 1, "row2"}}},
      {"delete line", "\x1b[2;1Hrow2\x1b[3;1Hrow3\x1b[2;1H\x1b[M", {{2, 1, "row3"}, {3, 1, "    "}}},
      // What shows nothing.
      {"cursor hidden and shown is no text", "\x1b[?25l\x1b[?25hX", {{1, 1, "X"}}},
      {"a position request", "\x1b[6nX", {{1, 1, "X"}}},
      {"a window title", "\x1b]0;title\x07X", {{1, 1, "X    "}}},
      {"a title ended by ESC backslash", "\x1b]2;t\x1b\\X", {{1, 1, "X "}}},
      {"a character set choice", "\x1b(BX", {{1, 1, "X "}}},
      {"SyncTERM modes", "\x1b[=255hX", {{1, 1, "X"}}},
      {"unknown finals", "\x1b[5zX\x1b[1;2;3qY", {{1, 1, "XY"}}},
      {"too many parameters", "\x1b[" + Repeat(';', 5000) + "1mX", {{1, 1, "X", 0x07}}},
      {"a control inside a sequence still acts", "ab\x1b[\r1CX", {{1, 1, "aX"}}},
      {"a sequence cut by another", "\x1b[3\x1b[2;2HX", {{2, 2, "X"}}},
  };
  return cases;
}

TEST(AnsiScreen, SequencesInOneWrite) {
  for (const Case& c : Cases()) {
    ScreenModel m;
    // The interpreter lives only for this statement; what it drew stays in the model.
    AnsiScreen(m).Write(c.bytes);
    Check(m, c);
  }
}

TEST(AnsiScreen, SequencesByteByByte) {
  for (const Case& c : Cases()) {
    ScreenModel m;
    // One interpreter has to serve the whole case, because the unfinished part of a sequence is
    // kept in it between writes.
    AnsiScreen screen(m);
    for (char b : c.bytes) screen.Write(std::string_view(&b, 1));
    Check(m, c);
  }
}

TEST(AnsiScreen, Erasing) {
  // The cell under the cursor is erased in both directions: from column 5, EL to the end leaves
  // four x's, while EL to the start blanks five cells. ECH with 3 clears columns 5 to 7. With blue
  // set, erased cells become 0x17 and column 4 keeps its 0x07.
  const Case cases[] = {
      {"EL to the end", "\x1b[2;5H\x1b[K", {{2, 1, "xxxx    "}, {2, 77, "    "}, {3, 1, "x"}}},
      {"EL to the start", "\x1b[2;5H\x1b[1K", {{2, 1, "     xxx"}}},
      {"EL, the whole row", "\x1b[2;5H\x1b[2K", {{1, 1, "x"}, {2, 1, "        "}, {3, 1, "x"}}},
      {"ED to the end", "\x1b[2;5H\x1b[J", {{1, 80, "x"}, {2, 1, "xxxx    "}, {25, 1, "    "}}},
      {"ED to the start", "\x1b[2;5H\x1b[1J", {{1, 1, "    "}, {2, 1, "     xx"}, {3, 1, "x"}}},
      {"ED, all, homes", "\x1b[2;5H\x1b[2J", {{1, 1, "    "}, {25, 77, "    "}}, 1, 1},
      {"ECH", "\x1b[2;5H\x1b[3X", {{2, 1, "xxxx   xx"}}},
      {"erasing takes the background", "\x1b[44m\x1b[2;5H\x1b[K", {{2, 5, " ", 0x17}, {2, 4, "x", 0x07}}},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh full screen, or the blanks of the one before could hide a failure.
    ScreenModel m = FullScreen();
    AnsiScreen(m).Write(c.bytes);
    Check(m, c);
  }
}

// In the sysop's window the text keeps to rows 1 to 23: the status rows
// are never written, scrolled or cleared.
TEST(AnsiScreen, KeepsToTheWindow) {
  ScreenModel m;
  // The two status rows are filled before the window is set and compared whole at the end, so one
  // changed cell in them fails the test.
  m.FillRow(24, 'S', 0x70);
  m.FillRow(25, 'T', 0x70);
  m.SetWindow(1, 23);
  AnsiScreen screen(m);
  // Row 25 lies outside the window, so the move stops at row 23 and the X lands there.
  screen.Write("\x1b[1;1Hfirst\x1b[25;1HX");
  EXPECT_EQ(m.CursorRow(), 23);
  EXPECT_EQ(m.GetCell(23, 1).ch, 'X');
  // The line feed on row 23 scrolls the window only: X goes up to row 22 and "first" leaves at the
  // top. The move down by 99 stays on row 23, and the erase begins after "next", so that word
  // remains.
  screen.Write("\r\nnext\x1b[99B\x1b[J");
  EXPECT_EQ(m.RowText(22).substr(0, 2), "X ");
  EXPECT_EQ(m.RowText(23).substr(0, 5), "next ");
  EXPECT_EQ(m.RowText(1).substr(0, 5), "     ") << "row 1 scrolled away";
  screen.Write("\x1b[2J");
  EXPECT_EQ(m.RowText(23).substr(0, 5), "     ");
  EXPECT_EQ(m.RowText(24), std::string(80, 'S'));
  EXPECT_EQ(m.RowText(25), std::string(80, 'T'));
}

// Other output moving the model's cursor between writes is followed, and
// the model's colour is left as the text set it.
TEST(AnsiScreen, FollowsTheModelsCursor) {
  ScreenModel m;
  AnsiScreen screen(m);
  screen.Write("\x1b[1;32mab");
  // Moves the cursor behind the interpreter's back. A position remembered by the interpreter would
  // put the c at row 1, column 3.
  m.Locate(10, 20);
  screen.Write("c");
  EXPECT_EQ(m.GetCell(10, 20).ch, 'c');
  EXPECT_EQ(m.GetCell(10, 20).attr, 0x0A);
  EXPECT_EQ(m.CurrentAttribute(), 0x0A);
  // Printing through the model carries on at column 21, which shows that the interpreter left the
  // model's cursor just after its own text.
  m.Print("d");
  EXPECT_EQ(m.GetCell(10, 21).ch, 'd');
}

// A pending wrap survives between writes but not a move by someone else.
TEST(AnsiScreen, APendingWrapBetweenWrites) {
  ScreenModel m;
  AnsiScreen screen(m);
  // The 80th character leaves the cursor on column 80 with a wrap owed, and the y of the next
  // write has to collect it.
  screen.Write(Repeat('x', 80));
  screen.Write("y");
  EXPECT_EQ(m.GetCell(2, 1).ch, 'y');
  screen.Write("\x1b[5;1H" + Repeat('x', 80));
  // The new place is also in column 80, so comparing the column alone would not reveal the move.
  // The owed wrap must be dropped, or the z would land in row 8.
  m.Locate(7, 80);
  screen.Write("z");
  EXPECT_EQ(m.GetCell(7, 80).ch, 'z');
  EXPECT_EQ(m.GetCell(8, 1).ch, ' ');
}

TEST(AnsiScreen, BeepsAndCursorVisibility) {
  ScreenModel m;
  AnsiScreen screen(m);
  screen.Write("\a\x1b[?25l");
  EXPECT_EQ(m.Beeps(), 1);
  EXPECT_FALSE(m.CursorVisible());
  // ESC c has to show the cursor again. The literal is split because c is a hex digit and would
  // become part of the escape.
  screen.Write(
      "\x1b"
      "c");
  EXPECT_TRUE(m.CursorVisible());
}

// A screen of art gives the same cells whatever the reads' sizes.
TEST(AnsiScreen, ArtInPiecesOfAnySize) {
  std::string art = "\x1b[0;1;37;44m\x1b[2J";
  for (int r = 1; r <= 30; ++r) {
    art += "\x1b[" + std::to_string(30 + r % 8) + "m\xdb\xb1 row " + std::to_string(r) + "\x1b[K";
    art += Repeat('\xc4', static_cast<size_t>(r * 7 % 90)) + "\r\n";
  }
  // Saving, moving away, restoring and erasing a row come last, so the saved position and the
  // colours must also survive being cut into pieces.
  art += "\x1b[s\x1b[12;40H\x1b[5;33mmid\x1b[u\x1b[1A\x1b[2Kend";
  ScreenModel whole;
  AnsiScreen(whole).Write(art);
  for (size_t piece : {1u, 2u, 3u, 7u, 64u}) {
    ScreenModel m;
    AnsiScreen screen(m);
    // substr shortens the last piece to what is left, so the size need not divide the length.
    for (size_t i = 0; i < art.size(); i += piece) screen.Write(std::string_view(art).substr(i, piece));
    for (int r = 1; r <= ScreenModel::kRows; ++r) {
      // ASSERT ends the test at the first differing row, so one early slip does not report each
      // later row as well.
      ASSERT_EQ(RowOf(m, r), RowOf(whole, r)) << "pieces of " << piece << ", row " << r;
    }
    EXPECT_EQ(m.CursorRow(), whole.CursorRow());
    EXPECT_EQ(m.CursorColumn(), whole.CursorColumn());
  }
}

TEST(AnsiColours, SgrSetsTheSameColoursFromAnyState) {
  const std::string settings[] = {"\x1b[0m", "\x1b[1;33;44m", "\x1b[5;7;31m", "\x1b[95;104m",
                                  "\x1b[1;5;36;47m"};
  for (const std::string& s : settings) {
    ScreenModel a;
    AnsiScreen first(a);
    first.Write(s);
    const AnsiColours colours = first.Interpreter().Colours();
    ScreenModel b;
    AnsiScreen second(b);
    // The second screen starts with bold, blink, reverse and a bright colour on red. Sgr() must
    // therefore switch off what its colours lack, not just add what they have.
    second.Write("\x1b[1;5;7;93;41m" + colours.Sgr());
    EXPECT_EQ(second.Interpreter().Colours(), colours) << testing::PrintToString(s);
  }
}

}  // namespace
}  // namespace hatchwork::platform
