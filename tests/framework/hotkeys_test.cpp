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
  void Press(uint8_t scanCode, uint8_t shift = 0) {
    sim.KeyAt(sim.Elapsed(), ExtendedKey(scanCode, shift));
    TakeEvents();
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
    Door().*c.flag = false;
    Press(c.scanCode);
    EXPECT_TRUE(Door().*c.flag);
    EXPECT_TRUE(Door().helpShown);
    EXPECT_EQ(Row(25)[c.helpColumn - 1], 'Y');
    Press(c.scanCode);
    EXPECT_FALSE(Door().*c.flag);
    EXPECT_TRUE(Door().helpShown);  // shown again, not toggled away
    EXPECT_EQ(Row(25)[c.helpColumn - 1], 'N');
  }
}

// Each key flips its own flag from where the drop file left it, and no other.
TEST_F(HotKeysTest, AToggleFlipsOnlyItsOwnFlag) {
  struct Flags {
    bool printer, pageBell, alarm;
    bool operator==(const Flags&) const = default;
  };
  auto now = [] { return Flags{Door().printerOn, Door().pageBell, Door().callerAlarm}; };
  Door().printerOn = true;
  Door().pageBell = false;
  Door().callerAlarm = true;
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
    EXPECT_TRUE(Door().displayOn);
  }
}

TEST_F(HotKeysTest, SysopNextKeysCycleTheFlagOnPcboardCallsOnly) {
  Door().dropImage.format = FormatReadBy(ReadPcboardSys);
  Door().sysopNextFlag = "X";
  Press(scan::kAltN, 8);
  EXPECT_EQ(Door().sysopNextFlag, "N");
  Press(scan::kAltN, 40);
  EXPECT_EQ(Door().sysopNextFlag, " ");
  Press(scan::kAltX, 104);
  EXPECT_EQ(Door().sysopNextFlag, "X");
  EXPECT_EQ(Row(24)[73], 'X');

  Door().dropImage.format = nullptr;
  Press(scan::kAltX, 72);
  Press(scan::kAltN, 8);
  EXPECT_EQ(Door().sysopNextFlag, "X");
}

TEST_F(HotKeysTest, F8ThrowsTheCallerOutWithTheClosingScreens) {
  Remote();
  ArmAll();
  Door().productName = "Tollbooth";
  sim.KeyAt(0, ExtendedKey(scan::kF8));
  EXPECT_EQ(EndStatus([] { TakeEvents(); }), exit_status::kNormal);
  EXPECT_NE(sim.sent.find("Thank you for using Tollbooth"), std::string::npos) << sim.sent;
}

TEST_F(HotKeysTest, F9BlanksTheLocalScreenAndBringsBackAnEmptyWindow) {
  ClearScreens(CurrentSession());
  Show(CurrentSession(), "door output", 14, 0, 0, 0, 0, 0, 1);
  Press(scan::kF9);
  EXPECT_FALSE(Door().displayOn);
  EXPECT_FALSE(ChatKeyEnabled());
  EXPECT_FALSE(sim.screen.CursorVisible());
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(RowTrimmed(row), "") << row;
  // Output goes on for the caller only.
  Show(CurrentSession(), "more", 14, 0, 0, 0, 0, 0, 1);
  EXPECT_EQ(RowTrimmed(1), "");

  Press(scan::kF9);
  EXPECT_TRUE(Door().displayOn);
  EXPECT_TRUE(ChatKeyEnabled());
  EXPECT_TRUE(sim.screen.CursorVisible());
  EXPECT_EQ(sim.screen.WindowTop(), 1);
  EXPECT_EQ(sim.screen.WindowBottom(), 23);
  EXPECT_EQ(RowTrimmed(1), "");  // not redrawn
  EXPECT_EQ(sim.screen.GetCell(25, 80).attr, platform::AttributeOf(0, 7));
  EXPECT_NE(Row(25).find("HOME=Help"), std::string::npos);
}

TEST_F(HotKeysTest, F10DoesNothingWhileTheDisplayIsOff) {
  Press(scan::kF9);
  Press(scan::kF10);
  EXPECT_FALSE(Door().chatActive);
  EXPECT_EQ(Row(1).find("Sysop CHAT"), std::string::npos);
  // After F9 turns the display on again, F10 starts a chat.
  Press(scan::kF9);
  sim.KeyAt(sim.Elapsed() + 1, platform::KeyPress{"\x1b", 0});
  Press(scan::kF10);
  EXPECT_EQ(RowTrimmed(1), "Sysop CHAT active at 10:00");
}

TEST_F(HotKeysTest, TheWatchLeavesTwoMinutesAndEndsAtOne) {
  Door().timeLeftAtStart = 3;
  sim.KeysAt(119, "a");
  GetInput(1, 0, 9, 7);  // the watches at 10:00:30 to 10:01:30 leave 3 and 2 minutes
  EXPECT_EQ(Door().minutesLeft, 2);
  EXPECT_EQ(EndStatus([] { GetInput(1, 0, 9, 7); }), exit_status::kNormal);
  EXPECT_DOUBLE_EQ(sim.Elapsed(), 120);
  EXPECT_EQ(Door().minutesLeft, 1);
  const std::string notice = "Sorry, but your time has expired!";
  bool shown = false;
  for (int row = 1; row <= 23; ++row) shown = shown || Row(row).substr(22, notice.size()) == notice;
  EXPECT_TRUE(shown);
}

TEST_F(HotKeysTest, TheWatchRefreshesTheStatusLineAndPutsTheCursorBack) {
  Door().outputRow = 5;
  Door().outputColumn = 7;
  sim.Advance(60);
  TakeEvents();
  EXPECT_EQ(Row(25).substr(74, 5), "10:01");
  EXPECT_EQ(Row(25).substr(70, 3), " 59");
  EXPECT_EQ(sim.screen.CursorRow(), 5);
  EXPECT_EQ(sim.screen.CursorColumn(), 7);
}

}  // namespace
}  // namespace hatchwork::testing
