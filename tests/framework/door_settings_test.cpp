/*
 * Covers what a door can set on its session: the idle limit, handlers for sysop keys and a redraw
 * handler. These settings take effect inside GetKey and GetInput, which wait for the caller,
 * handle sysop keys on the way and end the program when the idle limit passes. The tests therefore
 * queue keys, make one such call and look at its result, the handler counts and the bytes sent.
 */
#include "framework/door_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "caller/door_context.h"
#include "caller/errors.h"
#include "framework/door_sim.h"
#include "framework/input.h"
#include "framework/keys_in.h"
#include "framework/output.h"
#include "platform/keys.h"
#include "platform/platform.h"

namespace hatchwork::testing {
namespace {

using platform::ExtendedKey;
using platform::Key;
namespace scan = platform::scan;

struct IdleCase {
  std::string name;
  std::optional<int32_t> setting;  // SetIdleLimit's seconds
  int16_t recorded;                // the record's idleLimitSeconds
  bool throughGetInput;            // else GetKey
  double limit;                    // seconds until the call ends
  std::string minutes;             // as the timeout line says them
};

class KeyboardIdle : public DoorSim, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(KeyboardIdle, EndsTheCallWithTheTimeoutLine) {
  const IdleCase& c = GetParam();
  Remote();
  ArmAll();
  // Without a setting the session's limit stays empty, which is what lets the recorded value or
  // the default of 300 seconds apply.
  if (c.setting) SetIdleLimit(session, *c.setting);
  session.door.idleLimitSeconds = c.recorded;
  // No key is queued, so the wait can end just by the timeout, which arrives as a ProgramEnd.
  const std::optional<int> status = EndStatus([&] {
    if (c.throughGetInput) {
      GetInput(session, 0, 0, 10, 0);
    } else {
      GetKey(session);
    }
  });
  EXPECT_EQ(status, exit_status::kNormal);
  EXPECT_NE(sim.sent.find("Keyboard timeout after" + c.minutes + " minutes . . .\a\r\n"), std::string::npos)
      << sim.sent;
  // Past the limit, then the 3-unit wait.
  EXPECT_GT(sim.Elapsed(), c.limit);
  EXPECT_LT(sim.Elapsed(), c.limit + 4);
}

// A setting wins over the record; a recorded value under 60 is ignored, so 30 gives 300 seconds,
// while 120 is used. Whole minutes show one decimal, others two, cut off rather than rounded: 61
// seconds is 1.0166 minutes and shows as 1.01, and 1 second shows as 0.01.
INSTANTIATE_TEST_SUITE_P(
    Settings, KeyboardIdle,
    ::testing::Values(IdleCase{"UnsetIsFiveMinutes", std::nullopt, 0, false, 300, " 5.0"},
                      IdleCase{"UnsetKeepsTheRecordsBelowAMinuteRule", std::nullopt, 30, true, 300, " 5.0"},
                      IdleCase{"UnsetTakesTheRecordsMinuteOrMore", std::nullopt, 120, false, 120, " 2.0"},
                      IdleCase{"ASettingWinsOverTheRecord", 90, 120, true, 90, " 1.50"},
                      IdleCase{"ASettingBelowAMinuteHolds", 20, 0, false, 20, " 0.33"},
                      IdleCase{"OneSecondIsTheShortest", 1, 0, false, 1, " 0.01"},
                      IdleCase{"FewHundredthsTakeTwoDigits", 61, 0, true, 61, " 1.01"}),
    [](const auto& info) { return info.param.name; });

TEST(IdleLimitSetting, BelowOneSecondIsRefused) {
  StartFreshSession();
  Session& session = CurrentSession();
  EXPECT_THROW(SetIdleLimit(session, 0), std::invalid_argument);
  EXPECT_THROW(SetIdleLimit(session, -5), std::invalid_argument);
  // A refused value must leave the setting untouched, not stored before the check.
  EXPECT_FALSE(session.idleLimit.has_value());
}

class BoundSysopKey : public DoorSim {
 protected:
  BoundSysopKey() {
    Remote();
    ArmAll();
    // The handler holds a pointer to the fixture, whose presses it counts.
    OnSysopKey(session, Key::Function(6), [this](Session& s) {
      ++presses;
      // Compares addresses: the handler must get the session itself, not a copy.
      EXPECT_EQ(&s, &session);
    });
  }
  int presses = 0;
};

TEST_F(BoundSysopKey, RunsDuringAnAnswerAndTheAnswerGoesOn) {
  sim.LineBytesAt(1, "a");
  sim.KeyAt(2, ExtendedKey(scan::kF6));
  sim.LineBytesAt(3, "b\r");
  GetInput(session, 0, 0, 10, 0);
  EXPECT_EQ(session.door.inputLine, "ab");
  EXPECT_EQ(presses, 1);
  // The bound key leaves no trace in the caller's echo.
  EXPECT_EQ(sim.sent, "ab\r\n");
}

// Two presses are handled inside one GetKey call, which returns only with the caller's x.
TEST_F(BoundSysopKey, RunsInsteadOfReachingGetKey) {
  sim.KeyAt(1, ExtendedKey(scan::kF6));
  sim.KeyAt(2, ExtendedKey(scan::kF6));
  sim.LineBytesAt(3, "x");
  EXPECT_TRUE(GetKey(session, 10).Is(Key::Char('x')));
  EXPECT_EQ(presses, 2);
}

TEST_F(BoundSysopKey, BindingAgainReplacesAndAnEmptyHandlerUnbinds) {
  int second = 0;
  // Replaces the fixture's handler for F6, so presses stays 0 from here on.
  OnSysopKey(session, Key::Function(6), [&second](Session&) { ++second; });
  sim.KeyAt(1, ExtendedKey(scan::kF6));
  sim.LineBytesAt(2, "x");
  EXPECT_TRUE(GetKey(session, 10).Is(Key::Char('x')));
  EXPECT_EQ(presses, 0);
  EXPECT_EQ(second, 1);

  // Once unbound, F6 is an ordinary key again and GetKey returns it. This also drops the handler
  // that refers to the local variable second.
  OnSysopKey(session, Key::Function(6), nullptr);
  sim.KeyAt(3, ExtendedKey(scan::kF6));
  EXPECT_TRUE(GetKey(session, 10).Is(Key::Function(6)));
  // Unbound again, GetInput passes over it as before.
  sim.KeyAt(4, ExtendedKey(scan::kF6));
  sim.LineBytesAt(5, "y");
  GetInput(session, 1, 0, 10, 0);
  EXPECT_EQ(session.door.inputLine, "y");
  EXPECT_EQ(second, 1);
}

struct RedrawCase {
  std::string name;
  std::vector<platform::KeyPress> keys;  // one a second from second 1
  int redraws;
};

class Redraw : public DoorSim, public ::testing::WithParamInterface<RedrawCase> {};

TEST_P(Redraw, RunsAfterTheSysopTookTheScreen) {
  Remote();
  ArmAll();
  int redraws = 0;
  SetRedraw(session, [&redraws](Session& s) {
    ++redraws;
    // The handler sets the position itself, so its text lands on row 12 wherever the chat or shell
    // left the output.
    s.door.outputRow = 12;
    s.door.outputColumn = 1;
    Show(s, "THE DOOR'S MENU", 14);
  });
  double t = 1;
  for (const platform::KeyPress& key : GetParam().keys) sim.KeyAt(t++, key);
  // Comes after the last sysop key: with two keys at seconds 1 and 2, t is 3 and the x arrives at
  // 4.
  sim.LineBytesAt(t + 1, "x");
  // The wait goes on after a redraw and still returns the caller's key.
  EXPECT_TRUE(GetKey(session, 30).Is(Key::Char('x')));
  EXPECT_EQ(redraws, GetParam().redraws);
  if (redraws > 0) {
    EXPECT_EQ(RowTrimmed(12), "THE DOOR'S MENU");
  }
}

// The redraw is due when the screen is handed back, not when it is taken. F10 with its Esc counts
// once, and of two F9 presses just the one that turns the display on again counts; F4 does not
// disturb the screen.
INSTANTIATE_TEST_SUITE_P(Keys, Redraw,
                         ::testing::Values(RedrawCase{"AfterChat", {ExtendedKey(scan::kF10), {"\x1b"}}, 1},
                                           RedrawCase{"AfterTheShell", {ExtendedKey(scan::kF5)}, 1},
                                           RedrawCase{"WhenTheLocalDisplayComesBack",
                                                      {ExtendedKey(scan::kF9), ExtendedKey(scan::kF9)},
                                                      1},
                                           RedrawCase{
                                               "NotWhenTheDisplayGoesOff", {ExtendedKey(scan::kF9)}, 0},
                                           RedrawCase{"NotAfterAToggle", {ExtendedKey(scan::kF4)}, 0}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace hatchwork::testing
