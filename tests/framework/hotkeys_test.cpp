/*
 * Presses the sysop's hot keys on a simulated door and checks the flags, the status and help
 * lines, and how a call ends. The fixture arms the events in its constructor, and Press schedules
 * a key for the present moment and takes it at once. Keys that must arrive while a handler or a
 * question is running are scheduled on sim beforehand. The last two tests use no hot key but let
 * the time watch fire as the clock moves.
 */
#include "framework/hotkeys.h"

#include <gtest/gtest.h>

#include <string>

#include "caller/door_context.h"
#include "dropfiles/dropfiles.h"
#include "framework/door_sim.h"
#include "framework/events.h"
#include "framework/input.h"
#include "framework/output.h"
#include "platform/platform.h"

namespace hatchwork::testing {
namespace {

using platform::ExtendedKey;
namespace scan = platform::scan;

class HotKeysTest : public DoorSim {
 protected:
  HotKeysTest() { ArmAll(); }
  // The key is due at the current time, so TakeEvents finds it without the clock moving. Whatever
  // the handler does is finished when this returns.
  void Press(uint8_t scanCode, uint8_t shift = 0) {
    sim.KeyAt(sim.Elapsed(), ExtendedKey(scanCode, shift));
    TakeEvents(session);
  }
};

TEST_F(HotKeysTest, ToggleKeysFlipTheirFlagAndShowTheHelpLine) {
  struct Case {
    uint8_t scanCode;
    bool DoorContext::*flag;
    int helpColumn;  // the bracket of the flag on the help line
  };
  for (const Case c :
       {Case{scan::kF3, &DoorContext::printerOn, 12}, Case{scan::kF4, &DoorContext::pageBell, 24},
        Case{scan::kF7, &DoorContext::callerAlarm, 47}}) {
    session.door.*c.flag = false;
    Press(c.scanCode);
    EXPECT_TRUE(session.door.*c.flag);
    EXPECT_TRUE(session.door.helpShown);
    // Screen columns count from 1 and the string from 0, hence the - 1.
    EXPECT_EQ(Row(25)[c.helpColumn - 1], 'Y');
    Press(c.scanCode);
    EXPECT_FALSE(session.door.*c.flag);
    EXPECT_TRUE(session.door.helpShown);  // shown again, not toggled away
    EXPECT_EQ(Row(25)[c.helpColumn - 1], 'N');
  }
}

// Each key flips its own flag from where the drop file left it, and no other.
TEST_F(HotKeysTest, AToggleFlipsOnlyItsOwnFlag) {
  struct Flags {
    bool printer, pageBell, alarm;
    bool operator==(const Flags&) const = default;
  };
  auto now = [this] {
    return Flags{session.door.printerOn, session.door.pageBell, session.door.callerAlarm};
  };
  // The flags start unequal, so a handler that set its flag to true instead of flipping it would
  // be caught. The presses build on one another: F3 takes the printer from true to false and, two
  // rows later, back to true.
  session.door.printerOn = true;
  session.door.pageBell = false;
  session.door.callerAlarm = true;
  const struct {
    uint8_t scanCode;
    Flags after;
  } presses[] = {
      {scan::kF4, {true, true, true}},
      {scan::kF3, {false, true, true}},
      {scan::kF7, {false, true, false}},
      {scan::kF3, {true, true, false}},
  };
  for (const auto& p : presses) {
    Press(p.scanCode);
    EXPECT_TRUE(now() == p.after) << int{p.scanCode};
    // No key in the table is F9, so the display must stay on throughout.
    EXPECT_TRUE(session.door.displayOn);
  }
}

// Alt-N turns X into N and a second press turns N into a blank; Alt-X then sets X. The shift
// values 40 and 104 are 8 with 32 or 96 added and work like plain 8. The flag also shows in column
// 74 of row 24.
TEST_F(HotKeysTest, SysopNextKeysCycleTheFlagOnPcboardCallsOnly) {
  session.door.dropImage.format = FormatReadBy(ReadPcboardSys);
  session.door.sysopNextFlag = "X";
  Press(scan::kAltN, 8);
  EXPECT_EQ(session.door.sysopNextFlag, "N");
  Press(scan::kAltN, 40);
  EXPECT_EQ(session.door.sysopNextFlag, " ");
  Press(scan::kAltX, 104);
  EXPECT_EQ(session.door.sysopNextFlag, "X");
  EXPECT_EQ(Row(24)[73], 'X');

  // Without the PCBoard format both keys must leave the flag at X.
  session.door.dropImage.format = nullptr;
  Press(scan::kAltX, 72);
  Press(scan::kAltN, 8);
  EXPECT_EQ(session.door.sysopNextFlag, "X");
}

TEST_F(HotKeysTest, F8ThrowsTheCallerOutWithTheClosingScreens) {
  Remote();
  // The fixture armed the events while the call was still local, so they are armed again now that
  // it is remote.
  ArmAll();
  session.door.productName = "Tollbooth";
  sim.KeyAt(0, ExtendedKey(scan::kF8));
  EXPECT_EQ(EndStatus([this] { TakeEvents(session); }), exit_status::kNormal);
  EXPECT_NE(sim.sent.find("Thank you for using Tollbooth"), std::string::npos) << sim.sent;
}

TEST_F(HotKeysTest, F9BlanksTheLocalScreenAndBringsBackAnEmptyWindow) {
  ClearScreens(CurrentSession());
  Show(CurrentSession(), "door output", 14, 0, 0, 0, 0, 0, 1);
  Press(scan::kF9);
  EXPECT_FALSE(session.door.displayOn);
  // With the display off, the chat key is off too, and the next F9 must bring back both.
  EXPECT_FALSE(ChatKeyEnabled(session));
  EXPECT_FALSE(sim.screen.CursorVisible());
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(RowTrimmed(row), "") << row;
  // Output goes on for the caller only.
  Show(CurrentSession(), "more", 14, 0, 0, 0, 0, 0, 1);
  EXPECT_EQ(RowTrimmed(1), "");

  Press(scan::kF9);
  EXPECT_TRUE(session.door.displayOn);
  EXPECT_TRUE(ChatKeyEnabled(session));
  EXPECT_TRUE(sim.screen.CursorVisible());
  EXPECT_EQ(sim.screen.WindowTop(), 1);
  EXPECT_EQ(sim.screen.WindowBottom(), 23);
  EXPECT_EQ(RowTrimmed(1), "");  // not redrawn
  // The far corner has the bar's black on light grey, so row 25 is painted to its last column.
  EXPECT_EQ(sim.screen.GetCell(25, 80).attr, platform::AttributeOf(0, 7));
  EXPECT_NE(Row(25).find("HOME=Help"), std::string::npos);
}

TEST_F(HotKeysTest, F10DoesNothingWhileTheDisplayIsOff) {
  Press(scan::kF9);
  Press(scan::kF10);
  EXPECT_FALSE(session.door.chatActive);
  EXPECT_EQ(Row(1).find("Sysop CHAT"), std::string::npos);
  // After F9 turns the display on again, F10 starts a chat.
  Press(scan::kF9);
  // The chat runs inside the TakeEvents call in Press, so the Esc that ends it has to be scheduled
  // before F10 is pressed.
  sim.KeyAt(sim.Elapsed() + 1, platform::KeyPress{"\x1b", 0});
  Press(scan::kF10);
  EXPECT_EQ(RowTrimmed(1), "Sysop CHAT active at 10:00");
}

TEST_F(HotKeysTest, TheWatchLeavesTwoMinutesAndEndsAtOne) {
  session.door.timeLeftAtStart = 3;
  // At 119 seconds one whole minute has gone, and 3 - 1 leaves 2. The second question is still
  // waiting when the watch at 120 finds 3 - 2 = 1 and ends the call.
  sim.KeysAt(119, "a");
  GetInput(session, 1, 0, 9, 7);  // the watches at 10:00:30 to 10:01:30 leave 3 and 2 minutes
  EXPECT_EQ(session.door.minutesLeft, 2);
  EXPECT_EQ(EndStatus([this] { GetInput(session, 1, 0, 9, 7); }), exit_status::kNormal);
  EXPECT_DOUBLE_EQ(sim.Elapsed(), 120);
  EXPECT_EQ(session.door.minutesLeft, 1);
  const std::string notice = "Sorry, but your time has expired!";
  bool shown = false;
  // The row of the notice is not fixed, so the whole window is searched; the column is.
  for (int row = 1; row <= 23; ++row) shown = shown || Row(row).substr(22, notice.size()) == notice;
  EXPECT_TRUE(shown);
}

TEST_F(HotKeysTest, TheWatchRefreshesTheStatusLineAndPutsTheCursorBack) {
  session.door.outputRow = 5;
  session.door.outputColumn = 7;
  sim.Advance(60);
  TakeEvents(session);
  EXPECT_EQ(Row(25).substr(74, 5), "10:01");
  EXPECT_EQ(Row(25).substr(70, 3), " 59");
  // Drawing row 25 moves the real cursor, so the handler must put it back at the output position
  // or the next text would land on the status line.
  EXPECT_EQ(sim.screen.CursorRow(), 5);
  EXPECT_EQ(sim.screen.CursorColumn(), 7);
}

}  // namespace
}  // namespace hatchwork::testing
