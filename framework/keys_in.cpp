/*
 * Waits for single keys from two sources, the console and the caller's line. Each pass of GetKey
 * takes events, checks for a hang-up and the idle limit, then tries the sysop's key before the
 * caller's, and sleeps only when neither gave one. GetHotKey calls GetKey repeatedly until a
 * listed character, a timeout or a hang-up comes. The session's decoder keeps a half-received
 * sequence between passes and calls.
 */
#include "framework/keys_in.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>

#include "caller/door_context.h"
#include "framework/door_settings.h"
#include "framework/events.h"
#include "framework/input.h"
#include "platform/platform.h"

namespace hatchwork {

namespace {

// Infinity lets "no limit" go through the same comparisons and std::min as a real deadline.
constexpr double kNever = std::numeric_limits<double>::infinity();

// The caller's next whole key, taking bytes from the line only until one
// is decoded, so what follows stays for the next read.
std::optional<platform::Key> CallerKey(Session& session) {
  platform::KeyDecoder& decoder = session.callerKeys;
  const platform::Platform& p = session.platform;
  for (;;) {
    const double now = p.clock->Monotonic();
    // Asked before a byte is taken, so a key already complete, or a held ESC whose time has run
    // out, comes out without new input.
    if (std::optional<platform::Key> key = decoder.Next(now)) return key;
    const std::optional<uint8_t> byte = p.line->TakeByte();
    if (!byte) return std::nullopt;
    const char c = static_cast<char>(*byte);
    decoder.Feed(std::string_view(&c, 1), now);
  }
}

KeyRead Outcome(KeyOutcome outcome) { return KeyRead{outcome, {}, KeySide::kCaller}; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

KeyRead GetKey(Session& session, double timeoutSeconds) {
  DoorContext& door = session.door;
  const platform::Platform& p = session.platform;
  const double deadline = timeoutSeconds > 0 ? p.clock->Monotonic() + timeoutSeconds : kNever;
  for (;;) {
    TakeEvents(session);
    const bool remote = !door.localMode;
    if (remote && p.line->HungUp()) {
      if (EventArmed(session, EventKind::kCarrier)) CarrierLost(session);
      return Outcome(KeyOutcome::kHangUp);
    }
    if (TerminationRequested(session)) return Outcome(KeyOutcome::kHangUp);
    CheckIdle(session, door.lastKeyTime);

    if (std::optional<platform::KeyPress> press = ReadLocalKey(session)) {
      // A key that only runs a handler also restarts the idle time, but not the timeout.
      door.lastKeyTime = p.clock->Monotonic();
      if (RunSysopKeyHandler(session, *press)) continue;
      if (std::optional<platform::Key> key = platform::KeyFromConsole(*press))
        return KeyRead{KeyOutcome::kKey, *key, KeySide::kSysop};
      continue;  // a code no PC key gives
    }
    if (remote) {
      if (std::optional<platform::Key> key = CallerKey(session)) {
        door.lastKeyTime = p.clock->Monotonic();
        return KeyRead{KeyOutcome::kKey, *key, KeySide::kCaller};
      }
    }

    const double now = p.clock->Monotonic();
    // Checked after both sources, so a key already waiting wins over a deadline that has just
    // passed.
    if (now >= deadline) return Outcome(KeyOutcome::kTimeout);
    double wake = std::min(deadline, IdleWakeDeadline(session));
    // A held ESC or a sequence cut short is decided at its own time.
    if (const std::optional<double> held = session.callerKeys.Deadline()) wake = std::min(wake, *held);
    unsigned what = platform::kWaitKeyboard;
    if (remote) what |= platform::kWaitLine;
    WaitForInput(session, wake, what);
  }
}

KeyRead GetHotKey(Session& session, std::string_view keys, double timeoutSeconds) {
  const platform::Platform& p = session.platform;
  const double deadline = timeoutSeconds > 0 ? p.clock->Monotonic() + timeoutSeconds : kNever;
  for (;;) {
    // Passed-over keys do not restart the wait: with 10 seconds asked for and a wrong key after 4,
    // GetKey gets the remaining 6.
    const double left = deadline - p.clock->Monotonic();
    if (left <= 0) return Outcome(KeyOutcome::kTimeout);
    KeyRead read = GetKey(session, deadline == kNever ? 0 : left);
    if (!read.IsKey()) return read;
    if (read.key.code != platform::KeyCode::kChar || read.key.mods != 0) continue;
    const char typed = static_cast<char>(read.key.ch);
    // An exact match comes first, so a list holding both "a" and "A" tells them apart; otherwise
    // "q" against "LAQ" comes back as "Q".
    auto listed = std::find(keys.begin(), keys.end(), typed);
    if (listed == keys.end())
      listed = std::find_if(keys.begin(), keys.end(), [typed](char k) { return Upper(k) == Upper(typed); });
    if (listed == keys.end()) continue;
    read.key.ch = static_cast<uint8_t>(*listed);
    return read;
  }
}

}  // namespace hatchwork
