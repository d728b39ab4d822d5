// For the setup check: what this machine would give a call, found without
// opening, creating or changing anything. The real platform answers it.
#pragma once

#include <string>

#include "platform/platform.h"

namespace hatchwork::platform {

// Where the line of a call would lead, and whether it can be used.
struct LineCheck {
  std::string setting;  // how the line was chosen ("HATCHWORK_COM1=fd:0", "DOOR32.SYS handle 5")
  std::string kind;     // "device", "terminal", "pty", "TCP socket", "socket", "pipe"; ", telnet"
  std::string target;   // a path, or "descriptor N"
  bool usable = false;
  std::string problem;  // when not usable: what is wrong and what to do
};
LineCheck CheckLine(const LineSettings& settings);
// Whether a call's start would show the sysop's console, as it decides:
// not switched off, and a terminal of the door's own that is no caller's.
bool ConsoleCouldStart();

// DOS-style paths, as the door's files are named.
bool CanRead(const std::string& dosPath);
// ReplaceFile would succeed: the directory takes a new file, and an
// existing file may be written.
bool CanReplace(const std::string& dosPath);
// AppendToFile would succeed: the file may be written, or created.
bool CanAppend(const std::string& dosPath);
// The program as a child would find it on PATH; empty when not found.
std::string ProgramOnPath(const std::string& name);
std::string WorkingDirectory();

}  // namespace hatchwork::platform
