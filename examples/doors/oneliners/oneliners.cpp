#include "oneliners.h"

#include <deque>

#include <hatchwork/hatchwork.h>

namespace oneliners {

using namespace hatchwork;

namespace {

constexpr int kTitleColour = 14, kNameColour = 10, kTextColour = 15, kPromptColour = 11;

// A line of its own, centred or at the left margin.
void Line(Session& session, std::string_view text, int fg, bool centred = false) {
  Show(session, text, fg, 0, 0, 0, 0, 0, 1, centred ? 1 : 0);
}
void Prompt(Session& session, std::string_view text) { Show(session, text, kPromptColour, 0, 0, 0, 0, 0, 0); }

// A wall line as written by a caller: its markers are shown as typed.
void ShowWallLine(Session& session, const std::string& line) {
  const size_t colon = line.find(": ");
  session.door.literalFlag = true;
  Show(session, line.substr(0, colon == std::string::npos ? 0 : colon + 1), kNameColour, 0, 0, 0, 0, 0, 0);
  session.door.literalFlag = true;
  Show(session, colon == std::string::npos ? line : line.substr(colon + 1), kTextColour, 0, 0, 0, 0, 0, 1);
}

void ShowWall(Session& session, std::string_view wallPath) {
  ClearScreens(session);
  Line(session, "The One-Liners Wall of ^" + Trim(session.door.boardName) + "^", kTitleColour, true);
  EndLines(session, 1);
  const std::vector<std::string> lines = LastLines(wallPath, kShown);
  if (lines.empty()) Line(session, "Nobody has written on the wall yet.", 7, true);
  for (const std::string& line : lines) ShowWallLine(session, Printable(line));
  EndLines(session, 1);
}

// Asks for a line; true when one was added.
bool OfferLine(Session& session, std::string_view wallPath) {
  DoorContext& door = session.door;
  Prompt(session, "Add a line to the wall (Y/N)? ");
  GetInput(session, 1, 60, 15, 0);
  if (UpperCase(door.inputLine) != "Y") return false;
  Line(session, "Your line, up to 60 characters (Enter alone adds nothing):", kPromptColour);
  Prompt(session, "> ");
  GetInput(session, static_cast<int16_t>(kMaxLength), 180, kTextColour, 0);
  // "-1" is what a lapsed time limit leaves.
  const std::string text = door.inputLine == "-1" ? std::string() : Clean(door.inputLine);
  if (text.empty()) {
    Line(session, "Nothing was added.", 12);
    return false;
  }
  AddLine(session.platform, wallPath, Trim(door.userName), text);
  const std::string name = Trim(door.userName);
  Line(session, "Thank you, ~" + name.substr(0, name.find(' ')) + "~! Your line is on the wall.",
       kNameColour);
  return true;
}

}  // namespace

int RunOneliners(const platform::Platform& platform) {
  return RunDoor(
      platform,
      [](Session& session) {
        // Lines 5 and 6 of the configuration: the wall and its bulletin.
        const std::string wallPath = Trim(ReadConfigLine(session));
        const std::string bulletinPath = Trim(ReadConfigLine(session));
        CloseConfigFile(session);
        DetectAnsi(session);
        ShowWall(session, wallPath);
        if (OfferLine(session, wallPath)) RebuildBulletin(session.platform, wallPath, bulletinPath);
        PauseForEnter(session);
        ExitDoor(session, "Y");
      },
      [](Session& session) {
        session.door.productName = "Oneliners";
        session.door.productVersion = " v1.0";
      });
}

std::vector<std::string> LastLines(std::string_view wallPath, size_t n) {
  if (!platform::FileExists(wallPath)) return {};
  platform::TextInput wall(wallPath);
  std::deque<std::string> last;
  while (!wall.AtEnd()) {
    last.push_back(wall.ReadLine());
    if (last.size() > n) last.pop_front();
  }
  return {last.begin(), last.end()};
}

void AddLine(const platform::Platform& platform, std::string_view wallPath, std::string_view who,
             std::string_view text) {
  // One write, so that callers on two nodes never mix their lines.
  std::string line(who);
  line += ": ";
  line += text;
  line += platform::kCrLf;
  platform::AppendToFile(platform, wallPath, line);
}

void RebuildBulletin(const platform::Platform& platform, std::string_view wallPath,
                     std::string_view bulletinPath) {
  if (bulletinPath.empty()) return;
  // Replaced in one step. Whoever renames last must not put back an older
  // wall: when the wall has grown since it was read, build it again.
  for (int pass = 0; pass < 100; ++pass) {
    const int64_t length = platform::FileLength(wallPath);
    std::string text;
    for (const std::string& line : LastLines(wallPath, kShown)) {
      text += line;
      text += platform::kCrLf;
    }
    platform::ReplaceFile(platform, bulletinPath, text);
    if (platform::FileLength(wallPath) == length) return;
  }
}

std::string Printable(std::string_view text) {
  std::string kept;
  for (char c : text)
    if (c >= ' ' && c != '\x7f') kept += c;
  return kept;
}

std::string Clean(std::string_view text) { return Trim(LeftText(Trim(Printable(text)), kMaxLength)); }

}  // namespace oneliners
