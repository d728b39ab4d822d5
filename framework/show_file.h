// A file with colour codes or ANSI art shown to the caller a screen at a
// time, and drawn the same in the sysop's window.
#pragma once

#include <string_view>

#include "framework/session.h"

namespace hatchwork {

// Shows the file (DOS name rules) up to its first Ctrl-Z, where art files
// keep their SAUCE record. Pipe codes and colour names in braces (see
// framework/style.h) become colours, and the file's own ANSI sequences
// pass as they are; CP437 bytes are shown as CP437. A caller without ANSI
// gets the text with no codes or sequences in it. The file starts at the
// beginning of a line; it is cut into pages at the caller's screen height
// (Door().terminal.rows, 24 when unknown), with a "more" prompt on the
// last row between them: S, Q, N or Esc stops, any other key goes on. The
// sysop's window runs the same bytes through the same ANSI interpreter.
// True when the whole file was shown, false when the caller stopped it.
// Events are taken on entry and at the prompt; a file that cannot be
// read throws DoorError (53 when missing) before anything is shown.
bool ShowFile(Session& session, std::string_view path);

}  // namespace hatchwork
