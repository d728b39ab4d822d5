// Whole calls of a small door written on the key and prompt calls alone:
// a lightbar menu read through GetKey, a hot-key question, a prompt, the
// door's own sysop key, its idle limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <hatchwork/testing.h>

#include "caller/convert.h"
#include "framework/ask.h"
#include "framework/door_settings.h"
#include "framework/exit.h"
#include "framework/keys_in.h"
#include "framework/output.h"
#include "framework/prompts.h"
#include "framework/run.h"
#include "framework/session.h"
#include "framework/styled_output.h"

namespace hatchwork {
namespace {

const std::vector<std::string> kItems = {"Apples", "Bread", "Cheese"};

void DrawMenu(Session& session, size_t at) {
  for (size_t i = 0; i < kItems.size(); ++i) {
    session.door.outputRow = static_cast<int16_t>(3 + i);
    session.door.outputColumn = 1;
    Show(session, (i == at ? "> " : "  ") + kItems[i],
         Style{}.Colours(i == at ? colour::kBrightWhite : colour::kWhite));
  }
}

// Up and Down over the items, Enter picks, Esc leaves; a quiet minute
// draws the menu again.
void MenuDoor(Session& session) {
  DetectAnsi(session);
  SetIdleLimit(session, 90);
  OnSysopKey(session, platform::Key::Function(6), [](Session& s) { ShowLine(s, "|12The sysop waves."); });
  size_t at = 0;
  SetRedraw(session, [&at](Session& s) { DrawMenu(s, at); });
  for (;;) {
    DrawMenu(session, at);
    const KeyRead read = GetKey(session, 60);
    if (read.outcome == KeyOutcome::kHangUp || read.Is(platform::KeyCode::kEscape))
      ExitDoor(session, ClosingMode::kClosingLines);
    if (read.Is(platform::KeyCode::kUp) && at > 0) --at;
    if (read.Is(platform::KeyCode::kDown) && at + 1 < kItems.size()) ++at;
    if (read.Is(platform::KeyCode::kEnter)) break;
  }
  Show(session, "How many? ", 11, 0, 0, 0, 7, 1);
  const Answer count = Ask(session, {.maxLength = 2, .timeout = 30});
  Show(session, "Sure (Y/N)? ", 11);
  const KeyRead sure = GetHotKey(session, "YN", 30);
  if (count.Answered() && sure.Is(platform::Key::Char('Y')))
    ShowLine(session, "You take " + count.text + " of " + kItems[at] + ".");
  ExitDoor(session, ClosingMode::kQuiet);
}

class MenuCall : public ::testing::Test {
 protected:
  MenuCall() : call("menu.cfg") {
    call.File("menu.cfg", "DOOR.SYS\r\nThe Test Board\r\nx\r\ny\r\n");
    call.File("DOOR.SYS", testing::SampleDoorSys("JANE ROE"));
    call.CallerHasAnsi();
  }
  int Run() {
    return call.Run([](const platform::Platform& platform) { return RunDoor(platform, MenuDoor); });
  }
  testing::SimulatedCall call;
};

TEST_F(MenuCall, TheCallersKeysMoveTheBarInAnyTerminalsForm) {
  call.CallerTypes("\x1b[B").CallerTypes("\x1bOB").CallerTypes("\x1b[A");
  // The last Down arrives a byte at a time.
  call.Sim().LineBytesAt(8.0, "\x1b");
  call.Sim().LineBytesAt(8.2, "[");
  call.Sim().LineBytesAt(8.4, "B");
  call.Silence(4).CallerTypes("\r").CallerTypes("12\r").CallerTypes("y");
  EXPECT_EQ(Run(), exit_status::kNormal);
  EXPECT_TRUE(call.CallerSaw({"How many? ", "12", "Sure (Y/N)? ", "You take 12 of Cheese."}))
      << call.Received();
  EXPECT_TRUE(call.ScreenShows("You take 12 of Cheese."));
  // The bar stands on the last item on both screens.
  for (int row = 3; row <= 5; ++row) {
    const std::string want = row == 5 ? "> Cheese" : "  " + kItems[row - 3];
    EXPECT_EQ(call.CallerScreenRow(row).substr(0, want.size()), want) << row;
    EXPECT_EQ(call.ScreenRow(row).substr(0, want.size()), want) << row;
  }
  EXPECT_NE(call.FileText("DOOR.SYS").find("JANE ROE"), std::string::npos);
}

TEST_F(MenuCall, TheSysopDrivesTheBarAndHisOwnKeyIsTheDoors) {
  call.SysopPresses(platform::ExtendedKey(platform::scan::kDown))
      .SysopPresses(platform::ExtendedKey(platform::scan::kF6))
      .SysopTypes("\r")
      .SysopTypes("3\r")
      .CallerTypes("N");
  EXPECT_EQ(Run(), exit_status::kNormal);
  EXPECT_TRUE(call.CallerSaw({"> Bread", "The sysop waves.", "How many? ", "3", "Sure (Y/N)? "}))
      << call.Received();
  EXPECT_EQ(call.Received().find("You take"), std::string::npos);
}

TEST_F(MenuCall, EscLeavesWithTheClosingLines) {
  call.CallerTypes("\x1b");
  EXPECT_EQ(Run(), exit_status::kNormal);
  EXPECT_TRUE(call.CallerSaw({"Thank you for using"})) << call.Received();
  EXPECT_LT(call.Elapsed(), 10);
}

TEST_F(MenuCall, TheDoorsIdleLimitEndsAQuietCall) {
  // The menu's minute passes once; 90 s without a key end the call.
  EXPECT_EQ(Run(), exit_status::kNormal);
  EXPECT_TRUE(call.CallerSaw({"Keyboard timeout after 1.50 minutes . . ."})) << call.Received();
  EXPECT_GT(call.Elapsed(), 90);
  EXPECT_LT(call.Elapsed(), 95);
}

}  // namespace
}  // namespace hatchwork
