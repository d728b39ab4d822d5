#include "framework/reset.h"

#include "dropfiles/dropfiles.h"
#include "framework/config.h"
#include "framework/context/door_context.h"
#include "framework/context/errors.h"
#include "framework/events.h"

namespace hatchwork {

void ResetAll() {
  ResetDoorContext();
  Locations() = ErrorLocations{};
  ResetEvents();
  RegisterEventHandlers(EventHandlers{});
  CloseConfigFile();
  ResetDropFileImages();
}

}  // namespace hatchwork
