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
#include "framework/session.h"
#include "platform/files.h"

namespace hatchwork::tollbooth {

bool IsFailureLine(std::string_view line, std::string_view formFile) {
  std::string upper = UpperCase(line);
  if (upper == UpperCase(formFile)) return true;
  return !upper.empty() && (upper[0] == 'E' || upper[0] == 'L');
}

Screen VerifyTransfer(Tollbooth& tollbooth) {
  // No log from the driver: the installation's template is judged instead.
  RunDosCommand(tollbooth, "if not exist dszlog.log copy tolbo.def dszlog.log");
  platform::TextInput log("dszlog.log");
  while (!log.AtEnd())
    if (IsFailureLine(log.ReadLine(), tollbooth.state.formFile)) return Screen::kFailure;
  return Screen::kSuccess;
}

Screen ShowFailure(Tollbooth& tollbooth, bool deleteLog) {
  if (deleteLog) RunDosCommand(tollbooth, "del dszlog.log");
  ClearScreens(tollbooth.session);
  EndLines(tollbooth.session, 2);
  CentredLine(tollbooth, "There appears to have been a problem with the transfer of " +
                             UpperCase(tollbooth.state.formFile) + ".");
  CentredLine(tollbooth, "Your security level will NOT be upgraded.");
  EndLines(tollbooth.session, 4);
  OwnLine(tollbooth, " Would you like to try this process again?", 14);
  EndLines(tollbooth.session, 2);
  OwnLine(tollbooth, "     Choose [Y] to try again.", 2);
  EndLines(tollbooth.session, 1);
  OwnLine(tollbooth, "     Choose [N] to return to the BBS.", 2);
  EndLines(tollbooth.session, 3);
  PromptText(tollbooth, "          Please enter the letter of your choice now: >> ", 14, true);
  GetInput(tollbooth.session, 1, 60, 9, 7);
  std::string answer = UpperCase(tollbooth.session.door.inputLine);
  if (answer == "Y") {
    tollbooth.state.retrying = true;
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
void UpgradeTheCallerWhoHungUp(Session& session) {
  Tollbooth& tollbooth = TollboothOf(session);
  TollboothState& s = tollbooth.state;
  if (s.upgradeOwed && CallerGone(tollbooth)) {
    // Nothing more interrupts the upgrade or the way out.
    DisarmAllEvents(session);
    if (s.upgrading) return;  // the upgrade under way finishes, then the exit
    MakeTheUpgrade(tollbooth);
  }
  CarrierLost(session);
}

// Puts that handler in for the carrier-loss event while it lives.
class HangUpUpgrades {
 public:
  explicit HangUpUpgrades(Tollbooth& tollbooth)
      : session_(tollbooth.session), saved_(RegisteredEventHandlers(session_)) {
    EventHandlers mine = saved_;
    mine.carrierLoss = UpgradeTheCallerWhoHungUp;
    RegisterEventHandlers(session_, mine);
  }
  ~HangUpUpgrades() { RegisterEventHandlers(session_, saved_); }
  HangUpUpgrades(const HangUpUpgrades&) = delete;
  HangUpUpgrades& operator=(const HangUpUpgrades&) = delete;

 private:
  Session& session_;
  EventHandlers saved_;
};

}  // namespace

bool CallerGone(Tollbooth& tollbooth) {
  platform::Line* line = tollbooth.session.platform.line;
  return !tollbooth.session.door.localMode && line && line->IsOpen() && line->HungUp();
}

void MakeTheUpgrade(Tollbooth& tollbooth) {
  TollboothState& s = tollbooth.state;
  s.upgrading = true;
  RunDosCommand(tollbooth, "del dszlog.log");
  UpgradeAndList(tollbooth, tollbooth.session.door.filesToday, tollbooth.session.door.userName);
  s.upgradeOwed = false;
  RebuildBulletin(tollbooth, s.bulletinPath);
  RunAfterUpgrade(tollbooth);
  s.upgrading = false;
}

Screen ShowSuccess(Tollbooth& tollbooth) {
  tollbooth.state.upgradeOwed = true;
  // Gone as soon as the driver was done: no screens, no pause; the
  // upgrade, then the carrier-lost exit.
  if (CallerGone(tollbooth)) UpgradeTheCallerWhoHungUp(tollbooth.session);
  {
    HangUpUpgrades hangUpUpgrades(tollbooth);
    const std::string form = UpperCase(tollbooth.state.formFile);
    ClearScreens(tollbooth.session);
    EndLines(tollbooth.session, 6);
    CentredLine(tollbooth, "From this end, it appears you have successfully downloaded");
    CentredLine(tollbooth, form + ".");
    EndLines(tollbooth.session, 2);
    CentredLine(tollbooth, "You will now be returned to the BBS.");
    EndLines(tollbooth.session, 2);
    CentredLine(tollbooth, "Congratulations! Now don't forget to get your registration completed");
    CentredLine(tollbooth, "and sent back in for full membership!");
    EndLines(tollbooth.session, 5);
    EndLines(tollbooth.session, 2);
    PauseForEnter(tollbooth.session);
    MakeTheUpgrade(tollbooth);
  }
  // A hang-up during the upgrade: its exit now.
  if (CallerGone(tollbooth)) CarrierLost(tollbooth.session);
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

void UpdateRecordFile(Tollbooth& tollbooth, int16_t filesToday) {
  // Written beside the old file and renamed over it: a failure leaves the
  // old record whole.
  platform::ReplaceFile(tollbooth.session.platform, tollbooth.state.recordFilePath,
                        UpgradedRecordText(tollbooth, filesToday));
}

std::string UpgradedRecordText(Tollbooth& tollbooth, int16_t filesToday) {
  TollboothState& s = tollbooth.state;
  // Held at the 16-bit limit rather than wrapped to a negative count.
  s.recordLines[17] = NumberText(static_cast<int64_t>(ToInt16(static_cast<double>(filesToday) + 1)));
  int64_t formBytes = platform::TextInput(s.formFile).Length();
  s.recordLines[18] = NumberText(formBytes / 1024);
  s.recordLines[12] = s.upgradeLevel;
  return RecordFileText(s.recordLines);
}

}  // namespace hatchwork::tollbooth
