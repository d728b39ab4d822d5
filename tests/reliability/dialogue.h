// The caller's side of the built door's dialogue, screen by screen, for
// the tests that stop a call somewhere along it.
#pragma once

#include <string>

#include "e2e/e2e_support.h"

namespace hatchwork::reliability {

// Each takes the caller from the start of the call to its screen; false
// when the door did not show it.
bool Splash(e2e::Caller& c);
bool Menu(e2e::Caller& c);
bool Introduction(e2e::Caller& c);
bool ProtocolMenu(e2e::Caller& c);
bool Confirmation(e2e::Caller& c);
bool Transfer(e2e::Caller& c);

// rz in inbox on the caller's side until the driver in dir has written its
// log; true for a ZMODEM success.
bool ReceiveUntilLogged(e2e::Caller& c, const std::string& inbox, const std::string& dir);

}  // namespace hatchwork::reliability
