// One call of a door: the platform it runs on and everything the framework
// keeps for the call (the caller's record, the error locations, the events,
// the configuration file, the status rows). A door builds one and hands it
// to the framework's routines; two calls in one process are two sessions.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "caller/call_state.h"
#include "framework/event_state.h"
#include "platform/keys.h"
#include "platform/platform.h"

namespace hatchwork {

// The framework's own keeping (framework/session_parts.h).
struct SessionParts;

// What a door keeps for a call of its own. Its event handlers are given
// the session and find it here.
struct DoorState {
 protected:
  DoorState() = default;
  ~DoorState() = default;
};

struct Session;

// A sysop's key that the door handles itself (framework/door_settings.h).
struct SysopKeyBinding {
  platform::Key key;
  std::function<void(Session&)> handler;
};

struct Session : CallState {
  Session();
  explicit Session(const platform::Platform& callPlatform);
  ~Session();

  EventState events;
  EventHandlers handlers;
  std::unique_ptr<SessionParts> parts;
  bool refusalsLogged = false;  // a refusal goes to the node log too
  DoorState* doorState = nullptr;

  // What the door asks of its call: framework/door_settings.h sets these.
  std::optional<int32_t> idleLimit;      // seconds without a key; unset: the record's rule
  std::function<void(Session&)> redraw;  // after chat, the shell, the local display back on
  std::vector<SysopKeyBinding> sysopKeys;
  // The caller's bytes into keys for GetKey, kept between its calls so a
  // sequence may come in pieces.
  platform::KeyDecoder callerKeys;
};

// The session the routines use, and a fresh one in its place.
Session& CurrentSession();
void StartFreshSession();

}  // namespace hatchwork
