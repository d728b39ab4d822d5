// Whole calls of the door on the simulated platform, read off the screen
// the caller's terminal shows.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <hatchwork/testing.h>

#include "lastcallers.h"

namespace {

using hatchwork::testing::SimulatedCall;

// Every line, the last one too, ends in CR LF, and an empty list gives an empty text. The tests
// compare whole files byte for byte against this form.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Opened in binary so that the CP437 bytes and line ends reach the simulated node unchanged. A
// file that cannot be opened gives an empty string.
std::string ShippedScreen() {
  std::ifstream in(LASTCALLERS_SCREEN, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Twelve calls from other nodes, one with a colour code in its name.
std::vector<std::string> Earlier() {
  std::vector<std::string> lines;
  // Eleven here and one below make twelve, two more than kShown, so CALLER 1 and CALLER 2 must
  // drop off the displayed list.
  for (int i = 1; i <= 11; ++i)
    lines.push_back(
        lastcallers::ListLine("CALLER " + std::to_string(i), "Shelbyville", 2, "hi " + std::to_string(i)));
  lines.push_back(lastcallers::ListLine("ODD |12NAME", "Ogdenville", 3, ""));
  return lines;
}

void SetUpNode(SimulatedCall& call) {
  call.File("lastcall.cfg", Lines({"DOOR.SYS", "The Test Board", "x", "y"}));
  call.File("DOOR.SYS", hatchwork::testing::SampleDoorSys("JANE ROE"));
  call.File("lastcall.ans", ShippedScreen());
  call.File("lastcall.txt", Lines(Earlier()));
}

// The row the bar is on: the menu row drawn white on blue.
int BarRow(const SimulatedCall& call) {
  // Returns 0 when no row has the bar's colours and -1 when more than one has, so a bar left
  // behind by a move fails the comparison just as a missing one does. Once -1, the result stays
  // -1.
  const hatchwork::platform::ScreenModel screen = call.CallerScreen();
  int bar = 0;
  for (int row = 1; row <= screen.WindowBottom(); ++row)
    if (screen.GetCell(row, 2).attr == 0x1F) bar = bar == 0 ? row : -1;
  return bar;
}

// The call is a member, so it exists before the constructor body adds the node's files, and each
// test gets its own. Tests that run a table of cases build one call per case instead, since the
// list file changes from call to call.
class LastCallers : public ::testing::Test {
 protected:
  LastCallers() { SetUpNode(call); }
  int Run() { return call.Run(lastcallers::RunLastCallers); }
  SimulatedCall call{"lastcall.cfg"};
};

// Hanging up at the end leaves the caller's screen as the door drew it.
TEST(LastCallersBar, MovesWithTheKeysOfEveryTerminalsFormSplitAtEveryByte) {
  // The menu takes rows 6 to 8, and the bar stops at its ends: three downs and an up go 6, 7, 8,
  // 8, 7. With wrapping, the same keys would end on row 8.
  struct Case {
    const char* keys;  // sent a byte at a time
    int barRow;        // the one row in the bar's colours
    const char* item;
  } cases[] = {
      {"", 6, " L  List the last callers"},     {"\x1b[B", 7, " C  Leave a comment"},
      {"\x1bOB\x1bOB", 8, " Q  Quit"},          {"\x1b[B\x1b[B\x1b[B\x1b[A", 7, " C  Leave a comment"},
      {"\x1b[F\x1b[H", 6, " L  List the last"}, {"\x1b[4~", 8, " Q  Quit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    SimulatedCall one("lastcall.cfg");
    SetUpNode(one);
    one.CallerHasAnsi();
    double at = 5;
    // Bytes arrive 0.1 seconds apart, so the door has to join a sequence across reads. For ESC [ B
    // they come at 5.0, 5.1 and 5.2, and the carrier drops at 6.3. An ESC taken for the Esc key
    // would leave the door and list the call, which the file check below would catch.
    for (const char* k = c.keys; *k != 0; ++k, at += 0.1) one.Sim().LineBytesAt(at, std::string(1, *k));
    one.Sim().CarrierDropAt(at + 1);
    EXPECT_EQ(one.Run(lastcallers::RunLastCallers), 0);
    EXPECT_EQ(BarRow(one), c.barRow) << one.Received();
    // rfind with position 0 can match only at the start of the row, so a result of 0 means "starts
    // with".
    EXPECT_EQ(one.CallerScreenRow(c.barRow).rfind(c.item, 0), 0u) << one.CallerScreenRow(c.barRow);
    EXPECT_EQ(one.FileText("lastcall.txt"), Lines(Earlier()));  // a dropped call is not listed
  }
}

TEST_F(LastCallers, TheListShowsTheNewestTenAsWritten) {
  call.CallerHasAnsi().CallerTypes("l").CallerHangsUp();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(call.CallerScreenRow(10).rfind("Name                   From", 0), 0u) << call.CallerScreenRow(10);
  // The heading is on row 10 and the ten calls fill rows 11 to 20: calls 3 to 11 on rows 11 to 19,
  // then the twelfth. The blank after each number keeps a short number from matching a longer one.
  EXPECT_EQ(call.CallerScreenRow(11).rfind("CALLER 3 ", 0), 0u) << call.CallerScreenRow(11);
  EXPECT_EQ(call.CallerScreenRow(19).rfind("CALLER 11 ", 0), 0u) << call.CallerScreenRow(19);
  EXPECT_EQ(call.CallerScreenRow(20).rfind("ODD |12NAME ", 0), 0u) << call.CallerScreenRow(20);  // as written
  EXPECT_FALSE(call.CallerScreenShows("CALLER 2 "));
}

// The ANSI art lands in the same cells on both screens (the closing lines
// leave it standing).
TEST_F(LastCallers, TheTitleScreenIsTheSameForCallerAndSysop) {
  // Quitting ends the run with the title still on rows 1 to 4. Text and attributes are compared
  // separately, because equal characters could still differ in colour.
  call.CallerHasAnsi().CallerTypes("q");
  EXPECT_EQ(Run(), 0);
  const hatchwork::platform::ScreenModel caller = call.CallerScreen();
  for (int row = 1; row <= 4; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(caller.RowText(row), call.ScreenRow(row));
    for (int column = 1; column <= 46; ++column)
      EXPECT_EQ(caller.GetCell(row, column).attr, call.Sim().screen.GetCell(row, column).attr) << column;
  }
  EXPECT_EQ(call.CallerScreenRow(2).rfind("\xba          L A S T   C A L L E R S           \xba", 0), 0u)
      << call.CallerScreenRow(2);
  // The box edge is column 1 and ten blanks follow, so column 12 is the L of LAST. 0x1E is
  // background 1 times 16 plus foreground 14.
  EXPECT_EQ(call.CallerScreen().GetCell(2, 12).attr, 0x1E);  // yellow on blue
}

TEST_F(LastCallers, CallerCommentsAndLeavesOnTheList) {
  call.CallerHasAnsi();
  // The first text ends with its own Enter, and "y" then signs it. The comment is only held at
  // this point; the list gets it when the caller leaves through Quit below.
  call.CallerTypes("c").CallerTypes("first time here\r").CallerTypes("y");
  call.CallerTypes("\x1b[F").CallerTypes("\r");  // End, pick Quit
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(call.CallerSaw({"Your comment: ", "Sign the list with it (Y/N)? ",
                              "goes on the list when you leave", "Thank you for using"}))
      << call.Received();
  std::vector<std::string> list = Earlier();
  list.push_back(lastcallers::ListLine("JANE ROE", "Springfield", 1, "first time here"));
  // Comparing the whole file also proves that the earlier calls are untouched and that the new one
  // is appended once, at the end.
  EXPECT_EQ(call.FileText("lastcall.txt"), Lines(list));
  const std::string log = call.FileText("lastcallers.log");
  EXPECT_NE(log.find("JANE ROE came in on node 1\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("JANE ROE left, listed\r\n"), std::string::npos) << log;
  EXPECT_NE(call.FileText("DOOR.SYS").find("JANE ROE"), std::string::npos);
}

// Every way out of the door, and whether the call is listed.
TEST(LastCallersLeaving, OnlyACallerWhoLeavesByTheMenuIsListed) {
  // Each case drives one call through steps; listed decides whether a new line is expected in the
  // file, and seen is text the caller must have received.
  struct Case {
    const char* name;
    std::function<void(SimulatedCall&)> steps;
    bool listed;
    const char* seen;
  } cases[] = {
      {"Esc", [](SimulatedCall& c) { c.CallerTypes("\x1b"); }, true, "Thank you for using"},
      {"Q in lower case", [](SimulatedCall& c) { c.CallerTypes("q"); }, true, "Thank you for using"},
      {"End in the VT form, then Enter", [](SimulatedCall& c) { c.CallerTypes("\x1b[4~").CallerTypes("\r"); },
       true, "Thank you for using"},
      {"the sysop's arrows and Enter",
       [](SimulatedCall& c) {
         // The sysop's keys come as PC extended keys, not as terminal sequences. Two downs take
         // the bar from row 6 to Quit on row 8, where Enter picks it.
         c.SysopPresses(hatchwork::platform::ExtendedKey(hatchwork::platform::scan::kDown))
             .SysopPresses(hatchwork::platform::ExtendedKey(hatchwork::platform::scan::kDown))
             .SysopTypes("\r");
       },
       true, "Thank you for using"},
      {"the sysop's F6",
       [](SimulatedCall& c) {
         // F6 alone does not end the call, so the "q" is still needed. The caller leaves by the
         // menu here and is nevertheless not listed.
         c.SysopPresses(hatchwork::platform::ExtendedKey(hatchwork::platform::scan::kF6)).CallerTypes("q");
       },
       false, "The sysop keeps this call off the list."},
      {"F6 twice",
       [](SimulatedCall& c) {
         // F6 is a toggle: the second press puts the call back on the list.
         c.SysopPresses(hatchwork::platform::ExtendedKey(hatchwork::platform::scan::kF6))
             .SysopPresses(hatchwork::platform::ExtendedKey(hatchwork::platform::scan::kF6))
             .CallerTypes("q");
       },
       true, "This call will be listed."},
      {"hangs up", [](SimulatedCall& c) { c.CallerTypes("\x1b[B").CallerHangsUp(); }, false,
       "Leave a comment"},
      {"the comment's time runs out",
       [](SimulatedCall& c) { c.CallerTypes("c").CallerTypes("half a").Silence(70).CallerTypes("q"); }, true,
       "No comment."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedCall call("lastcall.cfg");
    SetUpNode(call);
    call.CallerHasAnsi();
    c.steps(call);
    EXPECT_EQ(call.Run(lastcallers::RunLastCallers), 0);
    std::vector<std::string> list = Earlier();
    // The expected comment is empty in every listed case, including the one whose time ran out:
    // the typed "half a" must not be kept.
    if (c.listed) list.push_back(lastcallers::ListLine("JANE ROE", "Springfield", 1, ""));
    EXPECT_EQ(call.FileText("lastcall.txt"), Lines(list));
    EXPECT_TRUE(call.CallerSaw({c.seen})) << call.Received();
    // Below the 120 seconds of kIdleLimitSeconds, so no case can pass by way of the idle limit.
    // The case with 70 seconds of silence still fits.
    EXPECT_LT(call.Elapsed(), 100);
  }
}

// The sysop's F9 turns the local display off and on again, which draws
// over the door's screen: the door draws its screen and bar again.
TEST_F(LastCallers, TheScreenIsDrawnAgainWhenTheLocalDisplayComesBack) {
  // The bar is moved off its starting row first, so that the check for row 7 at the end shows the
  // redraw kept the choice instead of starting again at row 6.
  call.CallerHasAnsi().CallerTypes("\x1b[B");
  call.SysopPresses(hatchwork::platform::ExtendedKey(hatchwork::platform::scan::kF9))
      .SysopPresses(hatchwork::platform::ExtendedKey(hatchwork::platform::scan::kF9))
      .CallerHangsUp();
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(call.CallerSaw({"L A S T   C A L L E R S", "L A S T   C A L L E R S"})) << call.Received();
  EXPECT_EQ(BarRow(call), 7);
}

// The caller types nothing at all. The limit of 120 seconds shows as 2.0 minutes, the call must
// end between 120 and 125 seconds, and a caller let go this way is not listed.
TEST_F(LastCallers, AQuietCallerIsLetGoAtTheDoorsIdleLimit) {
  call.CallerHasAnsi();
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(call.CallerSaw({"Keyboard timeout after 2.0 minutes"})) << call.Received();
  EXPECT_GT(call.Elapsed(), lastcallers::kIdleLimitSeconds);
  EXPECT_LT(call.Elapsed(), lastcallers::kIdleLimitSeconds + 5);
  EXPECT_EQ(call.FileText("lastcall.txt"), Lines(Earlier()));
}

// A caller without ANSI reads the same door in plain text.
TEST_F(LastCallers, APlainTerminalGetsNoSequences) {
  // Without CallerHasAnsi the door must fall back to plain text, and the menu letters have to work
  // without a bar.
  call.CallerTypes("l").CallerTypes("q");
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(call.CallerSaw({"L A S T   C A L L E R S", "List the last callers", "CALLER 11"}))
      << call.Received();
  // Nothing but the ANSI probe itself.
  const size_t probe = call.Received().find("\x1b[6n");
  // Stops the test when the probe is missing: npos + 1 wraps to 0, and the search below would then
  // start at the beginning.
  ASSERT_NE(probe, std::string::npos);
  // Starts one byte after the probe's own ESC, so any second ESC in what was received fails the
  // test.
  EXPECT_EQ(call.Received().find('\x1b', probe + 1), std::string::npos) << call.Received();
}

// Counting from 0, the city starts at 23, the node at 44 and the comment at 50. Control characters
// go before the padding: the name with an ESC keeps five characters and its city still starts at
// 23. A name of 30 is cut to 22 so that the columns hold, and an empty comment leaves no trailing
// blanks.
TEST(LastCallersList, LinesKeepColumnsAndNoControlCharacters) {
  struct Case {
    std::string name, city, comment, line;
  } cases[] = {
      {"JANE ROE", "Springfield", "hello", "JANE ROE               Springfield          7     hello"},
      {"JANE ROE", "Springfield", "", "JANE ROE               Springfield          7"},
      {"A\x1b[2JB", "C\r\nD", "e\x07", "A[2JB                  CD                   7     e"},
      {std::string(30, 'N'), "X", "", std::string(22, 'N') + " X                    7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(lastcallers::ListLine(c.name, c.city, 7, c.comment), c.line);
  }
}

}  // namespace
