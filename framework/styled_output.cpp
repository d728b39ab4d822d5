// Styled output through the same screens and the same output position as
// the output engine: the caller gets one send per text, the sysop's
// window the same cells.
#include "framework/styled_output.h"
#include "framework/internal.h"

#include <algorithm>
#include <string>
#include <vector>

#include "caller/convert.h"
#include "caller/door_context.h"
#include "framework/events.h"
#include "framework/report.h"
#include "platform/platform.h"
#include "platform/screen.h"

namespace hatchwork {
namespace {

constexpr int kLastRow = 23;  // the local window's, below it the status rows
constexpr int kLastColumn = 80;
constexpr const char* kReset = "\x1b[0m";

// An event point: events run only when the events unit has armed some.
void EventPoint(Session& session) {
  if (EventArmed(session, EventKind::kHotKeys) || EventArmed(session, EventKind::kTimeWatch) ||
      EventArmed(session, EventKind::kCarrier)) {
    TakeEvents(session);
  }
}

void Cased(std::string& text, TextCase textCase) {
  if (textCase == TextCase::kUpper) text = UpperCase(text);
  if (textCase == TextCase::kLower) text = LowerCase(text);
}

// One line end on both screens, as the output engine ends a line: the
// caller's screen, which has no window, scrolls once more at the bottom.
void LineEnd(Session& session) {
  DoorContext& door = session.door;
  std::string toCaller = "\r\n";
  if (door.displayOn) session.platform.screen->NewLine();
  int row = door.outputRow + 1;
  if (row > kLastRow) {
    row = kLastRow;
    toCaller += "\r\n";
  }
  door.outputRow = HeldInt16(row);
  door.outputColumn = 1;
  if (!door.localMode) session.platform.line->Send(toCaller);
}

void ShowRuns(Session& session, std::string_view text, const Style& style) {
  DoorContext& door = session.door;
  std::vector<ColourRun> runs = ParseColourCodes(text, ColourOf(style));
  size_t length = 0;
  bool blinks = false;
  for (ColourRun& run : runs) {
    Cased(run.text, style.textCase);
    length += run.text.size();
    blinks = blinks || run.colour.blink;
  }
  // A text longer than the line starts in column 1 however it is aligned.
  const int shown = static_cast<int>(std::min<size_t>(length, kLastColumn + 1));
  if (const int column = AlignedColumn(style.align, shown, kLastColumn))
    door.outputColumn = HeldInt16(column);
  door.outputRow = std::clamp<int16_t>(door.outputRow, 1, kLastRow);
  door.outputColumn = std::clamp<int16_t>(door.outputColumn, 1, kLastColumn);

  if (!door.localMode) {
    std::string bytes;
    const bool ansi = door.ansiDetected;
    const bool colour = ansi && door.ansiEnabled;
    if (ansi) {
      bytes = "\x1b[" + std::to_string(door.outputRow) + ";" + std::to_string(door.outputColumn) + "f";
    }
    for (const ColourRun& run : runs) {
      if (colour) bytes += run.colour.Ansi().Sgr();
      bytes += run.text;
    }
    if (colour && blinks) bytes += kReset;
    if (style.beep) bytes += '\a';
    if (!bytes.empty()) session.platform.line->Send(bytes);
  }

  if (door.displayOn) {
    platform::ScreenModel& screen = *session.platform.screen;
    screen.Locate(door.outputRow, door.outputColumn);
    for (const ColourRun& run : runs) {
      screen.SetColor(run.colour.fg + (run.colour.blink ? 16 : 0), run.colour.bg);
      screen.Print(run.text);
    }
    screen.SetColor(15, 0);
  }
  door.outputColumn =
      HeldInt16(std::min<int64_t>(kLastColumn, door.outputColumn + static_cast<int64_t>(length)));
}

}  // namespace

void Show(Session& session, std::string_view text, const Style& style) {
  EventPoint(session);
  WithOutputTrap(session, [&] { ShowRuns(session, text, style); });
}

void ShowLine(Session& session, std::string_view text, const Style& style) {
  EventPoint(session);
  WithOutputTrap(session, [&] {
    if (!text.empty()) ShowRuns(session, text, style);
    LineEnd(session);
  });
}

}  // namespace hatchwork
