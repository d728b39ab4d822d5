// A door's whole run.
#pragma once

#include <functional>

#include "platform/platform.h"

namespace hatchwork {

struct Session;

// A session for one call on the platform: beforeStart (the door's name and
// version, say), StartDoor, then the door's dialogue inside the door's
// trap: a DoorError or exhausted memory ends in the error report with the
// door's location. A dialogue that returns ends with ExitDoor("N"). Returns
// the exit status that the exit or the error report ended with.
int RunDoor(const platform::Platform& platform, const std::function<void(Session&)>& dialogue,
            const std::function<void(Session&)>& beforeStart = {});

// The same on a session the caller keeps (to look at it afterwards).
int RunDoor(Session& session, const std::function<void(Session&)>& dialogue);

}  // namespace hatchwork
