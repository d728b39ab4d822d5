/*
 * Puts keys, a lost carrier and termination requests on a simulated clock and checks what the door
 * does with them at its event points. A test schedules input on sim, arms events on the session,
 * lets the clock run and reaches an event point through TakeEvents or inside GetInput. Results
 * show in session.door, in the keys ReadLocalKey still finds, or in EndStatus when the call ends.
 * A key is trapped by the events armed when it came in, so the order of arming and pressing
 * matters.
 */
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
  ArmEvent(session, EventKind::kHotKeys);
  sim.KeysAt(1, "a");
  sim.KeyAt(1, ExtendedKey(scan::kF3));
  sim.KeysAt(1, "b");
  sim.Advance(1);
  TakeEvents(session);
  EXPECT_TRUE(session.door.printerOn);
  EXPECT_EQ(ReadLocalKey(session)->code, "a");
  EXPECT_EQ(ReadLocalKey(session)->code, "b");
  EXPECT_FALSE(ReadLocalKey(session));
}

TEST_F(EventsTest, TheTrapTable) {
  struct Case {
    KeyPress key;
    bool trapped;
  };
  // The shift value must be 8 once 32 and 64 are set aside: 40 is 8 + 32, 72 is 8 + 64 and 104 is
  // both, and these are trapped, while 0 and 9 (8 + 1) are not.
  const std::vector<Case> cases = {
      {ExtendedKey(scan::kAltX, 8), true},  {ExtendedKey(scan::kAltX, 40), true},
      {ExtendedKey(scan::kAltX, 72), true}, {ExtendedKey(scan::kAltN, 104), true},
      {ExtendedKey(scan::kAltN, 0), false}, {ExtendedKey(scan::kAltX, 9), false},
      {ExtendedKey(scan::kF1), false},      {ExtendedKey(scan::kF2), false},
      {ExtendedKey(scan::kF6), false},      {ExtendedKey(scan::kF4), true},
      {ExtendedKey(scan::kF7), true},       {KeyPress{"X", 8}, false},
  };
  // Alt-N and Alt-X act on PCBoard calls, so the session is made one before their rows run.
  session.door.dropImage.format = FormatReadBy(ReadPcboardSys);
  double t = 1;
  for (const Case& c : cases) {
    ResetEvents(session);
    ArmEvent(session, EventKind::kHotKeys);
    sim.KeyAt(t, c.key);
    sim.Advance(1);
    t += 1;
    TakeEvents(session);
    // A trapped key is one ReadLocalKey no longer finds. For the other rows this read also takes
    // the key out before the next row.
    EXPECT_EQ(!ReadLocalKey(session).has_value(), c.trapped)
        << "scan " << int(static_cast<uint8_t>(c.key.code.back())) << " shift " << int(c.key.shift);
  }
}

TEST_F(EventsTest, HotKeysBeforeArmingAreOrdinaryKeys) {
  sim.KeyAt(0, ExtendedKey(scan::kF8));
  TakeEvents(session);
  std::optional<KeyPress> key = ReadLocalKey(session);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->code, ExtendedKey(scan::kF8).code);

  // Pressed before the traps were switched on, read after.
  sim.KeyAt(0, ExtendedKey(scan::kF9));
  ArmAll();
  TakeEvents(session);
  EXPECT_TRUE(session.door.displayOn);
  EXPECT_TRUE(ReadLocalKey(session));

  DisarmAllEvents(session);
  sim.KeyAt(0, ExtendedKey(scan::kF3));
  TakeEvents(session);
  EXPECT_FALSE(session.door.printerOn);
  EXPECT_TRUE(ReadLocalKey(session));
}

TEST_F(EventsTest, HotKeysWorkInTheMiddleOfAQuestion) {
  ArmAll();
  sim.KeyAt(5, ExtendedKey(scan::kF4));
  sim.KeysAt(6, "y");
  GetInput(session, 1, 0, 9, 7);
  EXPECT_EQ(session.door.inputLine, "y");
  EXPECT_TRUE(session.door.pageBell);
}

