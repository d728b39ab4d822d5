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
#include "framework/session.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/screen.h"

namespace hatchwork::tollbooth {

namespace {

// Box corners and lines of code page 437.
const std::string kBoxTop = "\xDA" + std::string(38, '\xC4') + "\xBF";
// Both edges are 38 line characters between two corners, 40 columns in all, to match the splash
// text, which has 38 characters between its side bars. Change one and the box no longer closes.
const std::string kBoxBottom = "\xC0" + std::string(38, '\xC4') + "\xD9";

// Each screen returns the next instead of calling it, so the stack does not grow however long the
// caller moves about. Two pairs of values share a function and differ only in the flag passed. The
// loop ends only through ShowExit or an exception.
[[noreturn]] void RunScreens(Tollbooth& tollbooth, Screen screen) {
  for (;;) {
    switch (screen) {
      case Screen::kSplash: screen = ShowSplash(tollbooth); break;
      case Screen::kMainMenu: screen = ShowMainMenu(tollbooth, true); break;
      case Screen::kMenuSelections: screen = ShowMainMenu(tollbooth, false); break;
      case Screen::kHelp: screen = ShowHelp(tollbooth); break;
      case Screen::kIntroduction: screen = ShowIntroduction(tollbooth); break;
      case Screen::kProtocolMenu: screen = ShowProtocolMenu(tollbooth); break;
      case Screen::kConfirmation: screen = ShowConfirmation(tollbooth); break;
      case Screen::kTransfer: screen = RunTransfer(tollbooth); break;
      case Screen::kVerification: screen = VerifyTransfer(tollbooth); break;
      case Screen::kFailure: screen = ShowFailure(tollbooth, true); break;
      case Screen::kFailureDialogue: screen = ShowFailure(tollbooth, false); break;
      case Screen::kSuccess: screen = ShowSuccess(tollbooth); break;
      // No break is needed, because ShowExit does not return.
      case Screen::kExit: ShowExit(tollbooth);
    }
  }
}

void LocalBeep(Tollbooth& tollbooth) {
  // The platform may have no local screen; then there is no beep.
  if (platform::ScreenModel* screen = tollbooth.session.platform.screen) screen->Beep();
}

// The dialogue of one call, after the start-up.
void Dialogue(Session& session) {
  Tollbooth tollbooth(session);
  ReadDoorConfig(tollbooth);
  DetectAnsi(tollbooth.session);
  LoadRecordFile(tollbooth);
  RunScreens(tollbooth, Screen::kSplash);
}

}  // namespace

// Valid only while a Tollbooth lives on this session: doorState is null before and after, and
// neither that nor its actual type is tested here.
Tollbooth& TollboothOf(Session& session) { return static_cast<Tollbooth&>(*session.doorState); }

void RunDosCommand(Tollbooth& tollbooth, const std::string& commandLine) {
  tollbooth.session.platform.commands->Run(commandLine);
}

void StoreIdentity(Session& session) {
  session.door.productName = "Tollbooth";
  // The leading blank lets the version follow the name directly, as in "Tollbooth v3.1".
  session.door.productVersion = " v3.1";
}

// Every failure of the dialogue ends in the error report, without the
// exit sequence.
int RunTollbooth(const platform::Platform& platform) { return RunDoor(platform, Dialogue, StoreIdentity); }

int RunTollboothIn(Session& session) {
  // Stored by hand because this form of RunDoor is given no identity function, unlike the one in
  // RunTollbooth.
  StoreIdentity(session);
  return RunDoor(session, Dialogue);
}

std::string ReadDoorSettings(Tollbooth& tollbooth) {
  TollboothState& s = tollbooth.state;
  std::string refusal;
  for (auto [field, setting] :
       {std::pair{&s.recordFilePath, "record file"}, std::pair{&s.formFile, "form file"},
        std::pair{&s.upgradeLevel, "upgrade level"}, std::pair{&s.bulletinPath, "bulletin"}}) {
    *field = ReadConfigLine(tollbooth.session, setting, refusal);
    // A refusal stops the reading at once: the later fields stay unset and the file stays open,
    // which is why CheckSetup closes it itself.
    if (!refusal.empty()) return refusal;
  }
  CloseConfigFile(tollbooth.session);
  return {};
}

void ReadDoorConfig(Tollbooth& tollbooth) {
  if (const std::string refusal = ReadDoorSettings(tollbooth); !refusal.empty())
    RefuseSetting(tollbooth.session, refusal);
}

// A shorter file is accepted: with 12 lines, entries 13 to 18 stay empty. A file that cannot be
// opened ends the dialogue with an error before the first screen.
void LoadRecordFile(Tollbooth& tollbooth) {
  TollboothState& s = tollbooth.state;
  platform::TextInput file(s.recordFilePath);
  // Room for 18 lines: the rewrite writes exactly these, so anything after
  // them is not read.
  for (int i = 1; i <= kRecordLineCount && !file.AtEnd(); ++i) s.recordLines[i] = file.ReadLine();
}

Screen ShowSplash(Tollbooth& tollbooth) {
  static const std::string kSplash[] = {
      kBoxTop,
      "\xB3   Your SysOp requires Registration!  \xB3",
      kBoxBottom,
      "This Door will send you the forms needed",
      "to access this system.",
      " ",
  };
  ClearScreens(tollbooth.session);
  for (const std::string& line : kSplash) CentredLine(tollbooth, line, 9);
  // The main menu clears the screen first, so without this wait the box would be gone before the
  // caller could read it.
  PauseForEnter(tollbooth.session);
  return Screen::kMainMenu;
}

// With fromTop false the clearing and the welcome are skipped and only the selections and the
// prompt are shown.
Screen ShowMainMenu(Tollbooth& tollbooth, bool fromTop) {
  if (fromTop) {
    ClearScreens(tollbooth.session);
    EndLines(tollbooth.session, 3);
    CentredLine(tollbooth, "Welcome to the Registration Door!");
    EndLines(tollbooth.session, 2);
  }
  OwnLine(tollbooth, "                    Registration Main Menu Selections:", 14);
  EndLines(tollbooth.session, 1);
  OwnLine(tollbooth, "                         A: Download the required forms.", 3);
  EndLines(tollbooth.session, 1);
  OwnLine(tollbooth, "                         B: HELP!!", 3);
  EndLines(tollbooth.session, 1);
  OwnLine(tollbooth, "                         C: Exit this Door.", 3);
  EndLines(tollbooth.session, 2);
  PromptText(tollbooth, "                    Please enter your selection now: ", 14, false);
  GetInput(tollbooth.session, 1, 240, 9, 7);
  // A reference to the session's own input line, which the next input replaces, so the choice is
  // settled before any other prompt. Only a single A, B or C in either case matches; an empty
  // answer counts as wrong.
  const std::string& answer = tollbooth.session.door.inputLine;
  if (answer == "A" || answer == "a") return Screen::kIntroduction;
  if (answer == "B" || answer == "b") return Screen::kHelp;
  if (answer == "C" || answer == "c") return Screen::kExit;
  LocalBeep(tollbooth);
  Show(tollbooth.session, "Not a vaild selection! Try Again! ", 12, 0, 1, 0, 0, 0, 1, 1, 0);
  // Cleared here because the menu that follows a wrong answer does not clear the screen itself.
  ClearScreens(tollbooth.session);
  return Screen::kMenuSelections;
}

Screen ShowHelp(Tollbooth& tollbooth) {
  ClearScreens(tollbooth.session);
  EndLines(tollbooth.session, 2);
  CentredLine(tollbooth, "Your Sysop requires downloading of a registration form for access to this");
  CentredLine(tollbooth, "system. This door is designed to help you download those registration");
  CentredLine(tollbooth, "files. You will be prompted to select which download protocol you wish");
  CentredLine(tollbooth, "to use, and be asked if you still wish to continue. If the sysop has");
  CentredLine(tollbooth, "configured his system that way, you'll be upgraded to a higher");
  CentredLine(tollbooth, "status once you have successfully downloaded the application file.");
  EndLines(tollbooth.session, 1);
  CentredLine(tollbooth, "Just follow the prompts. You'll be asked to select a transfer protocol,");
  CentredLine(tollbooth, "and then be asked once more to confirm that you wish to receive the files");
  CentredLine(tollbooth, "necessary for registration on this system.  It's all very simple.");
  EndLines(tollbooth.session, 1);
  CentredLine(tollbooth, "After you confirm that you wish to receive the file, the download");
  CentredLine(tollbooth, "will begin, using the protocol you selected. Simply do whatever your");
  CentredLine(tollbooth, "terminal program requires to accept the transfer on your end.");
  EndLines(tollbooth.session, 1);
  PauseForEnter(tollbooth.session);
  // Goes to the full menu, not just the selections, because the help text still fills the screen
  // and has to be cleared.
  return Screen::kMainMenu;
}

void ShowExit(Tollbooth& tollbooth) {
  ClearScreens(tollbooth.session);
  // ExitDoor must not return: this function is declared [[noreturn]], and RunScreens has nothing
  // after it to fall back on.
  ExitDoor(tollbooth.session, "N");
}

}  // namespace hatchwork::tollbooth
