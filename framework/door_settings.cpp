/*
 * Keeps the door's own choices in the Session, where the idle check, the event loop and the input
 * routines find them. A limit set here outranks the drop file's, and key bindings are held as a
 * list with at most one entry per key.
 */
#include "framework/door_settings.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace hatchwork {

namespace {

// The record's rule: a limit below a minute is the default five minutes.
constexpr int32_t kDefaultIdleLimit = 300;
// Applies to the recorded limit alone; SetIdleLimit may go lower, so 45 set there stays 45, while
// a recorded 59 becomes 300 and 60 stays 60.
constexpr int32_t kShortestRecordLimit = 60;

}  // namespace

void SetIdleLimit(Session& session, int32_t seconds) {
  if (seconds < 1)
    throw std::invalid_argument("idle limit of " + std::to_string(seconds) +
                                " s: it must be 1 second or more");
  session.idleLimit = seconds;
}

int32_t IdleLimit(const Session& session) {
  if (session.idleLimit) return *session.idleLimit;
  const int16_t recorded = session.door.idleLimitSeconds;
  return recorded < kShortestRecordLimit ? kDefaultIdleLimit : recorded;
}

void SetRedraw(Session& session, std::function<void(Session&)> redraw) { session.redraw = std::move(redraw); }

void OnSysopKey(Session& session, const platform::Key& key, std::function<void(Session&)> handler) {
  // Erasing first makes an empty handler a plain removal.
  std::erase_if(session.sysopKeys, [&key](const SysopKeyBinding& b) { return b.key == key; });
  if (handler) session.sysopKeys.push_back(SysopKeyBinding{key, std::move(handler)});
}

bool RunSysopKeyHandler(Session& session, const platform::KeyPress& press) {
  if (session.sysopKeys.empty()) return false;
  const std::optional<platform::Key> key = platform::KeyFromConsole(press);
  if (!key) return false;
  for (const SysopKeyBinding& binding : session.sysopKeys) {
    if (binding.key != *key) continue;
    // A copy: the handler may bind or unbind keys itself.
    const std::function<void(Session&)> handler = binding.handler;
    // The handler may change sysopKeys and leave binding dangling, so the loop must return without
    // touching it again.
    handler(session);
    return true;
  }
  return false;
}

}  // namespace hatchwork
