/*
 * Holds one session for the process, built on first use, for code that is not handed one; the
 * short accessors reach into it.
 */
#include "framework/session.h"

#include "framework/session_parts.h"

namespace hatchwork {

namespace {
std::unique_ptr<Session>& Held() {
  static std::unique_ptr<Session> session;
  return session;
}
}  // namespace

Session::Session() : Session(platform::Current()) {}
Session::Session(const platform::Platform& callPlatform)
    : CallState(callPlatform), parts(std::make_unique<SessionParts>()) {}
Session::~Session() = default;

Session& CurrentSession() {
  if (!Held()) Held() = std::make_unique<Session>();
  return *Held();
}

// The new session is built before the old one is destroyed; references taken earlier from
// CurrentSession, Door or Locations then dangle.
void StartFreshSession() { Held() = std::make_unique<Session>(); }

DoorContext& Door() { return CurrentSession().door; }
void ResetDoorContext() { CurrentSession().door = DoorContext{}; }
ErrorLocations& Locations() { return CurrentSession().locations; }

}  // namespace hatchwork
