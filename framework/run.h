// A door's whole run after the platform is installed.
#pragma once

#include <functional>

namespace hatchwork {

// StartDoor, then the door's dialogue inside the door's trap: a DoorError
// or exhausted memory ends in the error report with the door's location.
// A dialogue that returns ends with ExitDoor("N"). Returns the exit status
// that the exit or the error report ended with.
int RunDoor(const std::function<void()>& dialogue);

}  // namespace hatchwork
