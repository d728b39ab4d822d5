// The door's eight-line configuration file, opened shared and kept open
// between the framework's reader (lines 1 to 4) and the door's (5 to 8).
#pragma once

#include <string>
#include <string_view>

namespace hatchwork {

struct Session;

// Opens the file as the door's first file (throws its DOS error number).
void OpenConfigFile(Session& session, std::string_view path);
bool ConfigFileOpen(const Session& session);
// The next line, whole (commas and quotes included); throws 62 past the end
// and 23 for a line over 4 KiB. A line read for a named setting may hold
// no control character: one that does (a tab left after a path, say) is
// said on standard error, naming the setting and the character, and the
// program ends with status 2. A run of Ctrl-Z at the end of a line is the
// old end-of-file mark and is dropped.
std::string ReadConfigLine(Session& session, std::string_view setting = {});
// The same, but a refused setting is given back in refusal (the line said
// on standard error, the program's name first; "" when the line holds)
// and the program goes on.
std::string ReadConfigLine(Session& session, std::string_view setting, std::string& refusal);
// Says a refused setting on standard error and on the local screen, and
// ends the program with status 2.
[[noreturn]] void RefuseSetting(Session& session, const std::string& refusal);
// The only file kept open between statements, so closing it closes all
// files; nothing happens when it is not open.
void CloseConfigFile(Session& session);

// The door's name, lower-cased ("door" when it has none), that begins each
// start-up problem said on standard error.
std::string ProgramName(const Session& session);

// Lines 1 to 4 into the context: the drop-file path (trimmed, upper-cased),
// the board name (trimmed), and lines 3 and 4 read and not used.
void ReadFrameworkConfig(Session& session);
// The same, but a refused setting is given back instead of ending the
// program ("" when lines 1 to 4 hold); nothing is said.
std::string ReadFrameworkSettings(Session& session);

}  // namespace hatchwork
