// The sysop's after-upgrade command: boards that keep their users in their
// own database never read the door's record file, so a command the sysop
// names tells the board. It runs with no shell; the caller's details go in
// its environment only, never into its words, so nothing a caller chose as
// a name can become part of a command.
#include <string>

#include "caller/convert.h"
#include "caller/door_context.h"
#include "caller/errors.h"
#include "door/after_upgrade.h"
#include "door/tollbooth.h"
#include "framework/events.h"
#include "framework/node_log.h"
#include "framework/session.h"
#include "platform/dos_commands.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/screen.h"

namespace hatchwork::tollbooth {

double AfterUpgradeSeconds(const std::string& text, bool* valid) {
  if (valid) *valid = true;
  if (text.empty()) return kAfterUpgradeDefaultSeconds;
  int64_t seconds = 0;
  bool digits = text.size() <= 4;
  for (char c : text) {
    if (c < '0' || c > '9')
      digits = false;
    else
      seconds = seconds * 10 + (c - '0');
  }
  if (!digits || seconds < 1 || seconds > kAfterUpgradeMaxSeconds) {
    if (valid) *valid = false;
    return kAfterUpgradeDefaultSeconds;
  }
  return static_cast<double>(seconds);
}

std::vector<std::string> AfterUpgradeWords(const std::string& setting) {
  return platform::SplitCommandLine(setting);
}

std::vector<platform::EnvironmentSetting> AfterUpgradeEnvironment(Tollbooth& tollbooth,
                                                                  const std::string& newLevel) {
  const DoorContext& door = tollbooth.session.door;
  std::string dropFile = door.dropFilePath;
  try {
    dropFile = platform::ResolvePath(door.dropFilePath);
  } catch (const DoorError&) {
    // The path as the configuration gave it, then.
  }
  return {
      {"TOLLBOOTH_USER_NAME", door.userName},
      {"TOLLBOOTH_ALIAS", door.aliasName},
      {"TOLLBOOTH_USER_RECORD", std::to_string(door.userRecord)},
      {"TOLLBOOTH_NODE", std::to_string(door.nodeNumber)},
      {"TOLLBOOTH_OLD_LEVEL", std::to_string(door.securityLevel)},
      {"TOLLBOOTH_NEW_LEVEL", Trim(newLevel)},
      {"TOLLBOOTH_DROP_FILE", dropFile},
  };
}

std::string AfterUpgradeOutcome(const platform::ProgramResult& result, double seconds) {
  if (!result.started) return "not found or not executable";
  if (result.timedOut && result.stoppedForTermination) return "stopped: the door was asked to end";
  if (result.timedOut) return "stopped after " + std::to_string(static_cast<int64_t>(seconds)) + " seconds";
  return "exit " + std::to_string(result.exitStatus);
}

namespace {

// Begins a run's line, after the log's date and time.
constexpr std::string_view kRunLineStart = "after upgrade of ";
constexpr std::string_view kSucceededOutcome = " exit 0";

}  // namespace

AfterUpgradeRun AfterUpgradeRunIn(std::string_view logLine) {
  const size_t at = logLine.find(" " + std::string(kRunLineStart));
  if (at == std::string_view::npos) return AfterUpgradeRun::kNone;
  const std::string_view run = logLine.substr(at);
  // "exit 0" ends the outcome, before the command's output if any.
  for (size_t o = run.find(kSucceededOutcome); o != std::string_view::npos;
       o = run.find(kSucceededOutcome, o + 1)) {
    const size_t end = o + kSucceededOutcome.size();
    if (end == run.size() || run[end] == ':') return AfterUpgradeRun::kSucceeded;
  }
  return AfterUpgradeRun::kFailed;
}

void RunAfterUpgrade(Tollbooth& tollbooth) {
  platform::Platform& p = tollbooth.session.platform;
  const std::string setting = p.system->GetEnv(kAfterUpgradeSetting);
  std::vector<std::string> words = AfterUpgradeWords(setting);
  if (words.empty()) return;
  const double seconds = AfterUpgradeSeconds(p.system->GetEnv(kAfterUpgradeSecondsSetting), nullptr);
  platform::ProgramResult result = p.commands->RunProgram(
      words, AfterUpgradeEnvironment(tollbooth, tollbooth.state.upgradeLevel), seconds);

  const std::string outcome = AfterUpgradeOutcome(result, seconds);
  std::string line = std::string(kRunLineStart) + OneLine(tollbooth.session.door.userName, 60) + ": " +
                     OneLine(words[0], 200) + " " + outcome;
  std::string output = OneLine(result.output, 400);
  if (!output.empty()) line += ": " + output;
  // The upgrade stands whether or not the log takes its note.
  AppendNodeLogLine(tollbooth.session, line);
  if (result.Succeeded()) return;
  // Nobody at a console to read it: no pause either.
  if (!p.keyboard || !p.keyboard->ConsoleShown()) return;
  // The sysop sees it before the exit clears the screen.
  if (platform::ScreenModel* screen = p.screen) {
    screen->Beep();
    screen->SetColor(12, 0);
    screen->Locate(23, 1);
    screen->Print(OneLine(
        "After-upgrade command failed: " + outcome + " (see " + std::string(kAfterUpgradeLog) + ")", 79));
    screen->SetColor(7, 0);
  }
  // A key cuts it short, and so does the door's end: the wait is an event
  // point.
  platform::Clock& clock = *p.clock;
  const double deadline = clock.Monotonic() + kFailureShownSeconds;
  while (clock.Monotonic() < deadline && !ReadLocalKey(tollbooth.session) &&
         !TerminationRequested(tollbooth.session))
    WaitForInput(tollbooth.session, deadline, platform::kWaitKeyboard);
  TakeEvents(tollbooth.session);
}

}  // namespace hatchwork::tollbooth
