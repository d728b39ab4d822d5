// From the main menu's A to one run of the transfer driver: the download
// introduction, the protocol menu, the confirmation and the driver run.
#include <string>

#include "door/screen_text.h"
#include "door/tollbooth.h"
#include "framework/context/convert.h"
#include "framework/context/door_context.h"
#include "framework/events.h"
#include "framework/input.h"
#include "framework/output.h"
#include "framework/prompts.h"
#include "platform/platform.h"
#include "platform/screen.h"

namespace hatchwork::tollbooth {

namespace {

struct Protocol {
  char letter;
  const char* menuLine;
  const char* commandPart;
};

// X and C run the same driver command.
constexpr Protocol kProtocols[] = {
    {'X', "                      Choose [X] for XModem", " handshake both sx "},
    {'C', "                      Choose [C] for XModem-CRC", " handshake both sx "},
    {'Y', "                      Choose [Y] for YModem", " handshake both sb "},
    {'Z', "                      Choose [Z] for ZModem", " handshake both sz "},
    {'M', "                      Choose [M] for Moby-Turbo", " handshake both sz -m "},
};

const Protocol* FindProtocol(char letter) {
  for (const Protocol& p : kProtocols)
    if (p.letter == letter) return &p;
  return nullptr;
}

// A local call has no modem to send the form over.
Screen RefuseLocalCall() {
  ClearScreens();
  if (platform::ScreenModel* screen = platform::Current().screen) {
    screen->Print("     You can't run this door locally, since it requires that a file be");
    screen->NewLine();
    screen->Print("                          sent out over your modem.");
    screen->NewLine();
  }
  PauseForLocalKey(2);
  TakeEvents();  // a sysop key pressed during the pause still runs
  return Screen::kMainMenu;
}

}  // namespace

std::string DriverCommandLine(int16_t comPort, char protocolLetter, std::string_view formFile) {
  const Protocol* protocol = FindProtocol(protocolLetter);
  std::string line = "dsz port ";
  line += NumberText(static_cast<int64_t>(comPort));  // its own leading blank stays
  line += protocol ? protocol->commandPart : " ";
  line += formFile;
  return line;
}

Screen ShowIntroduction() {
  const std::string form = UpperCase(Tolbo().formFile);
  ClearScreens();
  EndLines(7);
  CentredLine("The Sysop requires that you download the file called " + form);
  EndLines(1);
  CentredLine("for access on this system.");
  EndLines(3);
  CentredLine("You will asked to select a protocol, and then be sent a copy of " + form);
  EndLines(2);
  CentredLine("Don't panic! You will have another chance to back out before the");
  EndLines(1);
  CentredLine("transfer is started.");
  EndLines(3);
  PauseForEnter();
  return Screen::kProtocolMenu;
}

Screen ShowProtocolMenu() {
  for (;;) {
    ClearScreens();
    EndLines(3);
    CentredLine("You have the option of choosing from the five transfer protocols below.");
    CentredLine("Please insure the protocol you choose here matches the one you");
    CentredLine("select on your end when the download begins!");
    EndLines(4);
    for (const Protocol& p : kProtocols) OwnLine(p.menuLine, 2);
    EndLines(3);
    PromptText("              Please enter the letter of your choice now: >> ", 14, false);
    GetInput(1, 60, 9, 7);
    std::string answer = UpperCase(Door().inputLine);
    if (answer.size() == 1 && FindProtocol(answer[0])) {
      Tolbo().protocolLetter = answer[0];
      return Tolbo().retrying ? Screen::kTransfer : Screen::kConfirmation;
    }
  }
}

Screen ShowConfirmation() {
  ClearScreens();
  EndLines(4);
  CentredLine("I am ready to send you the application file now.", 3);
  EndLines(3);
  CentredLine("PRESS > B < ", 15);
  EndLines(3);
  PromptText("to BEGIN the transfer, or any other key to abort. >> ", 3, true);
  GetInput(1, 60, 9, 7);
  if (UpperCase(Door().inputLine) == "B") return Screen::kTransfer;
  return Screen::kMainMenu;
}

Screen RunTransfer() {
  EndLines(2);
  Show("Here it comes. Catch it!", 10, 0, 1, 0, 0, 0, 1, 1, 0);
  std::string driver = DriverCommandLine(Door().comPort, Tolbo().protocolLetter, Tolbo().formFile);
  if (Door().baudRate == "LOCAL") return RefuseLocalCall();
  RunDosCommand("if exist dszlog.log del dszlog.log");
  ClearScreens();
  RunDosCommand(driver);
  return Screen::kVerification;
}

}  // namespace hatchwork::tollbooth