// Deadlines stay on multiples of 30 from the start, so a watch taken at 31 is followed by 60, not
// 61. At 151 the ticks of 60, 90, 120 and 150 are past and the next is 180; 151 seconds make 2
// whole minutes. Disarmed, the deadline reads 0.
TEST_F(EventsTest, TheWatchComesEveryThirtySecondsAndMissedTicksMakeOne) {
  ArmEvent(session, EventKind::kTimeWatch);
  EXPECT_DOUBLE_EQ(NextTimeWatchDeadline(session), 30);
  sim.Advance(31);
  TakeEvents(session);
  EXPECT_DOUBLE_EQ(NextTimeWatchDeadline(session), 60);
  // A child program held the door for two minutes.
  sim.Advance(120);
  TakeEvents(session);
  EXPECT_DOUBLE_EQ(NextTimeWatchDeadline(session), 180);
  EXPECT_EQ(session.door.minutesInDoor, 2);
  DisarmAllEvents(session);
  EXPECT_DOUBLE_EQ(NextTimeWatchDeadline(session), 0);
}

TEST_F(EventsTest, AHandlersOwnEventIsHeldAndTakenOnceAfterIt) {
  ArmAll();
  // F5 twice and F3 twice while the first shell runs: one more shell and
  // one toggle when the door resumes.
  sim.onShell = [this] {
    // Without this test the second shell would press F5 again and earn a third, and so on.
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
  TakeEvents(session);
  EXPECT_EQ(sim.shells, 2);
  // Two toggles would have put the flag back where it started, so true shows that the two F3
  // presses became one.
  EXPECT_TRUE(session.door.printerOn);
}

TEST_F(EventsTest, AHandlerGivesBackTheInterruptedLocation) {
  ArmAll();
  session.locations.core = 9906;
  sim.KeyAt(0, ExtendedKey(scan::kF7));
  TakeEvents(session);
  EXPECT_TRUE(session.door.callerAlarm);
  EXPECT_EQ(session.locations.core, 9906);
}

TEST_F(EventsTest, ALostCarrierEndsTheCallAtTheNextEventPoint) {
  Remote();
  ArmAll();
  sim.CarrierDropAt(3);
  sim.Advance(4);
  EXPECT_EQ(EndStatus([this] { TakeEvents(session); }), exit_status::kNormal);
  EXPECT_NE(Row(10).find("Carrier lost ..."), std::string::npos);
  EXPECT_FALSE(sim.IsOpen());
}

TEST_F(EventsTest, ATerminationRequestEndsTheCallLikeALostCarrier) {
  ArmAll();  // a local call: no carrier event, but the board can still end it
  sim.TerminationAt(7);
  // The question has no length or time limit, so the request alone ends it, at second 7 exactly.
  EXPECT_EQ(EndStatus([this] { GetInput(session, 0, 0, 10, 0); }), exit_status::kNormal);
  EXPECT_DOUBLE_EQ(sim.Elapsed(), 7);
  EXPECT_NE(Row(10).find("Carrier lost ..."), std::string::npos);
}

// The unarmed request cuts the first wait to nothing but is not used up. The second wait sleeps
// its full 10 seconds, TakeEvents ends nothing, and the same request ends the call once ArmAll has
// run.
TEST_F(EventsTest, ATerminationBeforeStartUpArmsWaitsForTheDoorToRun) {
  sim.TerminationAt(0);
  WaitForInput(session, 10, platform::kWaitNothing);
  EXPECT_DOUBLE_EQ(sim.Elapsed(), 0);
  WaitForInput(session, 10, platform::kWaitNothing);  // kept, so this one sleeps
  EXPECT_DOUBLE_EQ(sim.Elapsed(), 10);
  TakeEvents(session);
  ArmAll();
  EXPECT_EQ(EndStatus([this] { TakeEvents(session); }), exit_status::kNormal);
}

}  // namespace
}  // namespace hatchwork::testing
