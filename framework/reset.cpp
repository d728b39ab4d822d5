#include "framework/reset.h"

#include "caller/door_context.h"
#include "caller/errors.h"
#include "framework/config.h"
#include "framework/events.h"

namespace hatchwork {

void ResetAll() {
  ResetDoorContext();
  Locations() = ErrorLocations{};
  ResetEvents();
  RegisterEventHandlers(EventHandlers{});
  CloseConfigFile();
}

}  // namespace hatchwork
