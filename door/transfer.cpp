// From the main menu's A to one run of the transfer driver: the download
// introduction, the protocol menu, the confirmation and the driver run.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

#include "caller/convert.h"
#include "caller/door_context.h"
#include "door/screen_text.h"
#include "door/tollbooth.h"
#include "framework/call_line.h"
#include "framework/events.h"
#include "framework/input.h"
#include "framework/output.h"
#include "framework/prompts.h"
#include "framework/session.h"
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

// The protocol's name as the menu gives it ("ZModem").
std::string_view ProtocolName(char letter) {
  const Protocol* p = FindProtocol(letter);
  if (!p) return {};
  std::string_view line = p->menuLine;
  return line.substr(line.find(" for ") + 5);
}

// The sysop's view of a running transfer, one row of the local window:
// the driver's progress lines ("<letter> <sent> <total> <file>") drawn as a
// bar, the text over it; hot keys taken as they come.
class TransferWatch : public platform::ChildWatch {
 public:
  static constexpr int kRow = 12;

  explicit TransferWatch(Tollbooth& tollbooth) : tollbooth_(tollbooth) {}

  void Progress(std::string_view line) override {
    long long sent = 0, total = 0;
    const char* p = line.data();
    const char* end = line.data() + line.size();
    if (line.size() < 2 || line[1] != ' ') return;
    p += 2;
    auto r = std::from_chars(p, end, sent);
    if (r.ec != std::errc() || r.ptr == end || *r.ptr != ' ') return;
    r = std::from_chars(r.ptr + 1, end, total);
    if (r.ec != std::errc() || total < 0 || sent < 0) return;
    std::string_view file =
        r.ptr < end ? std::string_view(r.ptr + 1, static_cast<size_t>(end - r.ptr - 1)) : std::string_view();
    const double now = tollbooth_.session.platform.clock->Monotonic();
    if (!started_) {
      started_ = true;
      startTime_ = now;
      startBytes_ = sent;
    }
    if (!tollbooth_.session.door.displayOn) return;  // F9: the local display is off
    Draw(file, sent, total, now - startTime_);
  }

  bool KeepRunning() override { return !TakeHotKeysBesideChild(tollbooth_.session); }

  // When the time watch would find the caller's time expired (fewer than
  // two minutes left): the driver is stopped then.
  double StopAt() override {
    const DoorContext& door = tollbooth_.session.door;
    const double minutes = static_cast<double>(door.timeLeftAtStart) - door.timeAdjust - 1;
    const double at = door.doorStartMonotonic + 60 * minutes - door.doorStartSecond;
    return std::max(at, tollbooth_.session.platform.clock->Monotonic());
  }

 private:
  void Draw(std::string_view file, long long sent, long long total, double elapsed) {
    platform::ScreenModel* screen = tollbooth_.session.platform.screen;
    if (!screen) return;
    const long long done = total > 0 ? std::min(sent, total) : 0;
    const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 0;
    const double rate = elapsed > 0.2 ? static_cast<double>(done - startBytes_) / elapsed : 0;
    std::string left = "--:--";
    if (rate > 0) {
      const long long secs = static_cast<long long>(static_cast<double>(total - done) / rate + 0.5);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%lld:%02lld", secs / 60, secs % 60);
      left = buf;
    }
    char text[160];
    std::snprintf(text, sizeof text, " %.*s  %.*s  %lld of %lld bytes  %3d%%  %lld cps  %s left",
                  static_cast<int>(std::min<size_t>(file.size(), 24)), file.data(),
                  static_cast<int>(ProtocolName(tollbooth_.state.protocolLetter).size()),
                  ProtocolName(tollbooth_.state.protocolLetter).data(), done, total, percent,
                  static_cast<long long>(rate), left.c_str());
    const std::string_view row(text);
    const int filled = percent * platform::ScreenModel::kColumns / 100;
    for (int col = 1; col <= platform::ScreenModel::kColumns; ++col) {
      const auto ch = static_cast<uint8_t>(static_cast<size_t>(col) <= row.size() ? row[col - 1] : ' ');
      screen->PutCell(kRow, col, ch,
                      col <= filled ? platform::AttributeOf(0, 3) : platform::AttributeOf(14, 1));
    }
  }

  Tollbooth& tollbooth_;
  bool started_ = false;
  double startTime_ = 0;
  long long startBytes_ = 0;
};

