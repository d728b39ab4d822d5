#include "framework/reset.h"

#include <gtest/gtest.h>

#include "caller/door_context.h"
#include "caller/errors.h"
#include "framework/config.h"
#include "framework/door_sim.h"
#include "framework/events.h"
#include "framework/session.h"
#include "support/temp_dir.h"

namespace hatchwork::testing {
namespace {

using platform::ExtendedKey;
namespace scan = platform::scan;

class ResetTest : public DoorSim {
 protected:
  TempDir dir;
};

// A door that ended half way leaves each piece of process state behind;
// the next one must start from nothing.
TEST_F(ResetTest, LeavesNothingOfTheDoorBefore) {
  WriteFile("t.cfg", "a\r\nb\r\nc\r\nd\r\n");
  OpenConfigFile(CurrentSession(), "T.CFG");
  Door().comPort = 2;
  Locations().core = 9907;
  Locations().output = 4444;
  ArmEvent(CurrentSession(), EventKind::kHotKeys);
  ArmEvent(CurrentSession(), EventKind::kTimeWatch);
  EnableChatKey(CurrentSession(), false);
  sim.KeyAt(1, ExtendedKey(scan::kF3));
  sim.KeysAt(1, "q");
  sim.Advance(1);
  TakeEvents(CurrentSession());  // F3 runs; "q" waits in the events unit for GetInput
  ASSERT_TRUE(Door().printerOn);

  ResetAll();

  EXPECT_FALSE(ConfigFileOpen(CurrentSession()));
  EXPECT_EQ(Door().comPort, 0);
  EXPECT_EQ(Locations().core, 0);
  EXPECT_EQ(Locations().output, 0);
  for (EventKind kind : {EventKind::kHotKeys, EventKind::kTimeWatch, EventKind::kCarrier})
    EXPECT_FALSE(EventArmed(CurrentSession(), kind));
  EXPECT_EQ(NextTimeWatchDeadline(CurrentSession()), 0);
  EXPECT_TRUE(ChatKeyEnabled(CurrentSession()));

  // No handler survives: an F3 taken now changes nothing.
  ArmEvent(CurrentSession(), EventKind::kHotKeys);
  sim.KeyAt(2, ExtendedKey(scan::kF3));
  sim.Advance(1);
  TakeEvents(CurrentSession());
  EXPECT_FALSE(Door().printerOn);
  // The key the door before kept is gone with it.
  EXPECT_FALSE(ReadLocalKey(CurrentSession()));
}

}  // namespace
}  // namespace hatchwork::testing
