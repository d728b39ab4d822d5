/*
 * Runs a small door that offers a menu, shows the latest callers from a shared text file and adds
 * this caller's line on the way out. RunLastCallers hands Dialogue to the framework. Dialogue owns
 * one Call, registers redraw and sysop-key handlers that refer to it, then loops on keys and sends
 * choices to Pick. A comment is only held in Call until Leave writes the line, so the list does
 * not change before then. ListLine formats what Leave appends, and LastLines reads it back for
 * DrawList.
 */
#include "lastcallers.h"

#include <deque>
#include <fstream>
#include <iterator>

#include <hatchwork/hatchwork.h>

namespace lastcallers {

using namespace hatchwork;
using platform::Key;
using platform::KeyCode;

namespace {

struct Item {
  char key;
  const char* text;
};
// Pick switches on these letters and sends one it has no case for to Leave, so a new item needs
// its own case. Letters must be upper case, as Dialogue upper-cases what is typed.
constexpr Item kMenu[] = {{'L', "List the last callers"}, {'C', "Leave a comment"}, {'Q', "Quit"}};
constexpr size_t kItems = std::size(kMenu);
// The menu fills rows 6 to 8. The list has its heading on row 10, so more than 11 lines below it
// would run into the message row.
constexpr int kMenuRow = 6, kListRow = 10, kMessageRow = 22;

constexpr Style kBar = Style{}.Colours(colour::kBrightWhite, colour::kBlue);
constexpr Style kItem = Style{}.Colours(colour::kLightCyan);
constexpr Style kPrompt = Style{}.Colours(colour::kYellow);

// What the door keeps for one call; the handlers it gives the framework
// reach it through their captures.
struct Call {
  Session& session;
  size_t at = 0;           // the item under the bar
  bool listShown = false;  // the list is on the screen below the menu
  bool unlisted = false;   // the sysop keeps this call off the list
  std::string comment;
};

// Cuts as well as pads, so text drawn at a fixed width fully covers what stood there before.
std::string Padded(std::string_view text, size_t width) {
  std::string padded(LeftText(text, width));
  padded.resize(width, ' ');
  return padded;
}

// To the start of a row; a caller without ANSI has no cursor moves and
// gets a new line instead.
void MoveTo(Session& session, int row) {
  if (!session.door.ansiDetected) {
    // At column 1 the cursor is already on a fresh line, and another would leave a gap.
    if (session.door.outputColumn > 1) ShowLine(session);
    return;
  }
  session.door.outputRow = static_cast<int16_t>(row);
  session.door.outputColumn = 1;
}

void ShowMessage(Call& call, std::string_view text) {
  MoveTo(call.session, kMessageRow);
  Show(call.session, Padded(text, 79), kPrompt);
}

// A prompt alone on the message row, the cursor after it.
void ShowPrompt(Call& call, std::string_view text) {
  // The empty message wipes the row; the prompt is then written unpadded so that typing starts
  // right after it.
  ShowMessage(call, "");
  MoveTo(call.session, kMessageRow);
  Show(call.session, text, kPrompt);
}

void DrawMenu(Call& call) {
  for (size_t i = 0; i < kItems; ++i) {
    MoveTo(call.session, kMenuRow + static_cast<int>(i));
    const std::string text = std::string(" ") + kMenu[i].key + "  " + kMenu[i].text;
    Show(call.session, Padded(text, 30), i == call.at ? kBar : kItem);
  }
}

void DrawList(Call& call) {
  Session& session = call.session;
  MoveTo(session, kListRow);
  // The headings stand over ListLine's columns: From at 24, Node at 45 and Comment at 51. Change
  // the widths in both places.
  ShowLine(session, Padded("Name                   From                 Node  Comment", 79),
           Style{}.Colours(colour::kLightGreen));
  // Read again at each drawing, so callers who have since left on other nodes appear.
  const std::vector<std::string> lines = LastLines(kListPath, kShown);
  if (lines.empty()) ShowLine(session, Padded("Nobody has called yet: you are the first.", 79));
  // A caller's name or comment is shown as written, codes and all.
  for (const std::string& line : lines) ShowLine(session, EscapeColourCodes(Padded(Printable(line), 79)));
}

void DrawScreen(Call& call) {
  ShowFile(call.session, kScreenPath);
  DrawMenu(call);
  if (call.listShown) DrawList(call);
}

void LeaveComment(Call& call) {
  Session& session = call.session;
  ShowPrompt(call, "Your comment: ");
  const Answer typed = Ask(session, {.maxLength = static_cast<int>(kCommentLength),
                                     .timeout = 60,
                                     .echo = Style{}.Colours(colour::kBrightWhite)});
  // Input of only blanks or control characters ends up empty here and counts as no comment.
  const std::string comment = Trim(Printable(typed.text));
  if (!typed.Answered() || comment.empty()) {
    ShowMessage(call, "No comment.");
    return;
  }
  ShowPrompt(call, "Sign the list with it (Y/N)? ");
  if (GetHotKey(session, "YN", 30).Is(Key::Char('Y'))) {
    call.comment = comment;
    ShowMessage(call, "Your comment goes on the list when you leave.");
  } else {
    ShowMessage(call, "No comment.");
  }
}

[[noreturn]] void Leave(Call& call) {
  Session& session = call.session;
  const std::string name = Trim(session.door.userName);
  if (call.unlisted) {
    DoorLog(session, name + " left, kept off the list");
  } else {
    // The line brings its own CR LF; LastLines strips the CR again.
    const std::string line =
        ListLine(name, Trim(session.door.city), session.door.nodeNumber, call.comment) + "\r\n";
    // One locked append: two nodes' callers leaving at once never mix.
    if (!AppendShared(session, kListPath, line))
      DoorLog(session, "could not write " + std::string(kListPath));
    DoorLog(session, name + " left, listed");
  }
  ExitDoor(session, ClosingMode::kClosingLines);
}

// Acts on the item under the bar, so call.at must be set before the call.
void Pick(Call& call) {
  switch (kMenu[call.at].key) {
    case 'L':
      call.listShown = true;
      DrawList(call);
      break;
    case 'C': LeaveComment(call); break;
    default: Leave(call);
  }
}

void Dialogue(Session& session) {
  Call call{session, 0, false, false, {}};
  // Comes before the first drawing, because MoveTo depends on the result.
  DetectAnsi(session);
  SetIdleLimit(session, kIdleLimitSeconds);
  // The handlers hold a reference to the local call, which stays alive because the loop below has
  // no way out but Leave.
  SetRedraw(session, [&call](Session&) { DrawScreen(call); });
  OnSysopKey(session, Key::Function(6), [&call](Session&) {
    call.unlisted = !call.unlisted;
    ShowMessage(call,
                call.unlisted ? "The sysop keeps this call off the list." : "This call will be listed.");
  });
  DoorLog(session,
          Trim(session.door.userName) + " came in on node " + std::to_string(session.door.nodeNumber));
  DrawScreen(call);
  // The bar: Up and Down (Home and End) move it, Enter picks, an item's
  // letter picks it at once, Esc leaves.
  for (;;) {
    const KeyRead read = GetKey(session);
    // A read that brings no key is treated like Esc, so such a caller still goes through Leave and
    // its list line.
    if (!read.IsKey() || read.Is(KeyCode::kEscape)) Leave(call);
    const size_t was = call.at;
    if (read.Is(KeyCode::kUp) && call.at > 0) --call.at;
    if (read.Is(KeyCode::kDown) && call.at + 1 < kItems) ++call.at;
    if (read.Is(KeyCode::kHome)) call.at = 0;
    if (read.Is(KeyCode::kEnd)) call.at = kItems - 1;
    // Without ANSI a redraw would print the whole menu again below the old one.
    if (call.at != was && session.door.ansiDetected) DrawMenu(call);
    if (read.Is(KeyCode::kEnter)) {
      Pick(call);
      continue;
    }
    if (read.key.code != KeyCode::kChar) continue;
    const char letter = UpperCase(std::string(1, static_cast<char>(read.key.ch)))[0];
    for (size_t i = 0; i < kItems; ++i) {
      if (kMenu[i].key != letter) continue;
      call.at = i;
      if (session.door.ansiDetected) DrawMenu(call);
      Pick(call);
    }
  }
}

}  // namespace

int RunLastCallers(const platform::Platform& platform) {
  return RunDoor(platform, Dialogue, [](Session& session) {
    session.door.productName = "Last Callers";
    session.door.productVersion = " v1.0";
  });
}

std::string ListLine(std::string_view name, std::string_view city, int node, std::string_view comment) {
  std::string line = Padded(Printable(name), 22) + " " + Padded(Printable(city), 20) + " ";
  line += Padded(std::to_string(node), 4) + "  " + Printable(comment);
  return Trim(line);
}

// Holds at most n lines once each line is handled, however long the file: with n = 2, lines A, B,
// C leave B and C. A file that cannot be opened gives an empty result.
std::vector<std::string> LastLines(std::string_view path, size_t n) {
  std::ifstream list{std::string(path), std::ios::binary};
  std::deque<std::string> last;
  for (std::string line; std::getline(list, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    last.push_back(line);
    if (last.size() > n) last.pop_front();
  }
  return {last.begin(), last.end()};
}

// Drops control characters, including line ends, so one caller's text cannot split into two list
// lines. The unsigned cast keeps bytes above 127, which would be negative where char is signed.
std::string Printable(std::string_view text) {
  std::string kept;
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= ' ' && c != '\x7f') kept += c;
  return kept;
}

}  // namespace lastcallers
