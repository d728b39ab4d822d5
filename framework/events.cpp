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

EventState& State() { return CurrentSession().events; }

EventHandlers& Handlers() { return CurrentSession().handlers; }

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
bool Trapped(Source source) {
  EventState& s = State();
  if (!s.hotKeysArmed || source == kSourceCount) return false;
  if (source == kF10 && (!s.chatKeyEnabled || s.running[kF10])) return false;
  return true;
}

void MarkPendingKey(Source source) {
  EventState& s = State();
  if (s.pending[source]) return;
  s.pending[source] = true;
  s.keyOrder.push_back(source);
}

// Reads every key the keyboard has: trapped ones become pending, the rest
// wait for GetInput.
void DrainKeyboard() {
  platform::Keyboard* keyboard = platform::Current().keyboard;
  if (!keyboard) return;
  while (std::optional<platform::KeyPress> key = keyboard->ReadKey()) {
    Source trap = TrapOf(*key);
    if (Trapped(trap)) {
      MarkPendingKey(trap);
    } else {
      State().keys.push_back(std::move(*key));
    }
  }
}

void NoteTermination() {
  platform::System* system = platform::Current().system;
  if (system && system->TakeTerminationRequest()) State().terminationSeen = true;
}

bool AnyArmed() {
  const EventState& s = State();
  return s.hotKeysArmed || s.watchArmed || s.carrierArmed;
}

void Collect() {
  EventState& s = State();
  const platform::Platform& p = platform::Current();
  NoteTermination();
  if (s.hotKeysArmed) DrainKeyboard();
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
  if (s.terminationSeen && AnyArmed()) s.pending[kCarrierLoss] = true;
}

// The next source to run: trapped keys in the order pressed, then the
// watch, then the carrier. A running source stays pending until it ends.
Source NextReady() {
  EventState& s = State();
  for (Source key : s.keyOrder) {
    if (!s.running[key]) return key;
  }
  if (s.pending[kWatch] && !s.running[kWatch]) return kWatch;
  if (s.pending[kCarrierLoss] && !s.running[kCarrierLoss]) return kCarrierLoss;
  return kSourceCount;
}

void Run(Source source) {
  const EventHandlers& h = Handlers();
  void (*handler)() = nullptr;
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
      Locations().core = 3;
      handler = h.carrierLoss;
      break;
    case kSourceCount: break;
  }
  if (handler) handler();
}

// Holds a source while its handler runs; the error location of the
// interrupted statement comes back afterwards.
class Running {
 public:
  explicit Running(Source source) : source_(source), location_(Locations().core) {
    State().running[source_] = true;
  }
  ~Running() {
    State().running[source_] = false;
    Locations().core = location_;
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  Source source_;
  int16_t location_;
};

// Chat, the shell and the local display coming back on have drawn over
// the door's screen: the door's redraw runs after them.
void RedrawAfter(Source source) {
  Session& session = CurrentSession();
  if (!session.redraw) return;
  if (source == kF5 || source == kF10 || (source == kF9 && session.door.displayOn)) session.redraw(session);
}

void Take(Source source) {
  EventState& s = State();
  s.pending[source] = false;
  if (source == kCarrierLoss) s.terminationSeen = false;
  std::erase(s.keyOrder, source);
}

}  // namespace

void ArmEvent(EventKind kind) {
  EventState& s = State();
  const platform::Platform& p = platform::Current();
  switch (kind) {
    case EventKind::kHotKeys:
      // Keys pressed before the traps were on are ordinary key presses.
      DrainKeyboard();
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

void DisarmEvent(EventKind kind) {
  EventState& s = State();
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

void DisarmAllEvents() {
  DisarmEvent(EventKind::kHotKeys);
  DisarmEvent(EventKind::kTimeWatch);
  DisarmEvent(EventKind::kCarrier);
  State().pending[kCarrierLoss] = false;
}

bool EventArmed(EventKind kind) {
  const EventState& s = State();
  switch (kind) {
    case EventKind::kHotKeys: return s.hotKeysArmed;
    case EventKind::kTimeWatch: return s.watchArmed;
    case EventKind::kCarrier: return s.carrierArmed;
  }
  return false;
}

void ResetEvents() { State() = EventState{}; }

void RegisterEventHandlers(const EventHandlers& handlers) { Handlers() = handlers; }

const EventHandlers& RegisteredEventHandlers() { return Handlers(); }

void TakeEvents() {
  for (;;) {
    Collect();
    const Source next = NextReady();
    if (next == kSourceCount) return;
    Take(next);
    Running hold(next);
    Run(next);
    RedrawAfter(next);
  }
}

bool TakeHotKeysBesideChild() {
  EventState& s = State();
  if (!s.hotKeysArmed) return false;
  const size_t kept = s.keys.size();
  DrainKeyboard();
  s.keys.resize(kept);
  auto console = [&s](Source k) { return k != kF5 && k != kF8 && k != kF10 && !s.running[k]; };
  for (auto it = std::find_if(s.keyOrder.begin(), s.keyOrder.end(), console); it != s.keyOrder.end();
       it = std::find_if(s.keyOrder.begin(), s.keyOrder.end(), console)) {
    const Source next = *it;
    Take(next);
    Running hold(next);
    Run(next);
  }
  return s.pending[kF8];
}

double NextTimeWatchDeadline() {
  const EventState& s = State();
  return s.watchArmed ? s.nextWatch : 0;
}

void TimeWatchDueNow() {
  EventState& s = State();
  if (s.watchArmed) s.pending[kWatch] = true;
}

bool TerminationRequested() {
  NoteTermination();
  return State().terminationSeen;
}

std::optional<platform::KeyPress> ReadLocalKey() {
  EventState& s = State();
  if (s.keys.empty()) {
    platform::Keyboard* keyboard = platform::Current().keyboard;
    if (!keyboard) return std::nullopt;
    while (std::optional<platform::KeyPress> key = keyboard->ReadKey()) {
      Source trap = TrapOf(*key);
      if (!Trapped(trap)) return key;
      MarkPendingKey(trap);
    }
    return std::nullopt;
  }
  platform::KeyPress key = std::move(s.keys.front());
  s.keys.pop_front();
  return key;
}

void WaitForInput(double monotonicDeadline, unsigned what) {
  platform::Current().waiter->WaitUntil(monotonicDeadline, what);
  NoteTermination();
}

void EnableChatKey(bool enabled) { State().chatKeyEnabled = enabled; }
bool ChatKeyEnabled() { return State().chatKeyEnabled; }

void PauseForLocalKey(double seconds) {
  platform::Clock& clock = *platform::Current().clock;
  const double deadline = clock.Monotonic() + seconds;
  while (!ReadLocalKey() && clock.Monotonic() < deadline) WaitForInput(deadline, platform::kWaitKeyboard);
}

}  // namespace hatchwork
