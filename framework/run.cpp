#include "framework/run.h"

#include <new>

#include "caller/errors.h"
#include "framework/exit.h"
#include "framework/refusal.h"
#include "framework/report.h"
#include "framework/startup.h"

namespace hatchwork {

int RunDoor(const std::function<void()>& dialogue) {
  // The door reads its own configuration lines in the dialogue: a refusal
  // there is still the call's start, and goes to the node's log too.
  const RefusalLog log;
  try {
    StartDoor();
    try {
      dialogue();
      ExitDoor("N");
    } catch (const DoorError& e) {
      ReportError(e.number(), Locations().door);
    } catch (const std::bad_alloc&) {
      ReportError(err::kOutOfMemory, Locations().door);
    }
  } catch (const ProgramEnd& end) {
    return end.status;
  }
}

}  // namespace hatchwork
