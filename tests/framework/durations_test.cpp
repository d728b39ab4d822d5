// Durations are measured on the monotonic clock: what a key does to the
// idle timer, and what a step of the clock of the day (NTP, the end of
// summer time) does to the idle limit, the time limits, the minutes in the
// door and a chat: nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "caller/door_context.h"
#include "framework/console.h"
#include "framework/door_sim.h"
#include "framework/events.h"
#include "framework/input.h"
#include "framework/status.h"
#include "platform/platform.h"

namespace hatchwork::testing {
namespace {

using platform::ExtendedKey;
namespace scan = platform::scan;

class Durations : public DoorSim {};

TEST_F(Durations, EveryKindOfKeyRestartsTheIdleTimer) {
  struct Case {
    const char* name;
    bool remote;
    platform::KeyPress key;  // a local key, or the caller's byte
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"the caller's key", true, {"a", 0}, "aa"},
      {"the sysop's key", false, {"a", 0}, "aa"},
      {"the sysop's cursor key", false, ExtendedKey(scan::kHome), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::SimPlatform fresh;
    fresh.Install();
    session.platform = fresh.Parts();
    ResetEvents(session);
    session.door.localMode = true;
    session.door.baudRate = "LOCAL";
    session.door.lastKeyTime = 0;
    if (c.remote) {
      session.door.localMode = false;
      session.door.baudRate = "2400";
      fresh.Open(platform::LineSettings{});
    }
    session.door.inputLine.clear();
    // Two keys 250 s apart, then Enter 250 s later: never 300 s without one.
    for (double t : {250.0, 500.0}) {
      if (c.remote)
        fresh.LineBytesAt(t, c.key.code);
      else
        fresh.KeyAt(t, c.key);
    }
    if (c.remote)
      fresh.LineBytesAt(750, "\r");
    else
      fresh.KeysAt(750, "\r");
    EXPECT_EQ(EndStatus([this] { GetInput(session, 0, 0, 10, 0); }), std::nullopt);
    EXPECT_EQ(session.door.inputLine, c.answer);
    EXPECT_GE(fresh.Elapsed(), 750);
  }
  sim.Install();
  session.platform = sim.Parts();
}

TEST_F(Durations, ALineThatSendsOnlyNoiseHoldsOffNeitherLimit) {
  Remote();
  ArmAll();
  // NUL bytes and other control bytes, ten a second for seven minutes.
  for (int i = 0; i < 4200; ++i) sim.LineBytesAt(0.1 * i, std::string(1, static_cast<char>(i % 2 ? 0 : 2)));
  const long before = sim.byteReads;
  GetInput(session, 1, 100, 9, 7);
  EXPECT_EQ(session.door.inputLine, "-1") << "the time limit";
  EXPECT_NEAR(sim.Elapsed(), 100, 0.2);
  EXPECT_LE(sim.byteReads - before, 1001) << "each byte read once";
  EXPECT_EQ(EndStatus([this] { GetInput(session, 0, 0, 10, 0); }), exit_status::kNormal) << "the idle limit";
  EXPECT_NE(sim.sent.find("Keyboard timeout"), std::string::npos);
  EXPECT_LT(sim.Elapsed(), 100 + 300 + 5);
}

struct Step {
  const char* name;
  double seconds;
};
const std::vector<Step> kSteps = {
    {"NTP sets the clock back a second", -1}, {"NTP sets the clock back a minute", -60},
    {"the end of summer time", -3600},        {"the start of summer time", 3600},
    {"a clock set a day ahead", 86400},
};

TEST_F(Durations, AStepOfTheClockOfTheDayEndsNoWaitEarlyAndStretchesNone) {
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    platform::SimPlatform fresh;
    fresh.Install();
    session.platform = fresh.Parts();
    ResetEvents(session);
    session.door.lastKeyTime = 0;
    session.door.inputLine.clear();
    fresh.WallClockStepAt(10.5, step.seconds);  // between two keys
    fresh.KeysAt(5, "a");
    fresh.KeysAt(20, "b");
    fresh.KeysAt(200, "\r");
    EXPECT_EQ(EndStatus([this] { GetInput(session, 0, 0, 10, 0); }), std::nullopt) << "no keyboard timeout";
    EXPECT_EQ(session.door.inputLine, "ab");
    // A time limit of 60 s lasts 60 s.
    fresh.WallClockStepAt(fresh.Elapsed() + 30, step.seconds);
    const double before = fresh.Elapsed();
    GetInput(session, 1, 60, 9, 7);
    EXPECT_EQ(session.door.inputLine, "-1");
    EXPECT_NEAR(fresh.Elapsed() - before, 60, 0.01);
  }
  sim.Install();
  session.platform = sim.Parts();
}

TEST_F(Durations, AStepOfTheClockOfTheDayLeavesTheMinutesInTheDoor) {
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    platform::SimPlatform fresh;
    fresh.SetStartTime(platform::LocalTime{1992, 10, 25, 2, 50, 0, 0});
    fresh.Install();
    session.platform = fresh.Parts();
    ResetEvents(session);
    DoorContext& door = session.door;
    door.doorStartMinute = 170;
    door.logonMinute = 165;
    door.doorStartMonotonic = 0;
    door.doorStartSecond = 0;
    door.timeLeftAtStart = 60;
    door.lastKeyTime = 0;
    ArmAll();
    fresh.WallClockStepAt(600, step.seconds);
    // Twenty minutes with a key every 100 s; the 30-second watch runs
    // throughout and must not find the time used up.
    for (int i = 1; i <= 12; ++i) fresh.KeysAt(100.0 * i, "k");
    EXPECT_EQ(EndStatus([this] { GetInput(session, 0, 1200, 10, 0); }), std::nullopt) << "not thrown out";
    DrawStatusLine(session);
    EXPECT_EQ(door.minutesInDoor, 20);
    EXPECT_EQ(door.minutesOnline, 25);
    EXPECT_EQ(door.minutesLeft, 40);
    // The time of day is shown as the clock has it.
    const platform::LocalTime shown = fresh.Now();
    EXPECT_EQ(shown.hour * 3600 + shown.minute * 60 + shown.second,
              static_cast<int>((2 * 3600 + 50 * 60 + 1200 + step.seconds)) % 86400);
  }
  sim.Install();
  session.platform = sim.Parts();
}

TEST_F(Durations, AStepOfTheClockOfTheDayDuringAChatGivesBackTheChatsMinutes) {
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    platform::SimPlatform fresh;
    fresh.Install();
    session.platform = fresh.Parts();
    ResetEvents(session);
    ArmAll();
    session.door.timeAdjust = 0;
    session.door.inputLine.clear();
    fresh.KeyAt(1, ExtendedKey(scan::kF10));
    fresh.WallClockStepAt(100, step.seconds);
    for (int i = 1; i <= 5; ++i) fresh.KeysAt(100.0 * i + 1, "x");  // the sysop types
    fresh.KeyAt(601, platform::KeyPress{"\x1b", 0});                // ten minutes later
    fresh.Advance(1);
    TakeEvents(session);
    EXPECT_EQ(session.door.timeAdjust, -10);
  }
  sim.Install();
  session.platform = sim.Parts();
}

}  // namespace
}  // namespace hatchwork::testing
