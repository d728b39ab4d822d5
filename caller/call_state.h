// What every layer of one call shares: the platform it runs on, the
// caller's record and the error locations. The framework's session adds
// the rest; the drop-file readers and writers see only this.
#pragma once

#include "caller/door_context.h"
#include "caller/errors.h"
#include "platform/platform.h"

namespace hatchwork {

struct CallState {
  explicit CallState(const platform::Platform& callPlatform) : platform(callPlatform) {}
  CallState(const CallState&) = delete;
  CallState& operator=(const CallState&) = delete;

  platform::Platform platform;
  DoorContext door;
  ErrorLocations locations;
};

}  // namespace hatchwork
