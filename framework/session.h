// One call of a door: the platform it runs on and everything the framework
// keeps for the call (the caller's record, the error locations, the events,
// the configuration file, the status rows). A door builds one and hands it
// to the framework's routines; two calls in one process are two sessions.
#pragma once

#include <memory>

#include "caller/call_state.h"
#include "framework/event_state.h"
#include "framework/status_rows.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace hatchwork {

// The door's configuration file, kept open between the framework's reader
// and the door's.
struct ConfigState {
  std::unique_ptr<platform::TextInput> file;
  int linesRead = 0;
};

// What a door keeps for a call of its own. Its event handlers are given
// the session and find it here.
struct DoorState {
 protected:
  DoorState() = default;
  ~DoorState() = default;
};

struct Session : CallState {
  Session();
  ~Session();

  EventState events;
  EventHandlers handlers;
  ConfigState config;
  FreshRows statusRows;
  bool refusalsLogged = false;  // a refusal goes to the node log too
  DoorState* doorState = nullptr;
};

// The session the routines use, and a fresh one in its place.
Session& CurrentSession();
void StartFreshSession();

}  // namespace hatchwork
