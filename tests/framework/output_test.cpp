/*
 * Checks the bytes that text output sends to the caller against the cells it draws on the local
 * screen, and the row and column it keeps in the door context. Each test builds a Call, which
 * installs an in-memory platform and sets a known starting state, then runs an output function and
 * compares the recorded sends, the screen cells and the context fields. The sends are compared as
 * a list where their number and order matter, and as one string elsewhere. The last tests cover
 * the packing of colours into an attribute byte and the length of a timed wait.
 */
#include "framework/output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "caller/door_context.h"
#include "framework/reset.h"
#include "framework/session.h"
#include "platform/memory/sim.h"
#include "platform/screen.h"

namespace hatchwork {
namespace {

// A std::string, so that E + "[0m" concatenates; two literals can't be added.
const std::string E = "\x1b";

// A remote call on the in-memory platform, output row and column at 1.
struct Call {
  platform::SimPlatform sim;
  // Door() is reached without the Call and keeps its values between cases, so every Call resets it
  // and sets the fields that output depends on. Tests change further fields only after building
  // the Call.
  explicit Call(bool ansiDetected = true, bool ansiEnabled = true) {
    sim.Install();
    ResetAll();
    DoorContext& d = Door();
    d.ansiDetected = ansiDetected;
    d.ansiEnabled = ansiEnabled;
    d.displayOn = true;
    d.outputRow = 1;
    d.outputColumn = 1;
    sim.Open(platform::LineSettings{});
  }
  uint8_t Attr(int row, int col) const { return sim.screen.GetCell(row, col).attr; }
  // Screen columns count from 1 and string positions from 0, hence the minus one.
  std::string Cells(int row, int col, size_t n) const { return sim.screen.RowText(row).substr(col - 1, n); }
};

struct ShowCase {
  const char* name;
  std::string text;
  // Blink and beep are flags: zero is off, and the cases use 1 for on.
  int fg, blink, beep;
  std::string ansi;   // an ANSI caller with colour, after the cursor sequence ESC[1;1f
  std::string plain;  // a plain-text caller
};

TEST(ShowText, CallerBytesForMarkersBlinkAndBeep) {
  // A marker pair is removed and its text gets the marker's colour. The sequence ESC[0m after it
  // clears the colour, so the base colour is sent again for the rest, even when nothing follows.
  // Foreground 12 is 8 + 4: the 8 gives the brightness digit 1, and red gives 31, hence 1;31.
  // Blink puts 5 in place of that digit, for the whole text without a pair and for the marked
  // words alone with one.
  const std::vector<ShowCase> cases = {
      {"no markers", "Hello", 14, 0, 0, E + "[1;33;40mHello", "Hello"},
      {"single at sign", "mail @ home", 7, 0, 0, E + "[0;37;40mmail @ home", "mail @ home"},
      {"single right brace", "a } b", 7, 0, 0, E + "[0;37;40ma } b", "a } b"},
      {"one pair", "Say @hi@ now", 7, 0, 0,
       E + "[0;37;40mSay " + E + "[1;36;40mhi" + E + "[0m" + E + "[0;37;40m now", "Say hi now"},
      {"only the first pair", "@a@ and @b@", 7, 0, 0, E + "[1;36;40ma" + E + "[0m" + E + "[0;37;40m and @b@",
       "a and @b@"},
      {"star gives the dark colour", "see *@this@.", 15, 0, 0,
       E + "[1;37;40msee " + E + "[0;36;40mthis" + E + "[0m" + E + "[1;37;40m.", "see this."},
      {"table order beats position", "~x~ ^y^", 7, 0, 0,
       E + "[0;37;40m~x~ " + E + "[1;31;40my" + E + "[0m" + E + "[0;37;40m", "~x~ y"},
      {"a later kind when the first is single", "@ {y{", 7, 0, 0,
       E + "[0;37;40m@ " + E + "[1;33;40my" + E + "[0m" + E + "[0;37;40m", "@ y"},
      {"blink replaces the brightness digit", "Wait", 12, 1, 0, E + "[5;31;40mWait", "Wait"},
      {"blink on the marked words only", "Press <}ENTER}> to Continue", 12, 1, 0,
       E + "[1;31;40mPress <" + E + "[5;37;40mENTER" + E + "[0m" + E + "[1;31;40m> to Continue",
       "Press <ENTER> to Continue"},
      {"beep", "Time!", 12, 0, 1, E + "[1;31;40mTime!\a", "Time!\a"},
      {"bytes above 127 and controls pass", "\xb0\xdb\x01\tx", 7, 0, 0, E + "[0;37;40m\xb0\xdb\x01\tx",
       "\xb0\xdb\x01\tx"},
      {"markers after a NUL byte", std::string("a\0 @b@", 6), 7, 0, 0,
       E + "[0;37;40ma" + std::string(1, '\0') + " " + E + "[1;36;40mb" + E + "[0m" + E + "[0;37;40m",
       std::string("a\0 b", 4)},
  };
  for (const ShowCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      Call call;
      Show(CurrentSession(), c.text, c.fg, 0, c.blink, c.beep);
      // Cursor, colour and text must go out as a single send. Comparing the whole list also
      // catches an extra send, such as a reset after text that does not blink.
      std::vector<std::string> expected = {E + "[1;1f" + c.ansi};
      if (c.blink) expected.push_back(E + "[0m");  // reset after blinking text
      EXPECT_EQ(call.sim.sends, expected);
    }
    {
      // Without ANSI the caller gets no cursor or colour sequences and no blink reset, but the
      // markers are still removed and the beep is still sent.
      Call call(false, true);
      Show(CurrentSession(), c.text, c.fg, 0, c.blink, c.beep);
      EXPECT_EQ(call.sim.sends, std::vector<std::string>{c.plain});
    }
  }
}

TEST(ShowText, AnsiCallerWithColourOffGetsNoColourAndLocalIsBrightWhite) {
  Call call(true, false);
  std::string text = "Say @hi@ now";
  int16_t fg = 4, bg = 3, blink = 0, beep = 0, row = 5, col = 7, nl = 0, centre = 0, cs = 0;
  // ShowText takes its arguments by reference and writes back the values it used, so the test
  // needs named variables; Show accepts plain values.
  ShowText(CurrentSession(), text, fg, bg, blink, beep, row, col, nl, centre, cs);
  EXPECT_EQ(call.sim.sent, E + "[5;7fSay hi now");
  EXPECT_EQ(fg, 15);
  EXPECT_EQ(bg, 0);
  EXPECT_EQ(call.Cells(5, 7, 10), "Say hi now");
  for (int c = 7; c < 17; ++c) EXPECT_EQ(call.Attr(5, c), 0x0F) << c;

  // Without a pair the text goes as passed.
  call.sim.sends.clear();
  // The column moved on by the 12 characters of the earlier text as passed, at signs included: 7 +
  // 12 = 19.
  Show(CurrentSession(), "a@b", 2, 1);
  EXPECT_EQ(call.sim.sends, std::vector<std::string>{E + "[5;19fa@b"});
}

TEST(ShowText, LocalCellsCarryTheMarkerColourAndBlink) {
  Call call;
  Show(CurrentSession(), "ab*^cd^ef", 10, 1, 1, 0, 3, 2);
  EXPECT_EQ(call.Cells(3, 2, 6), "abcdef");
  const uint8_t plain = platform::AttributeOf(10, 1);
  // The star turns the marker's bright red 12 into 4, and the 16 asks for blink. The text around
  // the pair keeps colour 10 without blinking.
  const uint8_t marked = platform::AttributeOf(4 + 16, 1);  // dark red, blinking
  EXPECT_EQ(call.Attr(3, 2), plain);
  EXPECT_EQ(call.Attr(3, 3), plain);
  EXPECT_EQ(call.Attr(3, 4), marked);
  EXPECT_EQ(call.Attr(3, 5), marked);
  EXPECT_EQ(call.Attr(3, 6), plain);
  EXPECT_EQ(call.Attr(3, 7), plain);
  EXPECT_EQ(call.sim.screen.GetCell(3, 8).ch, ' ');
  // The column advances by the text as passed, markers and star included.
  EXPECT_EQ(Door().outputColumn, 2 + 9);
  EXPECT_EQ(call.sim.screen.CurrentAttribute(), platform::AttributeOf(15, 0));
}

TEST(ShowText, ColoursOutOfRangeAreWrittenBack) {
  Call call;
  std::string text = "x";
  int16_t fg = 20, bg = 9, blink = 0, beep = 0, row = 0, col = 0, nl = 0, centre = 0, cs = 0;
  // 20 and 9 lie outside the accepted colours and are replaced by bright white on black, both in
  // the variables and in the bytes sent.
  ShowText(CurrentSession(), text, fg, bg, blink, beep, row, col, nl, centre, cs);
  EXPECT_EQ(fg, 15);
  EXPECT_EQ(bg, 0);
  EXPECT_EQ(call.sim.sent, E + "[1;1f" + E + "[1;37;40mx");
  EXPECT_EQ(call.Attr(1, 1), 0x0F);

  // The marker colour is what the caller's fg holds afterwards; blink adds 16.
  text = "@a@";
  fg = 7, bg = 0, blink = 1;
  ShowText(CurrentSession(), text, fg, bg, blink, beep, row, col, nl, centre, cs);
  EXPECT_EQ(fg, 11 + 16);
}

TEST(ShowText, CaseConversionChangesTheCallersText) {
  Call call;
  std::string text = "MiXed";
  // A cs of 1 converts to upper case and -1 to lower. The second call starts from the text that
  // the first one rewrote.
  int16_t fg = 7, bg = 0, blink = 0, beep = 0, row = 0, col = 0, nl = 0, centre = 0, cs = 1;
  ShowText(CurrentSession(), text, fg, bg, blink, beep, row, col, nl, centre, cs);
  EXPECT_EQ(text, "MIXED");
  cs = -1;
  ShowText(CurrentSession(), text, fg, bg, blink, beep, row, col, nl, centre, cs);
  EXPECT_EQ(text, "mixed");
}

TEST(ShowText, LiteralFlagShowsMarkersForOneCall) {
  Call call(false, true);
  Door().literalFlag = true;
  // The first call uses up the flag, so the second treats the same text as marked. It starts at
  // column 4 and leaves the three cells checked below as the first call drew them.
  Show(CurrentSession(), "@a@", 12);
  Show(CurrentSession(), "@a@", 12);
  EXPECT_EQ(call.sim.sends, (std::vector<std::string>{"@a@", "a"}));
  EXPECT_FALSE(Door().literalFlag);
  EXPECT_EQ(call.Cells(1, 1, 3), "@a@");
  EXPECT_EQ(call.Attr(1, 1), 12);
}

TEST(ShowText, PlacementCentringAndColumnHold) {
  struct Case {
    const char* name;
    size_t length;
    int row, col, centre;
    int16_t startRow, startColumn, endColumn;
  };
  // Row or column 0 keeps the current one. Three characters centred start at (80 - 3) / 2 = 38 and
  // end at 38 + 3 = 41. Longer text never starts left of column 1, and the column is held at 80:
  // 10 + 75 would be 85.
  const std::vector<Case> cases = {
      {"centred 3", 3, 0, 0, 1, 1, 38, 41},
      {"centred 79", 79, 0, 0, 1, 1, 1, 80},
      {"centred 80", 80, 0, 0, 1, 1, 1, 80},
      {"centred past 80 starts at 1", 200, 0, 0, 1, 1, 1, 80},
      {"row 30 is row 23", 2, 30, 4, 0, 23, 4, 6},
      {"column 0 keeps the column", 2, 2, 0, 0, 2, 9, 11},
      {"75 at column 10 holds at 80", 75, 0, 10, 0, 1, 10, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call call;
    // A start other than 1 tells a kept column from one that was reset.
    Door().outputColumn = 9;
    Show(CurrentSession(), std::string(c.length, 'x'), 7, 0, 0, 0, c.row, c.col, 0, c.centre);
    std::string cursor = E + "[" + std::to_string(c.startRow) + ";" + std::to_string(c.startColumn) + "f";
    // ASSERT, because the next line reads the first send and must not run on an empty list.
    ASSERT_EQ(call.sim.sends.size(), 1u);
    EXPECT_EQ(call.sim.sends[0].substr(0, cursor.size()), cursor);
    EXPECT_EQ(Door().outputRow, c.startRow);
    EXPECT_EQ(Door().outputColumn, c.endColumn);
    EXPECT_EQ(call.sim.screen.GetCell(c.startRow, c.startColumn).ch, 'x');
  }
}

TEST(ShowText, NewlineAndBlinkResetComeAfterTheText) {
  Call call;
  Show(CurrentSession(), "go", 12, 0, 1, 0, 4, 1, 1);
  // The line end goes out while blink is still on, and the reset follows as the last send.
  EXPECT_EQ(call.sim.sends, (std::vector<std::string>{E + "[4;1f" + E + "[5;31;40mgo", "\r\n", E + "[0m"}));
  EXPECT_EQ(Door().outputRow, 5);
  EXPECT_EQ(Door().outputColumn, 1);
  EXPECT_EQ(call.sim.screen.CursorRow(), 5);
}

TEST(ShowText, DisplayOffAndLocalMode) {
  {
    Call call;
    // Turning the display off silences the local screen only; the caller still gets every byte.
    Door().displayOn = false;
    Show(CurrentSession(), "hidden", 7);
    EXPECT_EQ(call.sim.sent, E + "[1;1f" + E + "[0;37;40mhidden");
    EXPECT_EQ(call.sim.screen.RowText(1), std::string(80, ' '));
  }
  {
    Call call;
    // Local mode is the reverse: nothing is sent, and the cells carry the blink as 7 + 16.
    Door().localMode = true;
    Show(CurrentSession(), "local", 7, 0, 1, 1, 0, 0, 1);
    EXPECT_TRUE(call.sim.sends.empty());
    EXPECT_EQ(call.Cells(1, 1, 5), "local");
    EXPECT_EQ(call.Attr(1, 1), platform::AttributeOf(7 + 16, 0));
    EXPECT_EQ(call.sim.screen.Beeps(), 0);  // the beep is the caller's only
  }
}

TEST(EndLines, SecondLineEndOnceTheRowIsTwentyThree) {
  Call call;
  Door().outputRow = 22;
  Door().outputColumn = 40;
  // Reaching row 23 from row 22 costs one line end; the doubling starts with the next one.
  EndLines(CurrentSession(), 1);
  EXPECT_EQ(call.sim.sent, "\r\n");
  EXPECT_EQ(Door().outputRow, 23);
  EXPECT_EQ(Door().outputColumn, 1);
  call.sim.sent.clear();
  // Already on row 23, each of the two lines sends two line ends, four in all, and the row stays
  // at 23.
  EndLines(CurrentSession(), 2);
  EXPECT_EQ(call.sim.sent, "\r\n\r\n\r\n\r\n");
  EXPECT_EQ(Door().outputRow, 23);

  call.sim.sent.clear();
  // A count of zero or below does nothing: no bytes are sent and the row is kept.
  EndLines(CurrentSession(), 0);
  EndLines(CurrentSession(), -3);
  EXPECT_EQ(call.sim.sent, "");
  EXPECT_EQ(Door().outputRow, 23);
}

TEST(EndLines, LocalWindowScrollsInsideRowsOneToTwentyThree) {
  Call call;
  call.sim.screen.SetWindow(1, 23);
  // A cell below the window, which the scroll must not touch.
  call.sim.screen.PutCell(24, 1, 'S', 0x70);
  Door().localMode = true;
  Show(CurrentSession(), "top", 7, 0, 0, 0, 1, 1);
  Show(CurrentSession(), "bottom", 7, 0, 0, 0, 23, 1);
  EndLines(CurrentSession(), 1);
  EXPECT_TRUE(call.sim.sends.empty());
  // The window scrolled by one row: the text from row 23 is now on 22, and the text on row 1 is
  // gone.
  EXPECT_EQ(call.Cells(22, 1, 6), "bottom");
  EXPECT_EQ(call.Cells(1, 1, 3), "   ");
  EXPECT_EQ(call.sim.screen.GetCell(24, 1).ch, 'S');
  EXPECT_EQ(call.sim.screen.CursorRow(), 23);
}

TEST(ClearScreens, ClearsBothScreensAndDrawsTheStatusRows) {
  Call call;
  Door().outputRow = 9;
  Door().outputColumn = 9;
  call.sim.screen.PutCell(10, 10, 'x', 7);
  ClearScreens(CurrentSession());
  // The colour goes ahead of the clear, in the same send.
  EXPECT_EQ(call.sim.sends, std::vector<std::string>{E + "[1;37;40m" + E + "[2J"});
  EXPECT_EQ(Door().outputRow, 1);
  EXPECT_EQ(Door().outputColumn, 1);
  EXPECT_EQ(call.sim.screen.GetCell(10, 10).ch, ' ');
  EXPECT_EQ(call.Attr(10, 10), 0x07);
  EXPECT_EQ(call.sim.screen.WindowTop(), 1);
  EXPECT_EQ(call.sim.screen.WindowBottom(), 23);
  EXPECT_EQ(call.sim.screen.CursorRow(), 1);
  EXPECT_EQ(call.sim.screen.CursorColumn(), 1);
  EXPECT_TRUE(call.sim.screen.CursorVisible());
  // The status rows lie below the window of rows 1 to 23 and have their own attribute.
  EXPECT_EQ(call.Attr(24, 80), 0x70);
  EXPECT_EQ(call.Cells(25, 60, 9), "HOME=Help");

  // The arguments convert to false and true: no ANSI detected, colour enabled. This Call installs
  // its own platform while the first is still in scope, so the form feed is recorded here.
  Call plain(0, -1);
  ClearScreens(CurrentSession());
  EXPECT_EQ(plain.sim.sent, "\f");
}

// The drop file carries the time as last computed: a call with the display
// off from the start must still have it computed.
TEST(ClearScreens, ComputesTheTimeWithTheDisplayOff) {
  Call call;
  Door().displayOn = false;
  Door().timeLeftAtStart = 45;
  Door().doorStartMinute = 600;  // 10:00, the simulated start
  Door().logonMinute = 590;
  // Twenty seconds are less than a minute, so all 45 minutes are left, and the time online is 600
  // - 590 = 10.
  call.sim.Advance(20);
  ClearScreens(CurrentSession());
  EXPECT_EQ(Door().minutesLeft, 45);
  EXPECT_EQ(Door().minutesOnline, 10);
  // The status row stays blank although the times behind it were computed.
  EXPECT_EQ(call.sim.screen.RowText(25), std::string(80, ' '));
  EXPECT_EQ(call.Attr(25, 1), 0x07);
}

TEST(TextAttribute, PacksColoursBlinkAndBackground) {
  EXPECT_EQ(TextAttribute(12, 0), 12);
  // 28 is 12 + 16; the 16 becomes the top bit, 128, of the attribute.
  EXPECT_EQ(TextAttribute(28, 0), 128 + 12);
  EXPECT_EQ(TextAttribute(0, 7), 112);
  EXPECT_EQ(TextAttribute(15, 8), 128 + 15);  // a background of 8 sets the blink bit
  int16_t out = 0;
  // This overload writes the result to its last argument: 4 * 16 + 14 = 78.
  TextAttribute(14, 4, out);
  EXPECT_EQ(out, 4 * 16 + 14);
}

// Modulo 16 is the non-negative remainder, so a negative colour still gives
// an attribute byte, the same one the screen model draws with.
TEST(TextAttribute, NegativeColoursStayInsideTheByte) {
  struct Case {
    int16_t fg, bg, attribute;
  } cases[] = {
      {-1, 0, 128 + 15},                       // -1 has the blink bit, and -1 modulo 16 is 15
      {0, -1, 15 * 16},        {-16, 0, 128},  // blink bit, no colour bits
      {-17, -2, 14 * 16 + 15}, {-32768, 7, 7 * 16},
  };
  // For -17 the remainder is 15, where the language's own % would give -1. The 16 bit is clear in
  // -17, so no blink is added; the top bit of the expected value comes from the background, 14 *
  // 16 = 224.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "fg " << c.fg << " bg " << c.bg);
    EXPECT_EQ(TextAttribute(c.fg, c.bg), c.attribute);
    EXPECT_EQ(TextAttribute(c.fg, c.bg), platform::AttributeOf(c.fg, c.bg));
  }
}

TEST(WaitSeconds, WaitsEighteenTicksPerUnitAndKeysDoNotCutIt) {
  Call call;
  call.sim.KeysAt(0.5, "x");
  WaitSeconds(CurrentSession(), 5);
  // Five units are 90 timer ticks at 18.2 a second, about 4.95 seconds and so slightly less than
  // five. The key at 0.5 does not shorten the wait.
  EXPECT_DOUBLE_EQ(call.sim.Elapsed(), 5 * 18 / 18.2);
  WaitSeconds(CurrentSession(), 0);
  // The elapsed time is unchanged, so a wait of zero returns at once.
  EXPECT_DOUBLE_EQ(call.sim.Elapsed(), 5 * 18 / 18.2);
  EXPECT_TRUE(call.sim.ReadKey().has_value());  // the key is still there
}

}  // namespace
}  // namespace hatchwork
