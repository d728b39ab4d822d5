// The sysop's two status rows (24 and 25) and the time accounting.
#pragma once

#include <cstdint>

namespace hatchwork {

struct Session;

// Recomputes the time values (the one place that does) and, while the
// display is on, draws the status rows.
void DrawStatusLine(Session& session);

// Recomputes the time values only; ClearScreens runs it even with the
// display off, so the drop file always carries a computed time.
void ComputeTimeValues(Session& session);

// The local screen's frame after a clear: the status rows blanked and
// drawn, the door's window rows 1 to 23 in white on black, the cursor at
// its top left and shown.
void RedrawConsoleFrame(Session& session);

// Switches rows 24 and 25 between the status line and the sysop help line.
void ToggleHelpLine(Session& session);

// Whole minutes of the clock of the day that have turned over since a
// moment given by its monotonic time and the second of its minute, counted
// on the monotonic clock.
int64_t MinutesSince(Session& session, double monotonic, double secondOfMinute);

}  // namespace hatchwork
