// Start-up: DOS version, command line, configuration lines 1 to 4, the drop
// file, the line, the events, the screens. PlanCall reads and chooses and
// touches nothing outside the record; Begin acts on its plan.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace hatchwork {

struct DropFormat;
struct Session;

// Why a call cannot start, in the order the start-up meets them.
enum class StartProblemKind {
  kDosTooOld,
  kNoConfigurationPath,
  kConfigurationUnopened,  // the file named cannot be opened (errorNumber)
  kConfigurationUnread,    // lines 1 to 4 cannot be read (errorNumber)
  kSettingRefused,         // a control character in lines 1 to 4 (text)
  kUnknownDropFile,
  kShortDropFile,  // readerMessage and waitUnits as the reader ended
  kReaderFailed,   // errorNumber at the reader's location
  kStartFailed,    // errorNumber at the core location
  kLocalLogonUnseen,
  kTerminalSettings,
};

struct StartProblem {
  StartProblemKind kind;
  // What is said on standard error, without the program's name.
  std::string text;
  int16_t errorNumber = 0;
  // The location the problem's trap reports.
  int16_t location = 0;
  std::string readerMessage;
  int waitUnits = 0;
};

struct CallPlan {
  std::string configPath;
  int16_t comIrq = 0;
  const DropFormat* format = nullptr;
  bool local = false;
  platform::LineSettings line;  // a remote call's line
  // The first one stops the start; the later ones are for a check.
  std::vector<StartProblem> problems;
};

// Reads the command tail, configuration lines 1 to 4 and the drop file into
// the record and chooses the line; opens, writes, arms and draws nothing.
// consoleShown: a console would show the local screen. The configuration
// file stays open after line 4 unless it failed.
CallPlan PlanCall(Session& session, std::string_view commandTail, bool consoleShown);

// Opens the line, arms the events and draws; a plan with problems ends the
// program as the first one asks (exit status 2, or the error report).
void Begin(Session& session, const CallPlan& plan);

// PlanCall on the board's command tail, then Begin.
void StartDoor(Session& session);

// For a local logon: the drop-file line that made it one and the setting
// that makes the call remote, said when no console could show the call
// (the start-up refuses it); empty for a remote call.
std::string LocalLogonRefusal(const Session& session);

}  // namespace hatchwork
