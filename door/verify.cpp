// After each driver run: the log decides; a failure offers a retry, a
// success raises the level in the caller's record file.
#include <string>

#include "door/after_upgrade.h"
#include "door/screen_text.h"
#include "door/tollbooth.h"
#include "framework/context/convert.h"
#include "framework/context/door_context.h"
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

Screen ShowSuccess() {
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
  RunDosCommand("del dszlog.log");
  UpgradeAndList(Door().filesToday, Door().userName);
  RunAfterUpgrade();
  RebuildBulletin(Tolbo().bulletinPath);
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
