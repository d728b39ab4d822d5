// The output routines are event points on entry, and only there: a sysop key
// pressed before a line is shown takes effect before it, never in the middle.
#include <gtest/gtest.h>

#include "framework/door_sim.h"
#include "framework/output.h"

namespace hatchwork {
namespace {

class EventPoints : public testing::DoorSim {};

TEST_F(EventPoints, OutputRoutinesTakeEventsOnEntry) {
  ArmAll();
  session.door.printerOn = false;
  sim.KeyAt(0, platform::ExtendedKey(platform::scan::kF3));
  Show(CurrentSession(), "first", 7);
  EXPECT_TRUE(session.door.printerOn);  // taken on entry to ShowText
  sim.KeyAt(0, platform::ExtendedKey(platform::scan::kF3));
  EndLines(CurrentSession(), 1);
  EXPECT_FALSE(session.door.printerOn);  // and on entry to EndLines
  sim.KeyAt(0, platform::ExtendedKey(platform::scan::kF3));
  ClearScreens(CurrentSession());
  EXPECT_TRUE(session.door.printerOn);  // and to ClearScreens
}

TEST_F(EventPoints, NothingIsTakenWhileNoEventIsArmed) {
  session.door.printerOn = false;
  sim.KeyAt(0, platform::ExtendedKey(platform::scan::kF3));
  Show(CurrentSession(), "line", 7);
  EXPECT_FALSE(session.door.printerOn);
}

}  // namespace
}  // namespace hatchwork
