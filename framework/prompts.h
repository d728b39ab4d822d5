// Prompts and terminal detection.
#pragma once

#include "framework/session.h"

namespace hatchwork {

void DetectAnsi(Session& session);     // probes the caller's terminal for ANSI
void PauseForEnter(Session& session);  // "Press <ENTER> to Continue"

}  // namespace hatchwork
