// Keys for a door's own screens: one decoded key at a time from the caller
// or the sysop (arrows, Home/End, PgUp/PgDn, F1 to F12, ...), and hot-key
// menus. Like GetInput they take events at every pass and keep the idle
// limit, the time watch and the carrier.
#pragma once

#include <cstdint>
#include <string_view>

#include "framework/session.h"
#include "platform/keys.h"

namespace hatchwork {

enum class KeyOutcome : uint8_t {
  kKey,      // a key came
  kTimeout,  // the time asked for passed without one
  kHangUp,   // the caller is gone (only with the carrier event off; see GetKey)
};

enum class KeySide : uint8_t { kCaller, kSysop };

struct KeyRead {
  KeyOutcome outcome = KeyOutcome::kTimeout;
  platform::Key key{};
  KeySide side = KeySide::kCaller;

  bool IsKey() const { return outcome == KeyOutcome::kKey; }
  bool Is(const platform::Key& k) const { return IsKey() && key == k; }
  // The key without Shift, Alt or Ctrl.
  bool Is(platform::KeyCode code) const { return IsKey() && key.code == code && key.mods == 0; }
};

// Waits for one key from the caller or the sysop's keyboard, at most
// timeoutSeconds (0 or less: no limit but the idle limit). The caller's
// sequences are decoded as they come, in any number of pieces; an ESC
// alone is Esc after half a second. The sysop's keys come as the PC gave
// them, the cursor keys too; the framework's hot keys stay the
// framework's, and a key bound with OnSysopKey runs its handler instead.
// With the carrier event armed (as StartDoor leaves it) a hang-up ends
// the call as in GetInput and GetKey does not return; with it off, the
// hang-up and a termination request are kHangUp.
KeyRead GetKey(Session& session, double timeoutSeconds = 0);

// Waits for one of the characters in keys ("LAQ"): letters in either
// case, given back as listed; every other key is passed over. Nothing is
// echoed.
KeyRead GetHotKey(Session& session, std::string_view keys, double timeoutSeconds = 0);

}  // namespace hatchwork
