/*
 * Checks rows 24 and 25, below the door's window, where either the status line or the help keys
 * stand, against a simulated platform whose clock the tests move. A test fills the record behind
 * Door(), calls DrawStatusLine, ToggleHelpLine or ClearScreens, then reads characters and
 * attributes back from the simulated screen. The draw also stores its minute counts in Door(), so
 * one test checks them with the display off. Door() is reached from everywhere rather than owned
 * by a test, so the setups install a platform and run ResetAll before they set any field.
 */
#include "framework/status.h"
#include "framework/reset.h"
#include "framework/session.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "caller/door_context.h"
#include "dropfiles/dropfiles.h"
#include "framework/output.h"
#include "platform/memory/sim.h"
#include "platform/screen.h"

namespace hatchwork {
namespace {

constexpr uint8_t kWhite = 0x70;  // black on white
constexpr uint8_t kNode = 0x4E;   // yellow on red

// Builds an expected row from 1-based columns, as the screen counts them. Parts are laid down in
// order and a later one overwrites an earlier one, so overlapping fields can be written just as
// they are drawn. A part that runs past column 80 makes the string longer than a screen row, and
// the comparison then fails.
std::string Placed(const std::vector<std::pair<int, std::string>>& parts) {
  std::string row(80, ' ');
  for (auto& [col, text] : parts) row.replace(col - 1, text.size(), text);
  return row;
}

// A PCBoard call at 10:05, five minutes after the door started.
struct Console {
  platform::SimPlatform sim;
  Console() {
    sim.Install();
    ResetAll();
    DoorContext& d = Door();
    d.displayOn = true;
    d.ansiDetected = true;
    d.ansiEnabled = true;
    d.localMode = true;  // the rows are the sysop's; nothing goes to a line anyway
    d.nodeNumber = 3;
    d.baudRate = "2400";
    d.errorCorrected = true;
    d.userName = "JOHN DOE";
    d.productName = "Tollbooth";
    d.productVersion = " v3.1";
    // The format is what marks the call as PCBoard's; tests that want any other board set it to
    // nullptr.
    d.dropImage.format = FormatReadBy(ReadPcboardSys);
    d.sysopNextFlag = "N";
    d.logonTime = "09:40";
    d.logonMinute = 580;
    d.doorStartMinute = 600;
    d.timeLeftAtStart = 30;
    d.lastCallDate = "12-20-92";
    d.securityLevel = 20;
    d.timesOn = 7;
    d.uploads = 1;
    d.downloads = 12;
    ClearScreens(CurrentSession());
    // Set after ClearScreens, which leaves the cursor on row 1. Row 5, column 7 is then a position
    // that a draw has to restore.
    d.outputRow = 5;
    d.outputColumn = 7;
    // The clock moves last, so the rows drawn by ClearScreens still hold the values of 10:00 until
    // something draws again.
    sim.Advance(5 * 60);
  }
  std::string Row(int r) const { return sim.screen.RowText(r); }
  uint8_t Attr(int r, int c) const { return sim.screen.GetCell(r, c).attr; }
};

// The clock reads minute 605, which gives 605 - 580 = 25 minutes on line, 605 - 600 = 5 in the
// door and 30 - 5 = 25 left. Row 24 shows the minutes on line beside the logon time, row 25 the
// minutes left beside the present time; here both happen to be 25.
TEST(StatusLine, PcboardCallRowsAndColours) {
  Console con;
  // The E after the speed needs a call that is not local; errorCorrected is already set by
  // Console.
  Door().localMode = false;
  DrawStatusLine(CurrentSession());
  EXPECT_EQ(con.Row(24), Placed({{1, "3 (2400E) JOHN DOE"}, {32, "Tollbooth v3.1"}, {71, " 25N09:40"}}));
  EXPECT_EQ(con.Row(25), Placed({{1, "G"},
                                 {3, "(12-20-92)  Sec(0)=20"},
                                 {27, "Times On= 7   Up:Dn=1:12"},
                                 {60, "HOME=Help"},
                                 {71, " 25 10:05"}}));
  EXPECT_EQ(con.Attr(24, 1), kNode);
  EXPECT_EQ(con.Attr(24, 2), kNode);
  EXPECT_EQ(con.Attr(24, 3), kWhite);
  EXPECT_EQ(con.Attr(24, 74), kWhite | 0x80);  // the sysop-next flag blinks
  EXPECT_EQ(con.Attr(24, 75), kWhite);
  EXPECT_EQ(con.Attr(25, 80), kWhite);
  // Back to the door's window, cursor and colour.
  EXPECT_EQ(con.sim.screen.WindowBottom(), 23);
  EXPECT_EQ(con.sim.screen.CursorRow(), 5);
  EXPECT_EQ(con.sim.screen.CursorColumn(), 7);
  EXPECT_EQ(con.sim.screen.CurrentAttribute(), 0x07);
  EXPECT_EQ(Door().minutesOnline, 25);
  EXPECT_EQ(Door().minutesLeft, 25);
  EXPECT_EQ(Door().minutesInDoor, 5);
}

// The expected row relies on overlap. The door's name fills columns 56 to 80, then the minutes
// cover 71 to 73 and the logon time 75 to 79. With no sysop-next flag drawn, the "e" of "rather"
// stays visible in column 74 and the "g" of "long" in column 80.
TEST(StatusLine, OtherCallHasNoFlagAndLocalHasNoE) {
  Console con;
  DoorContext& d = Door();
  d.dropImage.format = nullptr;
  d.baudRate = "LOCAL";
  d.nodeNumber = 12;
  d.ansiDetected = false;
  d.userName = "A VERY LONG NAME FOR A CALLER OF THIS BOARD";
  d.productName = "A door with a rather long name";
  DrawStatusLine(CurrentSession());
  // The name runs past the centre: the door's name starts two columns on.
  EXPECT_EQ(con.Row(24), Placed({{1, "12(LOCAL) A VERY LONG NAME FOR A CALLER OF THIS BOARD"},
                                 {56, "A door with a rather long"},
                                 {71, " 25"},
                                 {75, "09:40"}}));
  // The first cell of row 25 is G when ANSI was detected and A when it was not; ansiEnabled is
  // still true here, so it does not decide the letter.
  EXPECT_EQ(con.Row(25).substr(0, 1), "A");
}

// Minutes count from midnight of the day the door started and run past 1440: a start at 23:50
// (1430) plus 15 minutes gives 1445, not 5. A logon minute later than the present belongs to the
// day before, so 1440 is added: 10 - 1430 + 1440 = 20. Time left is allowed - in door - adjust,
// held at 0 or more, so an adjust of -10 gives time: 30 - 5 + 10 = 35.
TEST(StatusLine, TimeAccountingAcrossMidnight) {
  struct Case {
    const char* name;
    int startHour, startMinute;
    int16_t doorStart, logon, allowed, adjust;
    double advance;
    int16_t current, inDoor, online, left;
  };
  const std::vector<Case> cases = {
      {"door started 23:50, now 00:05", 23, 50, 1430, 1420, 60, 0, 15 * 60, 1445, 15, 25, 45},
      {"logon before midnight, door after", 0, 10, 10, 1430, 60, 0, 0, 10, 0, 20, 60},
      {"logon after the present time", 10, 0, 600, 700, 60, 0, 0, 600, 0, 1340, 60},
      {"time given by the sysop", 10, 0, 600, 590, 30, -10, 5 * 60, 605, 5, 15, 35},
      {"never below 0", 10, 0, 600, 590, 2, 0, 5 * 60, 605, 5, 15, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::SimPlatform sim;
    sim.SetStartTime(platform::LocalTime{1992, 12, 21, c.startHour, c.startMinute, 0, 0});
    sim.Install();
    ResetAll();
    DoorContext& d = Door();
    d.doorStartMinute = c.doorStart;
    d.logonMinute = c.logon;
    d.timeLeftAtStart = c.allowed;
    d.timeAdjust = c.adjust;
    d.minutesOnline = 999;  // a reader's preset is replaced
    sim.Advance(c.advance);
    DrawStatusLine(CurrentSession());  // display off: computed, not drawn
    EXPECT_EQ(d.currentMinute, c.current);
    EXPECT_EQ(d.minutesInDoor, c.inDoor);
    EXPECT_EQ(d.minutesOnline, c.online);
    EXPECT_EQ(d.minutesLeft, c.left);
    EXPECT_EQ(sim.screen.RowText(25), std::string(80, ' '));
  }
}

// A count of one digit is padded to three places with its sign or a blank in front, while two
// digits get no padding. From 1000 on a comma is added and the field grows, which pushes "Up:Dn="
// to the right.
TEST(StatusLine, TimesOnFormsAndNumbersThatDoNotFit) {
  struct Case {
    int16_t timesOn;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {7, " 7 "},      {0, " 0 "},      {-4, "-4 "},       {10, "10"},        {999, "999"},
      {1000, "1,000"}, {9999, "9,999"}, {12345, "12,345"}, {32767, "32,767"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timesOn);
    Console con;
    Door().timesOn = c.timesOn;
    DrawStatusLine(CurrentSession());
    // Index 26 is column 27. The length is the 9 characters of "Times On=", the number, and the 8
    // of the two blanks and "Up:Dn=", so a blank too many or too few fails.
    EXPECT_EQ(con.Row(25).substr(26, 9 + c.shown.size() + 8), "Times On=" + c.shown + "  Up:Dn=");
  }

  Console con;
  Door().timeLeftAtStart = 5000;
  Door().logonMinute = 800;  // after the present: 1240 minutes on line
  // Shown whole after "%"; the fields to the right then write over the end.
  DrawStatusLine(CurrentSession());
  // The minutes on line are 605 + 1440 - 800 = 1245, drawn as "%1245" from column 71. The flag
  // then covers column 74 and the logon time starts at 75, which leaves "%12".
  EXPECT_EQ(con.Row(24).substr(70, 9), "%12N09:40");
  // 5000 - 5 = 4995 minutes are left. Row 25 has no flag in column 74, so three digits survive
  // before the time covers the last.
  EXPECT_EQ(con.Row(25).substr(70, 9), "%49910:05");
}

// The time left works out as 32767 - 5 + 32768 = 65530, which does not fit an int16_t, so the
// result is held at 32767 instead of wrapping to a negative number.
TEST(StatusLine, ValuesOfAnySizeStayInsideTheRows) {
  Console con;
  DoorContext& d = Door();
  d.userName = std::string(300, 'N');
  d.baudRate = std::string(100, '9');
  d.securityLevel = INT32_MIN;
  d.uploads = INT16_MIN;
  d.downloads = INT16_MAX;
  d.nodeNumber = INT16_MIN;
  d.lastCallDate = std::string(200, 'D');
  d.timeAdjust = INT16_MIN;
  d.timeLeftAtStart = INT16_MAX;
  // A marker in the last cell of the door's window, right above the status rows. Text that
  // scrolled the screen or was written too early would disturb it.
  con.sim.screen.PutCell(23, 80, 'w', 0x07);
  DrawStatusLine(CurrentSession());
  EXPECT_EQ(d.minutesLeft, INT16_MAX);
  EXPECT_EQ(con.Row(24).substr(0, 9), "-32768 (9");
  EXPECT_EQ(con.Row(25).substr(59, 9), "HOME=Help");
  EXPECT_EQ(con.sim.screen.GetCell(23, 80).ch, 'w');
  EXPECT_EQ(con.sim.screen.CursorRow(), 5);
}

// In the PC's character set the codes 0x18 to 0x1B show as the arrows up, down, right and left.
// They are expected on the screen as single cells, 0x1B included, and do not start an escape
// sequence there.
const std::string kPcboardKeys =
    "3 ALT-N = NEXT   ALT-X = DOS    \x18 = Time+   \x19 = Time-   \x1a = Level+   \x1b = Level-";
const std::string kOtherKeys =
    "3  \x18 = Add Time     \x19 = Subtract Time     \x1a = Add Level     \x1b = Subtract Level ";

// Both rows, character and attribute of every cell.
std::string StatusCells(const platform::ScreenModel& screen) {
  std::string cells;
  for (int r = 24; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      cells.push_back(static_cast<char>(screen.GetCell(r, c).ch));
      cells.push_back(static_cast<char>(screen.GetCell(r, c).attr));
    }
  }
  return cells;
}

// ClearScreens has to redraw the rows by itself after any one value changes. Each case changes a
// single value, so a field left out of the redraw is named by its case.
TEST(StatusLine, EveryNewScreenShowsThePresentValues) {
  struct Case {
    const char* name;
    std::function<void(Console&)> change;
  };
  const std::vector<Case> cases = {
      {"a minute passes", [](Console& con) { con.sim.Advance(60); }},
      {"the sysop takes time", [](Console&) { Door().timeAdjust = 5; }},
      {"node", [](Console&) { Door().nodeNumber = 12; }},
      {"speed", [](Console&) { Door().baudRate = "14400"; }},
      {"a remote call shows the E", [](Console&) { Door().localMode = false; }},
      {"name", [](Console&) { Door().userName = "JANE ROE"; }},
      {"product", [](Console&) { Door().productVersion = " v3.2"; }},
      {"sysop-next flag", [](Console&) { Door().sysopNextFlag = "X"; }},
      {"not PCBoard", [](Console&) { Door().dropImage.format = nullptr; }},
      {"logon time", [](Console&) { Door().logonTime = "09:41"; }},
      {"no ANSI", [](Console&) { Door().ansiDetected = false; }},
      {"last call", [](Console&) { Door().lastCallDate = "12-21-92"; }},
      {"security", [](Console&) { Door().securityLevel = 21; }},
      {"times on", [](Console&) { Door().timesOn = 1000; }},
      {"uploads", [](Console&) { Door().uploads = 2; }},
      {"downloads", [](Console&) { Door().downloads = 13; }},
      {"logon minute", [](Console&) { Door().logonMinute = 570; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console con;
    // Draws the rows again at 10:05. Without this the rows would still date from 10:00, and the
    // five minutes alone could make the later comparison differ.
    ClearScreens(CurrentSession());
    const std::string before = StatusCells(con.sim.screen);
    c.change(con);
    ClearScreens(CurrentSession());
    const std::string shown = StatusCells(con.sim.screen);
    // Guards the case itself: a change that did not show on the rows would make the equality below
    // prove nothing.
    EXPECT_NE(shown, before);
    // What a draw on blank rows gives for the same values.
    for (int r = 24; r <= 25; ++r)
      for (int col = 1; col <= 80; ++col) con.sim.screen.PutCell(r, col, ' ', kWhite);
    // Drawing on blanked rows gives the reference. An old character or a blinking attribute that
    // the redraw left behind, such as the flag cell in the "not PCBoard" case, shows up as a
    // difference.
    DrawStatusLine(CurrentSession());
    EXPECT_EQ(shown, StatusCells(con.sim.screen));
    EXPECT_EQ(con.sim.screen.WindowBottom(), 23);
    EXPECT_EQ(con.sim.screen.CursorRow(), 1);
    EXPECT_EQ(con.sim.screen.CurrentAttribute(), 0x07);
  }
}

TEST(HelpLine, BothKeyListsAndTheMarks) {
  for (int16_t pcboard : {1, 0}) {
    SCOPED_TRACE(pcboard);
    Console con;
    DoorContext& d = Door();
    d.dropImage.format = pcboard == 1 ? FormatReadBy(ReadPcboardSys) : nullptr;
    d.printerOn = true;
    d.pageBell = false;
    d.callerAlarm = true;
    // Row 30 lies below the door's window, so drawing the help has to bring outputRow back to 23
    // before it restores the cursor; the column stays 7.
    d.outputRow = 30;
    ToggleHelpLine(CurrentSession());
    EXPECT_TRUE(d.helpShown);
    EXPECT_EQ(con.Row(24), Placed({{1, pcboard ? kPcboardKeys : kOtherKeys}}));
    EXPECT_EQ(
        con.Row(25),
        Placed({{1, "  F3=Print[Y]  F4=Page[N]  F5=Shell  F7=Alarm[Y]  F8=Dump  F9=Display  F10=Chat"}}));
    EXPECT_EQ(con.Attr(24, 1), kNode);
    EXPECT_EQ(con.Attr(24, 3), kWhite);
    EXPECT_EQ(con.Attr(25, 80), kWhite);
    EXPECT_EQ(d.outputRow, 23);
    EXPECT_EQ(con.sim.screen.CursorRow(), 23);
    EXPECT_EQ(con.sim.screen.CursorColumn(), 7);
    EXPECT_EQ(con.sim.screen.WindowBottom(), 23);
  }
}

// The help state has two ways back: a second toggle, or any draw of the status line, which clears
// helpShown itself. If it did not, the next key press would hide help that is no longer on the
// screen.
TEST(HelpLine, TogglesBackAndTheStatusLineReplacesIt) {
  Console con;
  ToggleHelpLine(CurrentSession());
  ToggleHelpLine(CurrentSession());
  EXPECT_FALSE(Door().helpShown);
  EXPECT_EQ(con.Row(25).substr(59, 9), "HOME=Help");
  EXPECT_EQ(con.Row(25).substr(26, 9), "Times On=");

  ToggleHelpLine(CurrentSession());
  DrawStatusLine(CurrentSession());  // the 30-second refresh, say
  EXPECT_FALSE(Door().helpShown);
  EXPECT_EQ(con.Row(25).substr(38, 10), "  Up:Dn=1:");
  // Columns 19 to 30 lie between the caller's name and the door's name at column 32, where the key
  // list had text.
  EXPECT_EQ(con.Row(24).substr(18, 12), std::string(12, ' '));  // nothing of the keys left
}

// The flag follows the key even though nothing is drawn, so the rows keep what they held before
// displayOn was cleared.
TEST(HelpLine, DisplayOffOnlyFlipsTheFlag) {
  Console con;
  std::string row24 = con.Row(24), row25 = con.Row(25);
  Door().displayOn = false;
  ToggleHelpLine(CurrentSession());
  EXPECT_TRUE(Door().helpShown);
  EXPECT_EQ(con.Row(24), row24);
  ToggleHelpLine(CurrentSession());
  EXPECT_FALSE(Door().helpShown);
  EXPECT_EQ(con.Row(25), row25);
}

}  // namespace
}  // namespace hatchwork
