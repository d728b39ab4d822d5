#include "framework/events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "caller/door_context.h"
#include "dropfiles/dropfiles.h"
#include "framework/door_sim.h"
#include "framework/input.h"
#include "platform/platform.h"

namespace hatchwork::testing {
namespace {

using platform::ExtendedKey;
using platform::KeyPress;
namespace scan = platform::scan;

class EventsTest : public DoorSim {};

TEST_F(EventsTest, TrappedKeysAreTakenAndTheRestWaitForInputInOrder) {
  ArmEvent(EventKind::kHotKeys);
  sim.KeysAt(1, "a");
  sim.KeyAt(1, ExtendedKey(scan::kF3));
  sim.KeysAt(1, "b");
  sim.Advance(1);
  TakeEvents();
  EXPECT_TRUE(Door().printerOn);
  EXPECT_EQ(ReadLocalKey()->code, "a");
  EXPECT_EQ(ReadLocalKey()->code, "b");
  EXPECT_FALSE(ReadLocalKey());
}

TEST_F(EventsTest, TheTrapTable) {
  struct Case {
    KeyPress key;
    bool trapped;
  };
  const std::vector<Case> cases = {
      {ExtendedKey(scan::kAltX, 8), true},  {ExtendedKey(scan::kAltX, 40), true},
      {ExtendedKey(scan::kAltX, 72), true}, {ExtendedKey(scan::kAltN, 104), true},
      {ExtendedKey(scan::kAltN, 0), false}, {ExtendedKey(scan::kAltX, 9), false},
      {ExtendedKey(scan::kF1), false},      {ExtendedKey(scan::kF2), false},
      {ExtendedKey(scan::kF6), false},      {ExtendedKey(scan::kF4), true},
      {ExtendedKey(scan::kF7), true},       {KeyPress{"X", 8}, false},
  };
  Door().dropImage.format = FormatReadBy(ReadPcboardSys);
  double t = 1;
  for (const Case& c : cases) {
    ResetEvents();
    ArmEvent(EventKind::kHotKeys);
    sim.KeyAt(t, c.key);
    sim.Advance(1);
    t += 1;
    TakeEvents();
    EXPECT_EQ(!ReadLocalKey().has_value(), c.trapped)
        << "scan " << int(static_cast<uint8_t>(c.key.code.back())) << " shift " << int(c.key.shift);
  }
}

TEST_F(EventsTest, HotKeysBeforeArmingAreOrdinaryKeys) {
  sim.KeyAt(0, ExtendedKey(scan::kF8));
  TakeEvents();
  std::optional<KeyPress> key = ReadLocalKey();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->code, ExtendedKey(scan::kF8).code);

  // Pressed before the traps were switched on, read after.
  sim.KeyAt(0, ExtendedKey(scan::kF9));
  ArmAll();
  TakeEvents();
  EXPECT_TRUE(Door().displayOn);
  EXPECT_TRUE(ReadLocalKey());

  DisarmAllEvents();
  sim.KeyAt(0, ExtendedKey(scan::kF3));
  TakeEvents();
  EXPECT_FALSE(Door().printerOn);
  EXPECT_TRUE(ReadLocalKey());
}

TEST_F(EventsTest, HotKeysWorkInTheMiddleOfAQuestion) {
  ArmAll();
  sim.KeyAt(5, ExtendedKey(scan::kF4));
  sim.KeysAt(6, "y");
  GetInput(1, 0, 9, 7);
  EXPECT_EQ(Door().inputLine, "y");
  EXPECT_TRUE(Door().pageBell);
}

TEST_F(EventsTest, TheWatchComesEveryThirtySecondsAndMissedTicksMakeOne) {
  ArmEvent(EventKind::kTimeWatch);
  EXPECT_DOUBLE_EQ(NextTimeWatchDeadline(), 30);
  sim.Advance(31);
  TakeEvents();
  EXPECT_DOUBLE_EQ(NextTimeWatchDeadline(), 60);
  // A child program held the door for two minutes.
  sim.Advance(120);
  TakeEvents();
  EXPECT_DOUBLE_EQ(NextTimeWatchDeadline(), 180);
  EXPECT_EQ(Door().minutesInDoor, 2);
  DisarmAllEvents();
  EXPECT_DOUBLE_EQ(NextTimeWatchDeadline(), 0);
}

TEST_F(EventsTest, AHandlersOwnEventIsHeldAndTakenOnceAfterIt) {
  ArmAll();
  // F5 twice and F3 twice while the first shell runs: one more shell and
  // one toggle when the door resumes.
  sim.onShell = [this] {
    if (sim.shells == 1) {
      sim.KeyAt(sim.Elapsed() + 1, ExtendedKey(scan::kF5));
      sim.KeyAt(sim.Elapsed() + 2, ExtendedKey(scan::kF5));
      sim.KeyAt(sim.Elapsed() + 3, ExtendedKey(scan::kF3));
      sim.KeyAt(sim.Elapsed() + 4, ExtendedKey(scan::kF3));
      sim.Advance(10);
    }
  };
  sim.KeyAt(1, ExtendedKey(scan::kF5));
  sim.Advance(1);
  TakeEvents();
  EXPECT_EQ(sim.shells, 2);
  EXPECT_TRUE(Door().printerOn);
}

TEST_F(EventsTest, AHandlerGivesBackTheInterruptedLocation) {
  ArmAll();
  Locations().core = 9906;
  sim.KeyAt(0, ExtendedKey(scan::kF7));
  TakeEvents();
  EXPECT_TRUE(Door().callerAlarm);
  EXPECT_EQ(Locations().core, 9906);
}

TEST_F(EventsTest, ALostCarrierEndsTheCallAtTheNextEventPoint) {
  Remote();
  ArmAll();
  sim.CarrierDropAt(3);
  sim.Advance(4);
  EXPECT_EQ(EndStatus([] { TakeEvents(); }), exit_status::kNormal);
  EXPECT_NE(Row(10).find("Carrier lost ..."), std::string::npos);
  EXPECT_FALSE(sim.IsOpen());
}

TEST_F(EventsTest, ATerminationRequestEndsTheCallLikeALostCarrier) {
  ArmAll();  // a local call: no carrier event, but the board can still end it
  sim.TerminationAt(7);
  EXPECT_EQ(EndStatus([] { GetInput(0, 0, 10, 0); }), exit_status::kNormal);
  EXPECT_DOUBLE_EQ(sim.Elapsed(), 7);
  EXPECT_NE(Row(10).find("Carrier lost ..."), std::string::npos);
}

TEST_F(EventsTest, ATerminationBeforeStartUpArmsWaitsForTheDoorToRun) {
  sim.TerminationAt(0);
  WaitForInput(10, platform::kWaitNothing);
  EXPECT_DOUBLE_EQ(sim.Elapsed(), 0);
  WaitForInput(10, platform::kWaitNothing);  // kept, so this one sleeps
  EXPECT_DOUBLE_EQ(sim.Elapsed(), 10);
  TakeEvents();
  ArmAll();
  EXPECT_EQ(EndStatus([] { TakeEvents(); }), exit_status::kNormal);
}

}  // namespace
}  // namespace hatchwork::testing
