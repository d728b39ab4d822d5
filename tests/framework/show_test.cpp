/*
 * Checks coloured text and the display of files by comparing two screens: the sysop's local
 * window, and a model of the caller's screen made by running the sent bytes through an ANSI
 * interpreter. The tests set the door's output position and terminal state, show a text or a file,
 * and then look at the bytes, the cell attributes and the position where output goes on. That
 * position matters because coloured output starts with a cursor move built from it. The door's log
 * is tested here too, and the last test takes a whole call through the test kit.
 */
#include <gtest/gtest.h>

#include <hatchwork/testing.h>

#include <filesystem>
#include <string>
#include <vector>

#include "caller/convert.h"
#include "caller/door_context.h"
#include "caller/errors.h"
#include "door_sim.h"
#include "framework/config.h"
#include "framework/door_log.h"
#include "framework/output.h"
#include "framework/prompts.h"
#include "framework/run.h"
#include "framework/show_file.h"
#include "framework/styled_output.h"
#include "platform/ansi.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "support/error_of.h"
#include "support/temp_dir.h"

namespace hatchwork::testing {
namespace {

const std::string E = "\x1b";

// Every cell of the sysop's window (rows 1 to 23) against the caller's
// screen.
void ExpectSameWindow(const platform::ScreenModel& local, const platform::ScreenModel& caller) {
  for (int row = 1; row <= 23; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const platform::Cell here = local.GetCell(row, col), there = caller.GetCell(row, col);
      // ASSERT stops at the first cell that differs, so one mismatch does not print up to 1840
      // messages. It leaves only this function; the calling test goes on.
      ASSERT_TRUE(here.ch == there.ch && here.attr == there.attr)
          << "row " << row << " col " << col << ": local '" << here.ch << "' " << int{here.attr}
          << ", caller '" << there.ch << "' " << int{there.attr} << "\nlocal:  " << local.RowText(row)
          << "\ncaller: " << caller.RowText(row);
    }
  }
}

// A remote caller with ANSI and colour, the local window as start-up
// leaves it (rows 1 to 23).
class ShowTest : public DoorSim {
 protected:
  ShowTest() {
    Remote();
    session.door.ansiDetected = true;
    session.door.ansiEnabled = true;
    sim.screen.SetWindow(1, 23);
  }
  uint8_t Attr(int row, int col) const { return sim.screen.GetCell(row, col).attr; }

