// Prompts and terminal detection.
#pragma once

namespace hatchwork {

void DetectAnsi();     // probes the caller's terminal for ANSI
void PauseForEnter();  // "Press <ENTER> to Continue"

}  // namespace hatchwork
