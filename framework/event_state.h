// What the events keep for one call: what is armed, what is pending and
// running, the keys kept for the dialogue.
#pragma once

#include <array>
#include <deque>
#include <vector>

#include "platform/platform.h"

namespace hatchwork {

struct Session;

namespace events_detail {

// Every event source with its own pending and running flags. Like the PC's
// event traps, a source that fires again before it is taken is taken once.
enum Source : int { kF3, kF4, kF5, kF7, kF8, kF9, kF10, kAltX, kAltN, kWatch, kCarrierLoss, kSourceCount };

}  // namespace events_detail

struct EventState {
  bool hotKeysArmed = false;
  bool watchArmed = false;
  bool carrierArmed = false;
  bool chatKeyEnabled = true;
  double nextWatch = 0;
  bool terminationSeen = false;
  std::array<bool, events_detail::kSourceCount> pending{};
  std::array<bool, events_detail::kSourceCount> running{};
  std::vector<events_detail::Source> keyOrder;  // pending trapped keys in the order pressed
  std::deque<platform::KeyPress> keys;          // untrapped keys kept for GetInput
};

// What each event runs. Start-up registers the framework's handlers, so
// this unit knows none of them; an empty entry takes the event and does
// nothing. The F8 and carrier-loss handlers end the program.
struct EventHandlers {
  void (*printer)(Session&) = nullptr;      // F3
  void (*pageBell)(Session&) = nullptr;     // F4
  void (*dosShell)(Session&) = nullptr;     // F5
  void (*callerAlarm)(Session&) = nullptr;  // F7
  void (*throwOut)(Session&) = nullptr;     // F8
  void (*display)(Session&) = nullptr;      // F9
  void (*chat)(Session&) = nullptr;         // F10
  void (*sysopExit)(Session&) = nullptr;    // Alt+X
  void (*sysopNext)(Session&) = nullptr;    // Alt+N
  void (*timeWatch)(Session&) = nullptr;    // every 30 seconds
  void (*carrierLoss)(Session&) = nullptr;  // the caller is gone
};
}  // namespace hatchwork
