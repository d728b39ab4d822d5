/*
 * Keeps the process-wide door record; a reset overwrites it in place, so references stay valid.
 */
#include "caller/door_context.h"

namespace hatchwork {

namespace {
DoorContext g_door;
}

DoorContext& Door() { return g_door; }

void ResetDoorContext() { g_door = DoorContext{}; }

}  // namespace hatchwork