// A local call has no modem to send the form over.
Screen RefuseLocalCall(Tollbooth& tollbooth) {
  ClearScreens(tollbooth.session);
  if (platform::ScreenModel* screen = tollbooth.session.platform.screen) {
    screen->Print("     You can't run this door locally, since it requires that a file be");
    screen->NewLine();
    screen->Print("                          sent out over your modem.");
    screen->NewLine();
  }
  PauseForLocalKey(tollbooth.session, 2);
  TakeEvents(tollbooth.session);  // a sysop key pressed during the pause still runs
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

Screen ShowIntroduction(Tollbooth& tollbooth) {
  const std::string form = UpperCase(tollbooth.state.formFile);
  ClearScreens(tollbooth.session);
  EndLines(tollbooth.session, 7);
  CentredLine(tollbooth, "The Sysop requires that you download the file called " + form);
  EndLines(tollbooth.session, 1);
  CentredLine(tollbooth, "for access on this system.");
  EndLines(tollbooth.session, 3);
  CentredLine(tollbooth, "You will asked to select a protocol, and then be sent a copy of " + form);
  EndLines(tollbooth.session, 2);
  CentredLine(tollbooth, "Don't panic! You will have another chance to back out before the");
  EndLines(tollbooth.session, 1);
  CentredLine(tollbooth, "transfer is started.");
  EndLines(tollbooth.session, 3);
  PauseForEnter(tollbooth.session);
  return Screen::kProtocolMenu;
}

Screen ShowProtocolMenu(Tollbooth& tollbooth) {
  for (;;) {
    ClearScreens(tollbooth.session);
    EndLines(tollbooth.session, 3);
    CentredLine(tollbooth, "You have the option of choosing from the five transfer protocols below.");
    CentredLine(tollbooth, "Please insure the protocol you choose here matches the one you");
    CentredLine(tollbooth, "select on your end when the download begins!");
    EndLines(tollbooth.session, 4);
    for (const Protocol& p : kProtocols) OwnLine(tollbooth, p.menuLine, 2);
    EndLines(tollbooth.session, 3);
    PromptText(tollbooth, "              Please enter the letter of your choice now: >> ", 14, false);
    GetInput(tollbooth.session, 1, 60, 9, 7);
    std::string answer = UpperCase(tollbooth.session.door.inputLine);
    if (answer.size() == 1 && FindProtocol(answer[0])) {
      tollbooth.state.protocolLetter = answer[0];
      return tollbooth.state.retrying ? Screen::kTransfer : Screen::kConfirmation;
    }
  }
}

Screen ShowConfirmation(Tollbooth& tollbooth) {
  ClearScreens(tollbooth.session);
  EndLines(tollbooth.session, 4);
  CentredLine(tollbooth, "I am ready to send you the application file now.", 3);
  EndLines(tollbooth.session, 3);
  CentredLine(tollbooth, "PRESS > B < ", 15);
  EndLines(tollbooth.session, 3);
  PromptText(tollbooth, "to BEGIN the transfer, or any other key to abort. >> ", 3, true);
  GetInput(tollbooth.session, 1, 60, 9, 7);
  if (UpperCase(tollbooth.session.door.inputLine) == "B") return Screen::kTransfer;
  return Screen::kMainMenu;
}

Screen RunTransfer(Tollbooth& tollbooth) {
  EndLines(tollbooth.session, 2);
  Show(tollbooth.session, "Here it comes. Catch it!", 10, 0, 1, 0, 0, 0, 1, 1, 0);
  std::string driver = DriverCommandLine(tollbooth.session.door.comPort, tollbooth.state.protocolLetter,
                                         tollbooth.state.formFile);
  if (LocalLogon(tollbooth.session)) return RefuseLocalCall(tollbooth);
  RunDosCommand(tollbooth, "if exist dszlog.log del dszlog.log");
  ClearScreens(tollbooth.session);
  // The driver writes the log the verification reads, whatever the board
  // set for it.
  TransferWatch watch(tollbooth);
  const double timeUp = watch.StopAt();
  // F8 pressed meanwhile waits for the verification's first screen, so a
  // stopped transfer's log is judged and deleted like any other.
  tollbooth.session.platform.commands->RunWatched(driver, {{"DSZLOG", "dszlog.log"}}, watch);
  if (tollbooth.session.platform.clock->Monotonic() >= timeUp) {
    // The caller's time ran out during the send: the time watch's exit,
    // with the stopped driver's log gone.
    RunDosCommand(tollbooth, "if exist dszlog.log del dszlog.log");
    TimeWatchDueNow(tollbooth.session);
    TakeEvents(tollbooth.session);
  }
  return Screen::kVerification;
}

}  // namespace hatchwork::tollbooth
