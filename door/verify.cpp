// After each driver run: the log decides; a failure offers a retry, a
// success raises the level in the caller's record file.
#include <string>

#include "caller/convert.h"
#include "caller/door_context.h"
#include "door/after_upgrade.h"
#include "door/screen_text.h"
#include "door/tollbooth.h"
#include "framework/events.h"
#include "framework/input.h"
#include "framework/output.h"
#include "framework/prompts.h"
#include "platform/files.h"

namespace hatchwork::tollbooth {

bool IsFailureLine(std::string_view line, std::string_view formFile) {
  std::string upper = UpperCase(line);
  if (upper == UpperCase(formFile)) return true;
  return !upper.empty() && (upper[0] == 'E' || upper[0] == 'L');
}

Screen VerifyTransfer() {
  // No log from the driver: the installation's template is judged instead.
  RunDosCommand("if not exist dszlog.log copy tolbo.def dszlog.log");
  platform::TextInput log("dszlog.log");
  while (!log.AtEnd())
    if (IsFailureLine(log.ReadLine(), Tolbo().formFile)) return Screen::kFailure;
  return Screen::kSuccess;
}

Screen ShowFailure(bool deleteLog) {
  if (deleteLog) RunDosCommand("del dszlog.log");
  ClearScreens();
  EndLines(2);
  CentredLine("There appears to have been a problem with the transfer of " + UpperCase(Tolbo().formFile) +
              ".");
  CentredLine("Your security level will NOT be upgraded.");
  EndLines(4);
  OwnLine(" Would you like to try this process again?", 14);
  EndLines(2);
  OwnLine("     Choose [Y] to try again.", 2);
  EndLines(1);
  OwnLine("     Choose [N] to return to the BBS.", 2);
  EndLines(3);
  PromptText("          Please enter the letter of your choice now: >> ", 14, true);
  GetInput(1, 60, 9, 7);
  std::string answer = UpperCase(Door().inputLine);
  if (answer == "Y") {
    Tolbo().retrying = true;
    return Screen::kProtocolMenu;
  }
  if (answer == "N") return Screen::kExit;
  return Screen::kFailureDialogue;
}

namespace {

// The carrier-loss event while the success screens and pause are up: a
// caller who hangs up there has the form, and is upgraded before the
// carrier-lost exit. A termination request with the line still up ends
// the call as anywhere else.
void UpgradeTheCallerWhoHungUp() {
  TollboothState& s = Tolbo();
  if (s.upgradeOwed && CallerGone()) {
    // Nothing more interrupts the upgrade or the way out.
    DisarmAllEvents();
    if (s.upgrading) return;  // the upgrade under way finishes, then the exit
    MakeTheUpgrade();
  }
  CarrierLost();
}

// Puts that handler in for the carrier-loss event while it lives.
class HangUpUpgrades {
 public:
  HangUpUpgrades() : saved_(RegisteredEventHandlers()) {
    EventHandlers mine = saved_;
    mine.carrierLoss = UpgradeTheCallerWhoHungUp;
    RegisterEventHandlers(mine);
  }
  ~HangUpUpgrades() { RegisterEventHandlers(saved_); }
  HangUpUpgrades(const HangUpUpgrades&) = delete;
  HangUpUpgrades& operator=(const HangUpUpgrades&) = delete;

 private:
  EventHandlers saved_;
};

}  // namespace

bool CallerGone() {
  platform::Line* line = platform::Current().line;
  return Door().localMode == 0 && line && line->IsOpen() && line->HungUp();
}

void MakeTheUpgrade() {
  TollboothState& s = Tolbo();
  s.upgrading = true;
  RunDosCommand("del dszlog.log");
  UpgradeAndList(Door().filesToday, Door().userName);
  s.upgradeOwed = false;
  RebuildBulletin(s.bulletinPath);
  RunAfterUpgrade();
  s.upgrading = false;
}

Screen ShowSuccess() {
  Tolbo().upgradeOwed = true;
  // Gone as soon as the driver was done: no screens, no pause; the
  // upgrade, then the carrier-lost exit.
  if (CallerGone()) UpgradeTheCallerWhoHungUp();
  {
    HangUpUpgrades hangUpUpgrades;
    const std::string form = UpperCase(Tolbo().formFile);
    ClearScreens();
    EndLines(6);
    CentredLine("From this end, it appears you have successfully downloaded");
    CentredLine(form + ".");
    EndLines(2);
    CentredLine("You will now be returned to the BBS.");
    EndLines(2);
    CentredLine("Congratulations! Now don't forget to get your registration completed");
    CentredLine("and sent back in for full membership!");
    EndLines(5);
    EndLines(2);
    PauseForEnter();
    MakeTheUpgrade();
  }
  // A hang-up during the upgrade: its exit now.
  if (CallerGone()) CarrierLost();
  return Screen::kExit;
}

std::string RecordFileText(const std::array<std::string, kRecordLineCount + 1>& lines) {
  std::string text;
  for (int i = 1; i <= kRecordLineCount; ++i) {
    text += lines[i];
    text += platform::kCrLf;
  }
  return text;
}

void UpdateRecordFile(int16_t filesToday) {
  // Written beside the old file and renamed over it: a failure leaves the
  // old record whole.
  platform::ReplaceFile(Tolbo().recordFilePath, UpgradedRecordText(filesToday));
}

std::string UpgradedRecordText(int16_t filesToday) {
  TollboothState& s = Tolbo();
  // Held at the 16-bit limit rather than wrapped to a negative count.
  s.recordLines[17] = NumberText(static_cast<int64_t>(ToInt16(static_cast<double>(filesToday) + 1)));
  int64_t formBytes = platform::TextInput(s.formFile).Length();
  s.recordLines[18] = NumberText(formBytes / 1024);
  s.recordLines[12] = s.upgradeLevel;
  return RecordFileText(s.recordLines);
}

}  // namespace hatchwork::tollbooth
