#include "framework/session.h"

#include <gtest/gtest.h>

#include <optional>

#include "caller/door_context.h"
#include "caller/errors.h"
#include "framework/config.h"
#include "framework/door_sim.h"
#include "framework/events.h"
#include "support/temp_dir.h"

namespace hatchwork::testing {
namespace {

using platform::ExtendedKey;
namespace scan = platform::scan;

class SessionTest : public DoorSim {
 protected:
  TempDir dir;
};

// A call that ended half way leaves each piece of its state behind in its
// session; a fresh session starts from nothing, and the first keeps all.
TEST_F(SessionTest, AFreshSessionStartsFromNothing) {
  WriteFile("t.cfg", "a\r\nb\r\nc\r\nd\r\n");
  OpenConfigFile(session, "T.CFG");
  session.door.comPort = 2;
  session.locations.core = 9907;
  session.locations.output = 4444;
  ArmEvent(session, EventKind::kHotKeys);
  ArmEvent(session, EventKind::kTimeWatch);
  EnableChatKey(session, false);
  sim.KeyAt(1, ExtendedKey(scan::kF3));
  sim.KeysAt(1, "q");
  sim.Advance(1);
  TakeEvents(session);  // F3 runs; "q" waits in the events unit for GetInput
  ASSERT_TRUE(session.door.printerOn);

  Session fresh;

  EXPECT_FALSE(ConfigFileOpen(fresh));
  EXPECT_EQ(fresh.door.comPort, 0);
  EXPECT_EQ(fresh.locations.core, 0);
  EXPECT_EQ(fresh.locations.output, 0);
  for (EventKind kind : {EventKind::kHotKeys, EventKind::kTimeWatch, EventKind::kCarrier})
    EXPECT_FALSE(EventArmed(fresh, kind));
  EXPECT_EQ(NextTimeWatchDeadline(fresh), 0);
  EXPECT_TRUE(ChatKeyEnabled(fresh));
  // No handler comes with it: an F3 taken now changes nothing.
  ArmEvent(fresh, EventKind::kHotKeys);
  sim.KeyAt(2, ExtendedKey(scan::kF3));
  sim.Advance(1);
  TakeEvents(fresh);
  EXPECT_FALSE(fresh.door.printerOn);
  // The key the first call kept is not the fresh one's.
  EXPECT_FALSE(ReadLocalKey(fresh));

  // The first session is as it was left.
  EXPECT_TRUE(ConfigFileOpen(session));
  EXPECT_EQ(session.door.comPort, 2);
  EXPECT_EQ(session.locations.core, 9907);
  EXPECT_TRUE(EventArmed(session, EventKind::kTimeWatch));
  EXPECT_FALSE(ChatKeyEnabled(session));
  EXPECT_TRUE(session.door.printerOn);
  const std::optional<platform::KeyPress> kept = ReadLocalKey(session);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->code, "q");
}

}  // namespace
}  // namespace hatchwork::testing
