/*
 * Plays out the sysop's chat (F10) and shell (F5) while a question to the caller is waiting. Keys
 * and line bytes are queued by second; GetInput or TakeEvents then meets the hot key, runs the
 * chat or shell inside the call, and afterwards goes on where it was. The tests compare what the
 * caller was sent, what the local screen shows and how many minutes are credited in timeAdjust,
 * where a negative value is time given back.
 */
#include "framework/console.h"

#include <gtest/gtest.h>

#include <string>

#include "caller/door_context.h"
#include "framework/door_sim.h"
#include "framework/events.h"
#include "framework/input.h"
#include "platform/platform.h"

namespace hatchwork::testing {
namespace {

using platform::ExtendedKey;
using platform::KeyPress;
namespace scan = platform::scan;

const KeyPress kEsc{"\x1b", 0};

// The search resumes one character after a match, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class ChatTest : public DoorSim {
 protected:
  // The door is still local here, so this arms no carrier event; tests that need it call ArmAll
  // again after Remote.
  ChatTest() { ArmAll(); }
};

TEST_F(ChatTest, SysopAndCallerTypeUntilTheSysopsEsc) {
  Remote();
  ArmAll();
  sim.KeyAt(10, ExtendedKey(scan::kF10));
  sim.LineBytesAt(20, "hello\x1b\r");  // the caller's Esc ends nothing
  sim.KeysAt(30, "hi\r");
  sim.KeyAt(185, kEsc);  // 10:03:05
  // No Enter follows, yet the question is answered: in this mode a single character is enough.
  sim.LineBytesAt(200, "a");
  GetInput(session, 1, 0, 9, 7);  // the question the chat interrupted
  EXPECT_EQ(session.door.inputLine, "a");

  const std::string& s = sim.sent;
  const size_t opened = s.find("\x0cSysop CHAT active at 10:00\r\n");
  const size_t caller = s.find("hello\r\n");
  const size_t sysop = s.find("hi\r\n");
  const size_t closed = s.find("\r\n\r\nSysop CHAT ended at 10:03\r\n");
  ASSERT_NE(opened, std::string::npos) << s;
  ASSERT_NE(closed, std::string::npos) << s;
  // The middle two positions need no check of their own: npos is the largest size_t, so a missing
  // text would fail one of these comparisons.
  EXPECT_LT(opened, caller);
  EXPECT_LT(caller, sysop);
  EXPECT_LT(sysop, closed);
  EXPECT_EQ(s.substr(s.size() - 3), "a\r\n");

  EXPECT_EQ(session.door.timeAdjust, -3);
  EXPECT_FALSE(session.door.chatActive);
  EXPECT_TRUE(ChatKeyEnabled(session));
  EXPECT_EQ(RowTrimmed(1), "Sysop CHAT active at 10:00");
  EXPECT_EQ(RowTrimmed(3), "hello");
  EXPECT_EQ(RowTrimmed(4), "hi");
}

// Clock minutes are subtracted, not seconds rounded. From 10:00:59 to 10:01:00 is one second but
// gives 1 minute; 10:00:06 to 10:00:55 gives 0; 23:58:31 to 00:03:29 gives 5 across midnight.
TEST_F(ChatTest, WholeClockMinutesAreGivenBackAcrossMidnightToo) {
  struct Case {
    int hour, minute, second;
    double escAt;
    int16_t minutesBack;
  };
  for (const Case c : {Case{10, 0, 58, 2, 1}, Case{10, 0, 5, 50, 0}, Case{23, 58, 30, 299, 5}}) {
    platform::SimPlatform local;
    local.Install();
    session.platform = local.Parts();
    local.SetStartTime(platform::LocalTime{1992, 12, 21, c.hour, c.minute, c.second, 0});
    ResetEvents(session);
    ArmAll();
    session.door.doorStartMinute = static_cast<int16_t>(c.hour * 60 + c.minute);
    session.door.timeAdjust = 0;
    local.KeyAt(1, ExtendedKey(scan::kF10));
    local.KeyAt(c.escAt, kEsc);
    // Brings the clock to the F10; TakeEvents then runs the whole chat up to the queued Esc.
    local.Advance(1);
    TakeEvents(session);
    EXPECT_EQ(session.door.timeAdjust, -c.minutesBack) << c.hour << ":" << c.minute;
    session.door.inputLine.clear();
  }
  // The platforms of the loop are gone by now, so the session must point to the fixture's again
  // before the teardown uses it.
  sim.Install();
  session.platform = sim.Parts();
}

TEST_F(ChatTest, ASecondChatRightAfterTheFirstIsARealChat) {
  Remote();
  sim.KeyAt(1, ExtendedKey(scan::kF10));
  sim.KeyAt(2, kEsc);
  sim.KeyAt(3, ExtendedKey(scan::kF10));
  sim.KeysAt(4, "still here\r");
  sim.KeyAt(125, kEsc);  // 10:02:05
  sim.LineBytesAt(130, "z");
  GetInput(session, 1, 0, 9, 7);
  EXPECT_EQ(session.door.inputLine, "z");
  EXPECT_EQ(session.door.timeAdjust, -2);
  // The second chat writes from row 3 again, so it started on a fresh screen.
  EXPECT_EQ(RowTrimmed(3), "still here");
}

TEST_F(ChatTest, F10DuringAChatDoesNothingAndF5OpensTheShellInsideIt) {
  Remote();
  ArmAll();
  sim.KeyAt(1, ExtendedKey(scan::kF10));
  sim.KeyAt(5, ExtendedKey(scan::kF10));
  sim.KeyAt(6, ExtendedKey(scan::kF5));
  sim.KeysAt(8, "after\r");
  sim.KeyAt(9, kEsc);
  sim.Advance(1);
  TakeEvents(session);
  EXPECT_EQ(sim.shells, 1);
  EXPECT_EQ(Count(sim.sent, "Sysop CHAT active"), 1u);
  const size_t shell = sim.sent.find("Sysop has exited to DOS ...");
  const size_t after = sim.sent.find("after\r\n");
  const size_t ended = sim.sent.find("Sysop CHAT ended");
  EXPECT_LT(shell, after);
  EXPECT_LT(after, ended);
  EXPECT_NE(ended, std::string::npos);
}

// With 3 minutes at the start the call ends after 120 seconds. ProgramEnd leaves the chat before
// its normal end, so chatActive stays true and no minutes are credited.
TEST_F(ChatTest, TheWatchStillThrowsTheCallerOutDuringAChat) {
  session.door.timeLeftAtStart = 3;
  sim.KeyAt(10, ExtendedKey(scan::kF10));
  EXPECT_EQ(EndStatus([this] { GetInput(session, 1, 0, 9, 7); }), exit_status::kNormal);
  EXPECT_DOUBLE_EQ(sim.Elapsed(), 120);
  EXPECT_EQ(session.door.timeAdjust, 0);  // the chat minutes are not given back
  EXPECT_TRUE(session.door.chatActive);
}

class ShellTest : public DoorSim {};

// F5 at second 5 plus 100 seconds in the shell makes 105, the new lastKeyTime, so the shell does
// not count as idle time. The Enter from second 50 is kept meanwhile and ends the question with an
// empty answer.
TEST_F(ShellTest, TheSysopLeavesForAShellAndTheQuestionGoesOn) {
  Remote();
  session.door.ansiEnabled = true;
  ArmAll();
  bool blankDuringShell = true;
  sim.onShell = [&] {
    EXPECT_EQ(sim.screen.WindowTop(), 1);
    EXPECT_EQ(sim.screen.WindowBottom(), 25);
    for (int row = 1; row <= 25; ++row) blankDuringShell = blankDuringShell && RowTrimmed(row).empty();
    sim.Advance(100);  // 10:01:45 when it ends
  };
  sim.KeyAt(5, ExtendedKey(scan::kF5));
  sim.LineBytesAt(50, "\r");  // typed while the shell ran
  GetInput(session, 1, 0, 9, 7);
  EXPECT_EQ(session.door.inputLine, "");
  EXPECT_EQ(sim.shells, 1);
  EXPECT_TRUE(blankDuringShell);

  EXPECT_EQ(sim.sent,
            "\r\nSysop has exited to DOS ...\r\n\r\n\x0c\r\n\r\nI'm back. Thanks for waiting!\r\n"
            "\r\nPress ENTER to continue\r\n\r\n");
  // Offset 24 in the string is column 25, the cell whose colour is checked below.
  EXPECT_EQ(Row(3).substr(24, 29), "I'm back. Thanks for waiting!");
  EXPECT_EQ(Row(5).substr(27, 23), "Press ENTER to continue");
  EXPECT_EQ(sim.screen.GetCell(3, 25).attr, platform::AttributeOf(11, 0));
  EXPECT_DOUBLE_EQ(session.door.lastKeyTime, 105);  // monotonic seconds, when the shell ended
  EXPECT_EQ(session.door.timeAdjust, 0);            // the shell's time is not given back
}

}  // namespace
}  // namespace hatchwork::testing
