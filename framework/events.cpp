#include "framework/events.h"

#include <algorithm>
#include <array>
#include <deque>
#include <vector>

#include "caller/errors.h"
#include "framework/session.h"

namespace hatchwork {

using namespace events_detail;

namespace {

constexpr double kWatchPeriod = 30.0;

// The trap a key press belongs to, or kSourceCount for an ordinary key.
Source TrapOf(const platform::KeyPress& key) {
  if (key.code.size() != 2 || key.code[0] != '\0') return kSourceCount;
  const auto scanCode = static_cast<uint8_t>(key.code[1]);
  switch (scanCode) {
    case platform::scan::kF3: return kF3;
    case platform::scan::kF4: return kF4;
    case platform::scan::kF5: return kF5;
    case platform::scan::kF7: return kF7;
    case platform::scan::kF8: return kF8;
    case platform::scan::kF9: return kF9;
    case platform::scan::kF10: return kF10;
    default: break;
  }
  // Alt+X and Alt+N are user keys, defined once per lock state: Alt alone,
  // or with Num Lock, Caps Lock or both; any other shift key held is not.
  namespace shift = platform::shift;
  const bool altAnyLock = (key.shift & ~(shift::kNumLock | shift::kCapsLock)) == shift::kAlt;
  if (altAnyLock && scanCode == platform::scan::kAltX) return kAltX;
  if (altAnyLock && scanCode == platform::scan::kAltN) return kAltN;
  return kSourceCount;
}

// A key the traps take now. F10 while disabled or during its own chat is an
// ordinary key press.
bool Trapped(const EventState& s, Source source) {
  if (!s.hotKeysArmed || source == kSourceCount) return false;
  if (source == kF10 && (!s.chatKeyEnabled || s.running[kF10])) return false;
  return true;
}

void MarkPendingKey(EventState& s, Source source) {
  if (s.pending[source]) return;
  s.pending[source] = true;
  s.keyOrder.push_back(source);
}

// Reads every key the keyboard has: trapped ones become pending, the rest
// wait for GetInput.
void DrainKeyboard(Session& session) {
  platform::Keyboard* keyboard = session.platform.keyboard;
  if (!keyboard) return;
  EventState& s = session.events;
  while (std::optional<platform::KeyPress> key = keyboard->ReadKey()) {
    Source trap = TrapOf(*key);
    if (Trapped(s, trap)) {
      MarkPendingKey(s, trap);
    } else {
      s.keys.push_back(std::move(*key));
    }
  }
}

void NoteTermination(Session& session) {
  platform::System* system = session.platform.system;
  if (system && system->TakeTerminationRequest()) session.events.terminationSeen = true;
}

bool AnyArmed(const EventState& s) { return s.hotKeysArmed || s.watchArmed || s.carrierArmed; }

void Collect(Session& session) {
  EventState& s = session.events;
  const platform::Platform& p = session.platform;
  NoteTermination(session);
  if (s.hotKeysArmed) DrainKeyboard(session);
  if (s.watchArmed && p.clock) {
    const double now = p.clock->Monotonic();
    if (now >= s.nextWatch) {
      s.pending[kWatch] = true;
      // Ticks missed while the door was busy (a child program, say) make one.
      while (s.nextWatch <= now) s.nextWatch += kWatchPeriod;
    }
  }
  if (s.carrierArmed && p.line && p.line->IsOpen() && p.line->HungUp()) s.pending[kCarrierLoss] = true;
  // A hang-up or a kill from the board ends the call like a lost carrier,
  // once the door is running.
  if (s.terminationSeen && AnyArmed(s)) s.pending[kCarrierLoss] = true;
}

// The next source to run: trapped keys in the order pressed, then the
// watch, then the carrier. A running source stays pending until it ends.
Source NextReady(const EventState& s) {
  for (Source key : s.keyOrder) {
    if (!s.running[key]) return key;
  }
  if (s.pending[kWatch] && !s.running[kWatch]) return kWatch;
  if (s.pending[kCarrierLoss] && !s.running[kCarrierLoss]) return kCarrierLoss;
  return kSourceCount;
}

void Run(Session& session, Source source) {
  const EventHandlers& h = session.handlers;
  void (*handler)(Session&) = nullptr;
  switch (source) {
    case kF3: handler = h.printer; break;
    case kF4: handler = h.pageBell; break;
    case kF5: handler = h.dosShell; break;
    case kF7: handler = h.callerAlarm; break;
    case kF8: handler = h.throwOut; break;
    case kF9: handler = h.display; break;
    case kF10: handler = h.chat; break;
    case kAltX: handler = h.sysopExit; break;
    case kAltN: handler = h.sysopNext; break;
    case kWatch: handler = h.timeWatch; break;
    case kCarrierLoss:
      session.locations.core = 3;
      handler = h.carrierLoss;
      break;
    case kSourceCount: break;
  }
  if (handler) handler(session);
}

// Holds a source while its handler runs; the error location of the
// interrupted statement comes back afterwards.
class Running {
 public:
  Running(Session& session, Source source)
      : session_(session), source_(source), location_(session.locations.core) {
    session_.events.running[source_] = true;
  }
  ~Running() {
    session_.events.running[source_] = false;
    session_.locations.core = location_;
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  Session& session_;
  Source source_;
  int16_t location_;
};

// Chat, the shell and the local display coming back on have drawn over
// the door's screen: the door's redraw runs after them.
void RedrawAfter(Session& session, Source source) {
  if (!session.redraw) return;
  if (source == kF5 || source == kF10 || (source == kF9 && session.door.displayOn)) session.redraw(session);
}

void Take(EventState& s, Source source) {
  s.pending[source] = false;
  if (source == kCarrierLoss) s.terminationSeen = false;
  std::erase(s.keyOrder, source);
}

}  // namespace

void ArmEvent(Session& session, EventKind kind) {
  EventState& s = session.events;
  const platform::Platform& p = session.platform;
  switch (kind) {
    case EventKind::kHotKeys:
      // Keys pressed before the traps were on are ordinary key presses.
      DrainKeyboard(session);
      s.hotKeysArmed = true;
      break;
    case EventKind::kTimeWatch:
      s.watchArmed = true;
      s.nextWatch = (p.clock ? p.clock->Monotonic() : 0) + kWatchPeriod;
      break;
    case EventKind::kCarrier:
      s.pending[kCarrierLoss] = false;
      s.carrierArmed = true;
      break;
  }
}

void DisarmEvent(Session& session, EventKind kind) {
  EventState& s = session.events;
  switch (kind) {
    case EventKind::kHotKeys:
      s.hotKeysArmed = false;
      for (Source key : s.keyOrder) s.pending[key] = false;
      s.keyOrder.clear();
      break;
    case EventKind::kTimeWatch:
      s.watchArmed = false;
      s.pending[kWatch] = false;
      break;
    case EventKind::kCarrier:
      s.carrierArmed = false;
      if (!s.terminationSeen) s.pending[kCarrierLoss] = false;
      break;
  }
}

void DisarmAllEvents(Session& session) {
  DisarmEvent(session, EventKind::kHotKeys);
  DisarmEvent(session, EventKind::kTimeWatch);
  DisarmEvent(session, EventKind::kCarrier);
  session.events.pending[kCarrierLoss] = false;
}

bool EventArmed(const Session& session, EventKind kind) {
  const EventState& s = session.events;
  switch (kind) {
    case EventKind::kHotKeys: return s.hotKeysArmed;
    case EventKind::kTimeWatch: return s.watchArmed;
    case EventKind::kCarrier: return s.carrierArmed;
  }
  return false;
}

void ResetEvents(Session& session) { session.events = EventState{}; }

void RegisterEventHandlers(Session& session, const EventHandlers& handlers) { session.handlers = handlers; }

const EventHandlers& RegisteredEventHandlers(const Session& session) { return session.handlers; }

void TakeEvents(Session& session) {
  for (;;) {
    Collect(session);
    const Source next = NextReady(session.events);
    if (next == kSourceCount) return;
    Take(session.events, next);
    Running hold(session, next);
    Run(session, next);
    RedrawAfter(session, next);
  }
}

bool TakeHotKeysBesideChild(Session& session) {
  EventState& s = session.events;
  if (!s.hotKeysArmed) return false;
  const size_t kept = s.keys.size();
  DrainKeyboard(session);
  s.keys.resize(kept);
  auto console = [&s](Source k) { return k != kF5 && k != kF8 && k != kF10 && !s.running[k]; };
  for (auto it = std::find_if(s.keyOrder.begin(), s.keyOrder.end(), console); it != s.keyOrder.end();
       it = std::find_if(s.keyOrder.begin(), s.keyOrder.end(), console)) {
    const Source next = *it;
    Take(s, next);
    Running hold(session, next);
    Run(session, next);
  }
  return s.pending[kF8];
}

double NextTimeWatchDeadline(const Session& session) {
  const EventState& s = session.events;
  return s.watchArmed ? s.nextWatch : 0;
}

void TimeWatchDueNow(Session& session) {
  EventState& s = session.events;
  if (s.watchArmed) s.pending[kWatch] = true;
}

bool TerminationRequested(Session& session) {
  NoteTermination(session);
  return session.events.terminationSeen;
}

std::optional<platform::KeyPress> ReadLocalKey(Session& session) {
  EventState& s = session.events;
  if (s.keys.empty()) {
    platform::Keyboard* keyboard = session.platform.keyboard;
    if (!keyboard) return std::nullopt;
    while (std::optional<platform::KeyPress> key = keyboard->ReadKey()) {
      Source trap = TrapOf(*key);
      if (!Trapped(s, trap)) return key;
      MarkPendingKey(s, trap);
    }
    return std::nullopt;
  }
  platform::KeyPress key = std::move(s.keys.front());
  s.keys.pop_front();
  return key;
}

void WaitForInput(Session& session, double monotonicDeadline, unsigned what) {
  session.platform.waiter->WaitUntil(monotonicDeadline, what);
  NoteTermination(session);
}

void EnableChatKey(Session& session, bool enabled) { session.events.chatKeyEnabled = enabled; }
bool ChatKeyEnabled(const Session& session) { return session.events.chatKeyEnabled; }

void PauseForLocalKey(Session& session, double seconds) {
  platform::Clock& clock = *session.platform.clock;
  const double deadline = clock.Monotonic() + seconds;
  while (!ReadLocalKey(session) && clock.Monotonic() < deadline)
    WaitForInput(session, deadline, platform::kWaitKeyboard);
}

}  // namespace hatchwork
