// Placeholder until this unit is built: every routine fails loudly.
#include "framework/events.h"

#include <stdexcept>

namespace hatchwork {

void ArmEvent(EventKind) { throw std::logic_error("ArmEvent is not built yet"); }
void DisarmAllEvents() { throw std::logic_error("DisarmAllEvents is not built yet"); }
bool EventArmed(EventKind) { throw std::logic_error("EventArmed is not built yet"); }
void TakeEvents() { throw std::logic_error("TakeEvents is not built yet"); }
double NextTimeWatchDeadline() { throw std::logic_error("NextTimeWatchDeadline is not built yet"); }

}  // namespace hatchwork
