// The sysop's two status rows (24 and 25) and the time accounting.
#pragma once

namespace hatchwork {

// Recomputes the time values (the one place that does) and, while the
// display is on, draws the status rows.
void DrawStatusLine();

// Recomputes the time values only; ClearScreens runs it even with the
// display off, so the drop file always carries a computed time.
void ComputeTimeValues();

// Switches rows 24 and 25 between the status line and the sysop help line.
void ToggleHelpLine();

}  // namespace hatchwork
