// The sysop's console handlers run by the trapped keys.
#pragma once

namespace hatchwork {

void SysopChat();  // F10
void DosShell();   // F5

}  // namespace hatchwork
