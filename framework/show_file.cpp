// Files with colour codes: the caller's bytes are made once (pipe codes
// into SGR), cut into pages, and every byte the caller gets goes through
// the sysop's ANSI interpreter too, so both screens hold the same cells.
#include "framework/show_file.h"
#include "framework/internal.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "caller/convert.h"
#include "caller/door_context.h"
#include "framework/events.h"
#include "framework/file_pages.h"
#include "framework/keys_in.h"
#include "framework/report.h"
#include "framework/style.h"
#include "framework/styled_output.h"
#include "platform/ansi.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/screen.h"

namespace hatchwork {
namespace {

constexpr int kDefaultRows = 24;
constexpr int kDefaultColumns = 80;
constexpr int kLastRow = 23;  // the local window's
constexpr std::string_view kMorePrompt = "|11-- More -- |07Enter for the next page, S to stop";

void EventPoint(Session& session) {
  if (EventArmed(session, EventKind::kHotKeys) || EventArmed(session, EventKind::kTimeWatch) ||
      EventArmed(session, EventKind::kCarrier)) {
    TakeEvents(session);
  }
}

// Draws nothing: follows the cursor when the local display is off.
class NoSurface : public platform::AnsiSurface {
 public:
  void Put(int, int, uint8_t, uint8_t) override {}
  void Blank(int, int, int, uint8_t) override {}
  void ScrollUp(int, int, int, uint8_t) override {}
  void ScrollDown(int, int, int, uint8_t) override {}
};

// The text with its colour codes as SGR sequences, the file's own
// sequences kept.
std::string AnsiForm(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 8);
  std::optional<TextColour> now;
  for (const ColourRun& run : ParseColourCodes(text, TextColour{})) {
    if (now && *now != run.colour) bytes += run.colour.Ansi().Sgr();
    if (!now && run.colour != TextColour{}) bytes += run.colour.Ansi().Sgr();
    now = run.colour;
    bytes += run.text;
  }
  return bytes;
}

// The text alone, for a caller without ANSI: no codes, no sequences.
std::string PlainForm(std::string_view text) {
  std::string bytes;
  platform::AnsiInterpreter reader;
  NoSurface none;
  for (const ColourRun& run : ParseColourCodes(text, TextColour{})) {
    for (const char c : run.text) {
      const bool before = reader.InSequence();
      reader.Feed(std::string_view(&c, 1), none);
      if (!before && !reader.InSequence() && c != '\x1b') bytes += c;
    }
  }
  return bytes;
}

// Where the bytes go: the caller's line and the sysop's window, or an
// interpreter that only keeps the cursor when nobody watches locally.
class BothScreens {
 public:
  explicit BothScreens(Session& session) : session_(session), local_(*session.platform.screen) {
    tracker_.SetRegion(1, kLastRow);
  }

  void Write(std::string_view bytes) {
    if (bytes.empty()) return;
    const DoorContext& door = session_.door;
    if (!door.localMode) session_.platform.line->Send(bytes);
    if (door.displayOn) {
      local_.Write(bytes);
    } else {
      tracker_.Feed(bytes, none_);
    }
  }
  void StartAt(int row) {
    if (session_.door.displayOn) {
      session_.platform.screen->Locate(row, 1);
    } else {
      tracker_.MoveTo(row, 1);
    }
  }
  int Row() const { return session_.door.displayOn ? local_.Interpreter().Row() : tracker_.Row(); }
  int Column() const { return session_.door.displayOn ? local_.Interpreter().Column() : tracker_.Column(); }

 private:
  Session& session_;
  platform::AnsiScreen local_;
  platform::AnsiInterpreter tracker_;
  NoSurface none_;
};

std::string Colours(const platform::AnsiColours& colours, bool ansi) { return ansi ? colours.Sgr() : ""; }

// The caller's answer at the prompt: S, Q, N or Esc stop the file, every
// other key goes on; a hang-up (with the carrier event off) stops too.
bool StopsTheFile(Session& session) {
  const KeyRead read = GetKey(session);
  if (!read.IsKey()) return true;
  if (read.Is(platform::KeyCode::kEscape)) return true;
  if (read.key.code != platform::KeyCode::kChar) return false;
  const char c = static_cast<char>(read.key.ch & ~0x20);
  return c == 'S' || c == 'Q' || c == 'N';
}

}  // namespace

bool ShowFile(Session& session, std::string_view path) {
  const std::string file = platform::ReadWholeFile(path);
  DoorContext& door = session.door;
  if (door.outputColumn > 1) ShowLine(session);
  EventPoint(session);

  const bool ansi = door.ansiDetected;
  const std::string bytes = ansi ? AnsiForm(ShownPart(file)) : PlainForm(ShownPart(file));
  const int rows = door.terminal.rows > 1 ? door.terminal.rows : kDefaultRows;
  const int columns = door.terminal.columns > 0 ? door.terminal.columns : kDefaultColumns;
  const int firstRow = std::clamp<int>(door.outputRow, 1, std::min(kLastRow, rows - 1));
  const std::vector<FilePage> pages = SplitPages(bytes, rows, columns, firstRow);

  bool whole = true;
  BothScreens screens(session);
  WithOutputTrap(session, [&] {
    screens.StartAt(firstRow);
    if (ansi) screens.Write("\x1b[" + std::to_string(firstRow) + ";1f" + platform::AnsiColours{}.Sgr());
  });
  for (size_t i = 0; i < pages.size(); ++i) {
    const FilePage& page = pages[i];
    WithOutputTrap(session, [&] {
      if (i > 0) {
        screens.Write(ansi ? platform::AnsiColours{}.Sgr() + "\x1b[2J\x1b[H" + page.colours.Sgr()
                           : std::string("\f"));
      }
      screens.Write(std::string_view(bytes).substr(page.begin, page.end - page.begin));
    });
    if (i + 1 == pages.size()) break;

    std::string prompt = "\r";
    for (const ColourRun& run : ParseColourCodes(kMorePrompt, TextColour{})) {
      prompt += Colours(run.colour.Ansi(), ansi);
      prompt += run.text;
    }
    WithOutputTrap(session, [&] { screens.Write(prompt); });
    if (StopsTheFile(session)) {
      const size_t promptLength = StripColourCodes(kMorePrompt).size();
      WithOutputTrap(session, [&] {
        screens.Write(ansi ? "\r" + platform::AnsiColours{}.Sgr() + "\x1b[K"
                           : "\r" + std::string(promptLength, ' ') + "\r");
      });
      whole = false;
      break;
    }
  }
  door.outputRow = HeldInt16(std::clamp(screens.Row(), 1, kLastRow));
  door.outputColumn = HeldInt16(std::clamp(screens.Column(), 1, 80));
  if (door.displayOn) session.platform.screen->SetColor(15, 0);
  return whole;
}

}  // namespace hatchwork
