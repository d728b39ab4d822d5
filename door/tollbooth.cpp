// The door's entry, its error trap, the splash, the main menu, help and the
// exit screen.
#include "door/tollbooth.h"

#include <string>
#include <utility>

#include "caller/door_context.h"
#include "door/screen_text.h"
#include "framework/config.h"
#include "framework/exit.h"
#include "framework/input.h"
#include "framework/output.h"
#include "framework/prompts.h"
#include "framework/run.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/screen.h"

namespace hatchwork::tollbooth {

namespace {

// Box corners and lines of code page 437.
const std::string kBoxTop = "\xDA" + std::string(38, '\xC4') + "\xBF";
const std::string kBoxBottom = "\xC0" + std::string(38, '\xC4') + "\xD9";

[[noreturn]] void RunScreens(Screen screen) {
  for (;;) {
    switch (screen) {
      case Screen::kSplash: screen = ShowSplash(); break;
      case Screen::kMainMenu: screen = ShowMainMenu(true); break;
      case Screen::kMenuSelections: screen = ShowMainMenu(false); break;
      case Screen::kHelp: screen = ShowHelp(); break;
      case Screen::kIntroduction: screen = ShowIntroduction(); break;
      case Screen::kProtocolMenu: screen = ShowProtocolMenu(); break;
      case Screen::kConfirmation: screen = ShowConfirmation(); break;
      case Screen::kTransfer: screen = RunTransfer(); break;
      case Screen::kVerification: screen = VerifyTransfer(); break;
      case Screen::kFailure: screen = ShowFailure(true); break;
      case Screen::kFailureDialogue: screen = ShowFailure(false); break;
      case Screen::kSuccess: screen = ShowSuccess(); break;
      case Screen::kExit: ShowExit();
    }
  }
}

void LocalBeep() {
  if (platform::ScreenModel* screen = platform::Current().screen) screen->Beep();
}

}  // namespace

TollboothState& Tolbo() {
  static TollboothState state;
  return state;
}

void ResetTollbooth() { Tolbo() = TollboothState{}; }

void RunDosCommand(const std::string& commandLine) { platform::Current().commands->Run(commandLine); }

void StoreIdentity() {
  Door().productName = "Tollbooth";
  Door().productVersion = " v3.1";
}

int RunTollbooth() {
  ResetTollbooth();
  StoreIdentity();
  // Every failure of the dialogue ends in the error report, without the
  // exit sequence.
  return RunDoor([] {
    ReadDoorConfig();
    DetectAnsi();
    LoadRecordFile();
    RunScreens(Screen::kSplash);
  });
}

std::string ReadDoorSettings() {
  TollboothState& s = Tolbo();
  std::string refusal;
  for (auto [field, setting] :
       {std::pair{&s.recordFilePath, "record file"}, std::pair{&s.formFile, "form file"},
        std::pair{&s.upgradeLevel, "upgrade level"}, std::pair{&s.bulletinPath, "bulletin"}}) {
    *field = ReadConfigLine(setting, refusal);
    if (!refusal.empty()) return refusal;
  }
  CloseConfigFile();
  return {};
}

void ReadDoorConfig() {
  if (const std::string refusal = ReadDoorSettings(); !refusal.empty()) RefuseSetting(refusal);
}

void LoadRecordFile() {
  TollboothState& s = Tolbo();
  platform::TextInput file(s.recordFilePath);
  // Room for 18 lines: the rewrite writes exactly these, so anything after
  // them is not read.
  for (int i = 1; i <= kRecordLineCount && !file.AtEnd(); ++i) s.recordLines[i] = file.ReadLine();
}

Screen ShowSplash() {
  static const std::string kSplash[] = {
      kBoxTop,
      "\xB3   Your SysOp requires Registration!  \xB3",
      kBoxBottom,
      "This Door will send you the forms needed",
      "to access this system.",
      " ",
  };
  ClearScreens();
  for (const std::string& line : kSplash) CentredLine(line, 9);
  PauseForEnter();
  return Screen::kMainMenu;
}

Screen ShowMainMenu(bool fromTop) {
  if (fromTop) {
    ClearScreens();
    EndLines(3);
    CentredLine("Welcome to the Registration Door!");
    EndLines(2);
  }
  OwnLine("                    Registration Main Menu Selections:", 14);
  EndLines(1);
  OwnLine("                         A: Download the required forms.", 3);
  EndLines(1);
  OwnLine("                         B: HELP!!", 3);
  EndLines(1);
  OwnLine("                         C: Exit this Door.", 3);
  EndLines(2);
  PromptText("                    Please enter your selection now: ", 14, false);
  GetInput(1, 240, 9, 7);
  const std::string& answer = Door().inputLine;
  if (answer == "A" || answer == "a") return Screen::kIntroduction;
  if (answer == "B" || answer == "b") return Screen::kHelp;
  if (answer == "C" || answer == "c") return Screen::kExit;
  LocalBeep();
  Show("Not a vaild selection! Try Again! ", 12, 0, 1, 0, 0, 0, 1, 1, 0);
  ClearScreens();
  return Screen::kMenuSelections;
}

Screen ShowHelp() {
  ClearScreens();
  EndLines(2);
  CentredLine("Your Sysop requires downloading of a registration form for access to this");
  CentredLine("system. This door is designed to help you download those registration");
  CentredLine("files. You will be prompted to select which download protocol you wish");
  CentredLine("to use, and be asked if you still wish to continue. If the sysop has");
  CentredLine("configured his system that way, you'll be upgraded to a higher");
  CentredLine("status once you have successfully downloaded the application file.");
  EndLines(1);
  CentredLine("Just follow the prompts. You'll be asked to select a transfer protocol,");
  CentredLine("and then be asked once more to confirm that you wish to receive the files");
  CentredLine("necessary for registration on this system.  It's all very simple.");
  EndLines(1);
  CentredLine("After you confirm that you wish to receive the file, the download");
  CentredLine("will begin, using the protocol you selected. Simply do whatever your");
  CentredLine("terminal program requires to accept the transfer on your end.");
  EndLines(1);
  PauseForEnter();
  return Screen::kMainMenu;
}

void ShowExit() {
  ClearScreens();
  ExitDoor("N");
}

}  // namespace hatchwork::tollbooth