  // The caller's screen after every byte it got, read by the interpreter
  // a terminal of `rows` rows would be.
  platform::ScreenModel CallerScreen(int rows = 24) const {
    // The model starts blank and replays sim.sent from its beginning. A test that clears sent must
    // therefore blank the local window as well, or the two screens no longer have the same
    // history.
    platform::ScreenModel model;
    // The row count decides when the model scrolls. The default 24 is one more than the sysop's
    // window has.
    model.SetWindow(1, rows);
    platform::AnsiScreen(model).Write(sim.sent);
    return model;
  }
  void ExpectWindowMatchesCaller(const platform::ScreenModel& caller) const {
    ExpectSameWindow(sim.screen, caller);
  }
  TempDir dir;
};

TEST_F(ShowTest, ColourCodesMakeRunsForBothScreens) {
  struct Case {
    const char* what;
    std::string text;
    Style style;
    std::string ansi;            // after the cursor placing ESC[1;1f
    std::string plain;           // a caller without ANSI
    std::vector<uint8_t> attrs;  // the local cells, one per character shown
  };
  const Style yellow = Style{}.Colours(colour::kYellow);
  // Attributes are background times 16 plus foreground. In the second case |12 sets the foreground
  // to 12, giving 0x0c, and |17 sets only the background, to 17 - 16 = 1, giving 16 + 12 = 0x1c. A
  // reset goes back to the style's colours, yellow in the third case, and not to grey. Blinking
  // adds 0x80 to the attribute.
  const Case cases[] = {
      {"style's colours", "Hi", yellow, E + "[0;1;33;40mHi", "Hi", {0x0e, 0x0e}},
      {"pipe codes change foreground and background",
       "a|12b|17c",
       Style{},
       E + "[0;37;40ma" + E + "[0;1;31;40mb" + E + "[0;1;31;44mc",
       "abc",
       {0x07, 0x0c, 0x1c}},
      {"names in braces",
       "{light cyan on blue}x{reset}y",
       yellow,
       E + "[0;1;36;44mx" + E + "[0;1;33;40my",
       "xy",
       {0x1b, 0x0e}},
      {"highlight markers are text", "Say @hi@ ~now~", Style{}, E + "[0;37;40mSay @hi@ ~now~",
       "Say @hi@ ~now~", std::vector<uint8_t>(14, 0x07)},
      {"escaped codes are shown", "||12 {{red}", Style{}, E + "[0;37;40m|12 {red}", "|12 {red}",
       std::vector<uint8_t>(9, 0x07)},
      {"blink ends with a reset", "{blink}!", Style{}, E + "[0;5;37;40m!" + E + "[0m", "!", {0x87}},
      {"beep after the text", "x", Style{}.Beeping(), E + "[0;37;40mx\a", "x\a", {0x07}},
      {"upper case leaves the codes",
       "{red}ab",
       Style{}.Cased(TextCase::kUpper),
       E + "[0;31;40mAB",
       "AB",
       {0x04, 0x04}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool ansi : {true, false}) {
      session.door.ansiDetected = ansi;
      // Both passes start at row 1, column 1, which the expected ESC[1;1f depends on.
      session.door.outputRow = session.door.outputColumn = 1;
      sim.sends.clear();
      sim.screen.ClearAll();
      Show(session, c.text, c.style);
      // Codes, text and beep go out together in one send, however many colour runs there are.
      ASSERT_EQ(sim.sends.size(), 1U);
      EXPECT_EQ(sim.sends[0], ansi ? E + "[1;1f" + c.ansi : c.plain);
      // The sysop's cells are coloured even when the caller has no ANSI, so both passes expect the
      // same attributes.
      for (size_t i = 0; i < c.attrs.size(); ++i)
        EXPECT_EQ(Attr(1, static_cast<int>(i) + 1), c.attrs[i]) << i;
      // Only characters shown move the column: the nine characters of a|12b|17c fill three cells
      // and leave it at 4, and a beep adds nothing.
      EXPECT_EQ(session.door.outputColumn, static_cast<int16_t>(1 + c.attrs.size()));
    }
  }
}

TEST_F(ShowTest, TheOlderRoutinesReadNoColourCodes) {
  // Given a colour number instead of a Style, Show sends the pipe and brace codes as plain text,
  // all of it in colour 7.
  hatchwork::Show(session, "|14A {yellow}", 7);
  EXPECT_EQ(sim.sends.back(), E + "[1;1f" + E + "[0;37;40m|14A {yellow}");
  EXPECT_EQ(RowTrimmed(1), "|14A {yellow}");
}

TEST_F(ShowTest, AlignmentCountsWhatTheCallerReads) {
  struct Case {
    Align align;
    std::string text;
    int column;
  };
  const std::string wide = "|14" + std::string(100, 'w');
  // Four characters that end at column 80 start at 77, and (80 - 4) / 2 gives 38 for the centre.
  // Counting the three code characters as well would move the right-aligned text to 74. A text
  // wider than the row starts at column 1, never to the left of it.
  const Case cases[] = {
      {Align::kCentre, "|14four", 38},
      {Align::kRight, "|14four", 77},
      {Align::kCentre, wide, 1},
      {Align::kRight, wide, 1},
  };
  for (const Case& c : cases) {
    session.door.outputRow = 5;
    session.door.outputColumn = 1;
    sim.sends.clear();
    Show(session, c.text, Style{}.Aligned(c.align));
    EXPECT_TRUE(sim.sends.at(0).starts_with(E + "[5;" + std::to_string(c.column) + "f")) << sim.sends.at(0);
    // The substr from 3 skips the |14 in front of the shown text.
    EXPECT_EQ(Row(5).substr(c.column - 1, 4), c.text.substr(3, 4));
  }
}

TEST_F(ShowTest, ShowLineEndsTheLineAndKeepsTheWindow) {
  // The first line is written on row 22 and the second on 23, the last of the window. Ending the
  // second scrolls the window by one, so they finish on rows 21 and 22 while the output row stays
  // at 23.
  session.door.outputRow = 22;
  ShowLine(session, "one");
  ShowLine(session, "two");
  EXPECT_EQ(session.door.outputRow, 23);
  EXPECT_EQ(session.door.outputColumn, 1);
  EXPECT_EQ(RowTrimmed(21), "one");
  EXPECT_EQ(RowTrimmed(22), "two");
  // The caller's screen has no window: it scrolls once more at the bottom.
  EXPECT_EQ(sim.sends.back(), "\r\n\r\n");
}

// An ANSI screen as art files are drawn: cursor moves, colours, CP437.
std::string ArtScreen() {
  std::string art = E + "[2J" + E + "[H";
  art += E + "[1;33;44m\xc9" + std::string(30, '\xcd') + "\xbb" + E + "[0m\r\n";
  art += E + "[5;10H" + E + "[31mRED " + E + "[1;5;32mblinking green" + E + "[0m";
  // Columns 70 to 80 hold 11 of the 25 characters; the other 14 go on in row 11, so both screens
  // must wrap alike.
  art += E + "[10;70Hfar right text that wraps";
  // The door's own colour codes stand among the ANSI sequences here, so a file may mix the two.
  art += E + "[12;1H|14pipe yellow |17on blue{reset} plain";
  // The rest of row 20 is erased while a blue background is set, which both screens must treat the
  // same way.
  art += E + "[20;1H" + E + "[44m" + E + "[K" + E + "[0m\r\nlast line";
  // The 0x1a byte ends the text; what follows it must reach neither screen.
  return art + "\x1a" + "SAUCE00 not shown";
}

TEST_F(ShowTest, AnAnsiScreenLooksTheSameOnBothScreens) {
  ClearScreens(session);
  platform::ReplaceFile(session.platform, "ART.ANS", ArtScreen());
  session.door.terminal.rows = 24;
  // The name is given in lower case although the file was written as ART.ANS, so the lookup must
  // not depend on case.
  EXPECT_TRUE(ShowFile(session, "art.ans"));
  const platform::ScreenModel caller = CallerScreen();
  ExpectWindowMatchesCaller(caller);
  EXPECT_EQ(sim.sent.find("SAUCE"), std::string::npos);
  EXPECT_EQ(caller.RowText(12).substr(0, 31), "pipe yellow on blue plain      ");
  EXPECT_EQ(caller.GetCell(12, 1).attr, 0x0e);
  // The 12 characters of "pipe yellow " put the first blue cell at column 13: 1 * 16 + 14 = 0x1e.
  // The reset takes effect from column 20, ahead of the word checked at 21.
  EXPECT_EQ(caller.GetCell(12, 13).attr, 0x1e);
  EXPECT_EQ(caller.GetCell(12, 21).attr, 0x07);
  // "RED " starts at column 10, so the blinking text starts at 14: 0x80 for the blink plus 0x0a
  // for light green.
  EXPECT_EQ(caller.GetCell(5, 14).attr, 0x8a);
  EXPECT_EQ(static_cast<unsigned char>(Row(1)[0]), 0xc9);
  // The nine characters of the last line leave the next free cell at row 21, column 10.
  EXPECT_EQ(session.door.outputRow, 21);
  EXPECT_EQ(session.door.outputColumn, 10);
}

std::string Trimmed(std::string text) {
  // For a text of blanks alone the search gives npos, and adding 1 wraps it to 0, so the whole
  // text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string Numbered(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "|1" + std::to_string(i % 6) + "line " + std::to_string(i) + "\r\n";
  return s;
}

TEST_F(ShowTest, PagesAtTheCallersHeightWithAMorePrompt) {
  struct Case {
    const char* what;
    int rows;                       // the caller's, 0 unknown
    std::vector<std::string> keys;  // one at each prompt
    bool whole;
    int lastLine;            // the last line sent
    const char* lastOnRow1;  // what the caller's row 1 shows at the end
    bool sameScreens;        // false: the sysop's window, 23 rows, scrolled under a full page
  };
  const Case cases[] = {
      {"default 24 rows, going on", 0, {"\r"}, true, 30, "line 24", true},
      {"a short screen, two prompts", 12, {" ", "\x1b[B"}, true, 30, "line 23", true},
      {"stopped at the first prompt", 0, {"s"}, false, 23, "line 1", false},
      {"stopped at the second", 12, {"\r", "Q"}, false, 22, "line 12", true},
      {"Esc stops", 12, {"\x1b"}, false, 11, "line 1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim.sent.clear();
    sim.screen.SetWindow(1, 23);
    sim.screen.SetColor(7, 0);  // blank as a fresh terminal is
    sim.screen.ClearAll();
    session.door.outputRow = session.door.outputColumn = 1;
    session.door.terminal.rows = static_cast<int16_t>(c.rows);
    platform::ReplaceFile(session.platform, "LIST.TXT", Numbered(1, 30));
    double t = sim.Elapsed() + 1;
    // The keys come a second apart, one for each prompt. The cursor-down key arrives as three
    // bytes at once and must go on to the next page, although it begins with the same byte as the
    // Esc that stops the listing.
    for (const std::string& key : c.keys) sim.LineBytesAt(t++, key);

    EXPECT_EQ(ShowFile(session, "LIST.TXT"), c.whole);
    EXPECT_NE(sim.sent.find("line " + std::to_string(c.lastLine) + "\r\n"), std::string::npos);
    EXPECT_EQ(sim.sent.find("line " + std::to_string(c.lastLine + 1) + "\r\n"), std::string::npos);
    const platform::ScreenModel caller = CallerScreen(c.rows == 0 ? 24 : c.rows);
    EXPECT_EQ(Trimmed(caller.RowText(1)), c.lastOnRow1);
    if (c.sameScreens) ExpectWindowMatchesCaller(caller);
    for (int row = 1; row <= 24; ++row) {
      EXPECT_EQ(caller.RowText(row).find("More"), std::string::npos) << "the prompt is gone: " << row;
      if (row <= 23) {
        EXPECT_EQ(Row(row).find("More"), std::string::npos) << row;
      }
    }
    // The prompts are wiped from the screens, so they are counted in the sent bytes; one prompt is
    // expected for each key queued.
    size_t prompts = 0;
    for (size_t at = sim.sent.find("-- More --"); at != std::string::npos;
         at = sim.sent.find("-- More --", at + 1))
      ++prompts;
    EXPECT_EQ(prompts, c.keys.size());
  }
}

TEST_F(ShowTest, StartsOnAFreshLineAndKeepsTheOutputPosition) {
  struct Case {
    const char* what;
    bool localMode, displayOn;
    bool sent, drawn;  // the caller got the file; the sysop's window shows it
  };
  const Case cases[] = {
      {"remote, display on", false, true, true, true},
      {"remote, display off", false, false, true, false},
      {"a local logon", true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    session.door.localMode = c.localMode;
    session.door.displayOn = c.displayOn;
    sim.sent.clear();
    sim.screen.SetColor(7, 0);
    sim.screen.ClearAll();
    session.door.outputRow = 3;
    session.door.outputColumn = 1;
    // This leaves the cursor in the middle of row 3, so the file has to begin on row 4.
    Show(session, "menu");
    // The cursor move skips five columns, so "two" fills columns 6 to 8 of row 5 and the next
    // output belongs at column 9.
    platform::ReplaceFile(session.platform, "TWO.TXT", "|14one\r\n" + E + "[5Ctwo");
    EXPECT_TRUE(ShowFile(session, "TWO.TXT"));
    // The file begins below the text before it; the next output goes on
    // after its last character, where both screens' cursors are.
    EXPECT_EQ(session.door.outputRow, 5);
    // The position is the same in all three cases: it is kept up even when the window is not drawn
    // or nothing is sent.
    EXPECT_EQ(session.door.outputColumn, 9);
    EXPECT_EQ(sim.sent.find("one") != std::string::npos, c.sent);
    EXPECT_EQ(RowTrimmed(4) == "one" && RowTrimmed(5) == "     two", c.drawn) << Row(4) << "\n" << Row(5);
    if (c.drawn) {
      EXPECT_EQ(Attr(4, 1), 0x0e);
    }
    if (c.sent && c.drawn) ExpectWindowMatchesCaller(CallerScreen());
  }
}

TEST_F(ShowTest, APlainCallerGetsTheTextAlone) {
  session.door.ansiDetected = false;
  platform::ReplaceFile(session.platform, "ART.ANS", ArtScreen());
  EXPECT_TRUE(ShowFile(session, "ART.ANS"));
  EXPECT_EQ(sim.sent.find('\x1b'), std::string::npos) << sim.sent;
  // With the sequences taken out, the pieces of text on either side of them join up.
  EXPECT_NE(sim.sent.find("RED blinking green"), std::string::npos);
  EXPECT_NE(sim.sent.find("pipe yellow on blue plain"), std::string::npos);
}

TEST_F(ShowTest, AMissingFileShowsNothing) {
  // Error 53 is raised before the first byte goes out, so the caller's screen is left as it was.
  EXPECT_EQ(ErrorOf([&] { ShowFile(session, "NONE.ANS"); }), 53);
  EXPECT_TRUE(sim.sent.empty());
}

TEST_F(ShowTest, DoorLogWritesDatedLinesWhereTheSysopSaid) {
  struct Case {
    const char* what;
    std::string productName, dropFilePath, setting;
    std::string logPath;  // as DoorLogPath names it
    std::string file;     // where the lines are
  };
  std::filesystem::create_directory("NODE2");
  // The file name is the product name in lower case with blanks and punctuation dropped, or door
  // when there is none, and it goes into the drop file's directory. A setting replaces the whole
  // path. Backslashes and the case of node2 must still lead to the real NODE2 directory.
  const Case cases[] = {
      {"beside the drop file", "The Wall!", "NODE2\\DOOR.SYS", "", "NODE2\\thewall.log", "NODE2/thewall.log"},
      {"a bare drop-file name", "Wall 2", "DOOR.SYS", "", "wall2.log", "wall2.log"},
      {"a door with no name", "", "NODE2/DOOR.SYS", "", "NODE2/door.log", "NODE2/door.log"},
      {"the sysop's setting", "Wall", "NODE2\\DOOR.SYS", "node2\\my.log", "node2\\my.log", "NODE2/my.log"},
  };
  EXPECT_EQ(platform::DateText(sim.Now()) + " " + platform::TimeText(sim.Now()), "12-21-1992 10:00:00");
  auto stamp = [](const platform::LocalTime& t) {
    return platform::DateText(t) + " " + platform::TimeText(t);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    session.door.productName = c.productName;
    session.door.dropFilePath = c.dropFilePath;
    sim.environment["HATCHWORK_LOG"] = c.setting;
    EXPECT_EQ(DoorLogPath(session), c.logPath);
    const platform::LocalTime first = sim.Now();
    EXPECT_TRUE(DoorLog(session, "first"));
    // 61 seconds change both the minute and the second, so the two stamps cannot be mistaken for
    // each other.
    sim.Advance(61);
    const platform::LocalTime second = sim.Now();
    // Line ends, the escape byte and runs of blanks each become a single blank, so one entry stays
    // one line and no control sequence gets into the log.
    EXPECT_TRUE(DoorLog(session, "a caller's\r\nsecond\x1b[2J  line"));
    EXPECT_EQ(ReadFile(c.file),
              stamp(first) + " first\r\n" + stamp(second) + " a caller's second [2J line\r\n");
  }
}

TEST_F(ShowTest, ALogThatCannotBeWrittenLeavesTheCallGoing) {
  // The directory does not exist. DoorLog must answer false without raising an error, and must not
  // create it.
  sim.environment["HATCHWORK_LOG"] = "NO\\SUCH\\DIR.LOG";
  EXPECT_FALSE(DoorLog(session, "lost"));
  EXPECT_FALSE(std::filesystem::exists("NO"));
}

// A whole call: what the test kit's model of the caller's screen reads.
TEST(ShowCall, TheCallersScreenReadsThroughColoursAndCursorMoves) {
  for (const bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "a UTF-8 terminal" : "a CP437 terminal");
    SimulatedCall call("door.cfg");
    call.File("door.cfg", "DOOR.SYS\r\nThe Test Board\r\nx\r\ny\r\n");
    call.File("DOOR.SYS", SampleDoorSys("JANE ROE"));
    call.File("ART.ANS", ArtScreen());
    if (utf8) {
      call.CallerHasTerminal(platform::Charset::kUtf8).Setting("HATCHWORK_CHARSET", "utf8");
    } else {
      call.CallerHasAnsi();
    }
    bool whole = false;
    const int status = call.Run([&](const platform::Platform& platform) {
      return RunDoor(platform, [&](Session& session) {
        // Start-up leaves the configuration file open for a door's own lines; this door has none
        // to read.
        CloseConfigFile(session);
        DetectAnsi(session);
        ClearScreens(session);
        whole = ShowFile(session, "ART.ANS");
        WaitSeconds(session, 1);  // the line carries it all to the caller
        // Compared inside the dialogue, while the file is all that has been shown; the line below
        // and the closing text would change the screens.
        ExpectSameWindow(call.Sim().screen, call.CallerScreen());
        // Escaping the name makes a pipe or brace in it appear as typed instead of acting as a
        // colour code.
        ShowLine(session, "|14Hel|12lo{reset}, {light cyan}" +
                              EscapeColourCodes(Trim(session.door.userName)) + "|07!");
      });
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(whole);
    EXPECT_FALSE(call.CallerSaw({"Hello"})) << "a colour change splits the bytes";
    EXPECT_TRUE(call.CallerScreenShows("Hello, JANE ROE!"));
    EXPECT_FALSE(call.CallerScreenShows("|14"));
    // Output goes on right after the file's last character: 9 characters of the file and 16 of the
    // greeting make the 25 compared.
    EXPECT_EQ(call.CallerScreenRow(21).substr(0, 25), "last lineHello, JANE ROE!");
    EXPECT_EQ(call.CallerScreenRow(12).substr(0, 25), "pipe yellow on blue plain");
    EXPECT_EQ(call.CallerScreen().GetCell(12, 1).attr, 0x0e);
    // The model's cells hold CP437 bytes in both passes. Only the wire differs: the corner 0xc9
    // travels as the three bytes E2 95 94 to a UTF-8 terminal.
    EXPECT_EQ(call.CallerScreenRow(1).substr(0, 3), "\xc9\xcd\xcd");
    // The line carried the box drawing in the caller's own character set.
    EXPECT_EQ(call.Wire().find("\xe2\x95\x94") != std::string::npos, utf8);
  }
}

}  // namespace
}  // namespace hatchwork::testing
