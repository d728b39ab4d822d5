// The command interpreter's built-in commands that the door uses: "if exist",
// "if not exist", "del"/"erase" and "copy". Shared by the Linux and the
// in-memory command pieces so both behave alike.
#pragma once

#include <string>
#include <vector>

namespace hatchwork::platform {

// Splits a command line at blanks (no quoting in DOS command lines).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Runs the line when it is a built-in (or an "if" whose command is one) and
// returns true. For an "if" whose condition holds but whose command is not
// a built-in, stores that command in external and returns false; for any
// other line external is the line itself. A built-in's failure is only a
// message on a real interpreter; here it is silent.
bool RunBuiltin(const std::string& commandLine, std::string& external);

}  // namespace hatchwork::platform
