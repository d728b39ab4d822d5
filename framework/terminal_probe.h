// The caller's terminal beyond the ANSI probe's one question: the
// sysop's settings for it (HATCHWORK_CHARSET, HATCHWORK_PROBE), the size
// probe a door may ask for and the character-set probe of "auto". What
// they learn is kept in the record's terminal.
#pragma once

#include <optional>
#include <string>

#include "framework/session.h"

namespace hatchwork {

// Reads the sysop's settings into the record's terminal choices. "" when they
// hold, else one line naming the setting and the values it takes.
std::string ReadTerminalSettings(Session& session);

// The settings as --check reports them ("utf8: ...").
std::string CharsetSettingText(const Session& session);
std::string ProbeSettingText(const Session& session);

// After Open: a line that speaks UTF-8 from the start gets its stage.
void StartCallerCharset(Session& session);

struct CursorReport {
  int row = 0, column = 0;
};
// Asks for the cursor position and reads the report, ending as soon as it
// is complete or after `seconds`; other bytes before it are dropped.
// An event point while it waits.
std::optional<CursorReport> AskCursorPosition(Session& session, double seconds);

// Rows and columns from a report after the cursor went far down-right;
// the cursor is put back.
void ProbeScreenSize(Session& session);

// Whether the terminal decodes UTF-8: one three-byte character at column
// 1 moves a UTF-8 terminal one column (two for a wide glyph) and a CP437
// terminal three; no report means CP437. What it wrote is erased and the
// cursor put back; the line speaks UTF-8 from then on when it does.
void ProbeCharset(Session& session);

}  // namespace hatchwork
