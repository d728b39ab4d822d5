#include "framework/run.h"

#include <new>

#include "caller/errors.h"
#include "framework/exit.h"
#include "framework/refusal.h"
#include "framework/report.h"
#include "framework/session.h"
#include "framework/startup.h"

namespace hatchwork {

int RunDoor(const platform::Platform& platform, const std::function<void(Session&)>& dialogue,
            const std::function<void(Session&)>& beforeStart) {
  Session session(platform);
  if (beforeStart) beforeStart(session);
  return RunDoor(session, dialogue);
}

int RunDoor(Session& session, const std::function<void(Session&)>& dialogue) {
  // The door reads its own configuration lines in the dialogue: a refusal
  // there is still the call's start, and goes to the node's log too.
  const RefusalLog log(session);
  try {
    StartDoor(session);
    try {
      dialogue(session);
      ExitDoor(session, "N");
    } catch (const DoorError& e) {
      ReportError(session, e.number(), session.locations.door);
    } catch (const std::bad_alloc&) {
      ReportError(session, err::kOutOfMemory, session.locations.door);
    }
  } catch (const ProgramEnd& end) {
    return end.status;
  }
}

}  // namespace hatchwork
