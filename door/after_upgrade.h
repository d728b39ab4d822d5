// The sysop's command run once a caller's upgrade has been written, so that
// a board keeping its own user database can raise the caller there too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "door/tollbooth.h"
#include "framework/node_log.h"
#include "platform/platform.h"

namespace hatchwork::tollbooth {

// The command, split into words at blanks like the driver line.
inline constexpr const char* kAfterUpgradeSetting = "TOLLBOOTH_AFTER_UPGRADE";
// Whole seconds it may take before it is stopped.
inline constexpr const char* kAfterUpgradeSecondsSetting = "TOLLBOOTH_AFTER_UPGRADE_SECONDS";
inline constexpr double kAfterUpgradeDefaultSeconds = 20;
inline constexpr int kAfterUpgradeMaxSeconds = 600;
// How long a failure stays on the sysop's screen, when there is one.
inline constexpr double kFailureShownSeconds = 3;
// One line per run, in the node's directory.
inline constexpr const char* kAfterUpgradeLog = kNodeLog;

// The time limit from the setting's text (empty: the default). valid, when
// given, says whether the text was a usable number.
double AfterUpgradeSeconds(const std::string& text, bool* valid);
std::vector<std::string> AfterUpgradeWords(const std::string& setting);
// The caller's details, as the command's environment.
std::vector<platform::EnvironmentSetting> AfterUpgradeEnvironment(Tollbooth& tollbooth,
                                                                  const std::string& newLevel);
// "exit N", "stopped after N seconds" or "not found or not executable".
std::string AfterUpgradeOutcome(const platform::ProgramResult& result, double seconds);

// What a line of tolbo.log says of a run of the command: none, or one that
// succeeded or failed.
enum class AfterUpgradeRun { kNone, kSucceeded, kFailed };
AfterUpgradeRun AfterUpgradeRunIn(std::string_view logLine);

// Runs the command when the sysop named one, logs it, and shows a failure
// on the sysop's screen. Never throws for the command's sake: the upgrade
// stands whatever it does.
void RunAfterUpgrade(Tollbooth& tollbooth);

}  // namespace hatchwork::tollbooth
