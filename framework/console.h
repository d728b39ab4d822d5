// The sysop's console handlers run by the trapped keys.
#pragma once

#include "framework/session.h"

namespace hatchwork {

void SysopChat(Session& session);  // F10
void DosShell(Session& session);   // F5

}  // namespace hatchwork
