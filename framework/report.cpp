// The error report and the four traps that lead to it. Once a report has
// begun no event is taken; the program ends without the exit sequence.
#include "framework/report.h"
#include "framework/internal.h"

#include <string>

#include "caller/convert.h"
#include "caller/door_context.h"
#include "caller/errors.h"
#include "framework/colour.h"
#include "framework/config.h"
#include "framework/events.h"
#include "framework/font8x8.h"
#include "framework/session.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/screen.h"

namespace hatchwork {

namespace {

struct Message {
  int16_t number;
  const char* text;
};

// ErrorMessage searches this from the top, so order does not matter, but a number listed twice
// would show only its first text. Gaps are allowed: 8 has no entry and comes out as "Undefined
// error".
constexpr Message kMessages[] = {
    {1, "NEXT without FOR"},
    {2, "Syntax Error"},
    {3, "RETURN without GOSUB"},
    {4, "Out of DATA"},
    {5, "Illegal Function Call"},
    {6, "Overflow"},
    {7, "Out of Memory"},
    {9, "Subscript out of range"},
    {10, "Duplicate Definition"},
    {11, "Division by Zero"},
    {13, "Type Mismatch"},
    {14, "Out of String Space"},
    {23, "Line buffer overflow"},
    {24, "Device Timeout"},
    {26, "FOR without NEXT"},
    {29, "WHILE without WEND"},
    {30, "WEND without WHILE"},
    {50, "FIELD overflow"},
    {52, "Bad File Number"},
    {53, "File not found"},
    {54, "Bad File Mode"},
    {55, "File already OPEN"},
    {57, "Device I/O Error"},
    {58, "File Already Exists"},
    {61, "Disk Full"},
    {62, "Input Past End"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {68, "Device unavailable"},
    {70, "Permission denied"},
    {75, "Path/File access error"},
    {76, "Path not found"},
};

constexpr const char* kErrorLog = "HATCHW.ERR";

platform::ScreenModel& Screen(Session& session) { return *session.platform.screen; }

// Where the board's own files were being opened: the configuration file and
// the drop files. A failure there may mean the line is not the caller's.
bool SwitchesToLocal(int16_t location) { return location >= 10 && location <= 70 && location % 10 == 0; }

}  // namespace

// The view returned points at a string literal, so it stays valid for the life of the program.
std::string_view ErrorMessage(int16_t number) {
  for (const Message& m : kMessages)
    if (m.number == number) return m.text;
  return "Undefined error";
}

// The steps run in a fixed order: events off, local mode if the location calls for it, message,
// pause, log line, then the closing of the configuration file and the port. The location comes by
// value, so overwriting locations.output below does not change what is logged, even when
// TrapOutputError passed that very field.
void ReportError(Session& session, int16_t number, int16_t location) {
  DisarmAllEvents(session);
  session.locations.output = 9916;
  DoorContext& door = session.door;
  // Only the multiples of ten from 10 to 70 switch: 40 does, while 45, 80 and 9903 leave the mode
  // as it was. The display is turned on with it.
  if (SwitchesToLocal(location)) {
    door.localMode = true;
    door.displayOn = true;
  }

  platform::ScreenModel& screen = Screen(session);
  screen.SetColor(28, 0);
  screen.Beep();
  screen.NewLine();
  screen.Print(ErrorMessage(number));
  screen.SetColor(15, 0);
  screen.Print("  Aborting.......");
  screen.NewLine();
  PauseForLocalKey(session, 2);
  screen.Beep();

  // Read after the pause, so the log holds the time of writing, not the moment the error struck.
  platform::LocalTime now = session.platform.clock->Now();
  std::string line = "Hatchwork: ERROR # " + NumberText(int64_t{number}) + " " + " in Line" +
                     NumberText(int64_t{location}) + " " + " ON " + platform::DateText(now) + " AT " +
                     platform::TimeText(now) + std::string(platform::kCrLf);
  try {
    platform::AppendToFile(session.platform, kErrorLog, line);
  } catch (const DoorError&) {
    // The program ends all the same; the sysop at least learns why the
    // log lacks the line.
    screen.Print("HATCHW.ERR could not be written");
    screen.NewLine();
  }

  // EndProgram does not come back, so the file and the port have to be closed before it.
  CloseConfigFile(session);
  // Hand the port back as the board set it.
  if (platform::Line* serial = session.platform.line; serial != nullptr && serial->IsOpen()) serial->Close();
  EndProgram(exit_status::kError);
}

// Each character takes eight columns and eight rows, the high bit of a font byte being the
// leftmost dot. Unlit dots are skipped, so what was on the screen shows through them. Only the
// first byte of fill is used.
void DrawBanner(Session& session, std::string_view text, std::string_view fill, int row, int col,
                int16_t attribute) {
  if (text.empty()) return;
  const uint8_t dot = fill.empty() ? 219 : static_cast<uint8_t>(fill[0]);
  const uint8_t attr = static_cast<uint8_t>(attribute);
  platform::ScreenModel& screen = Screen(session);
  for (int fontRow = 0; fontRow < 8; ++fontRow) {
    for (size_t k = 0; k < text.size(); ++k) {
      unsigned char code = static_cast<unsigned char>(text[k]);
      // The font is asked for codes below 128 only; a higher one draws nothing but still takes up
      // its eight columns.
      uint8_t bits = code < 128 ? FontGlyph(code)[fontRow] : 0;
      for (int bit = 0; bit < 8; ++bit) {
        if ((bits & (0x80 >> bit)) == 0) continue;
        // Worked in 64 bits so that a long text cannot overflow. For "ERROR!" at column 15 the
        // last dot is 15 + 8 * 5 + 7 = 62, inside the row; dots past the last column are dropped.
        int64_t c = col + 8 * static_cast<int64_t>(k) + bit;
        if (c > platform::ScreenModel::kColumns) break;
        screen.PutCell(row + fontRow, static_cast<int>(c), dot, attr);
      }
    }
  }
}

// Alone among the traps it clears the window and shows a banner before the report. Events go off
// first, and the location is copied before anything is drawn, so later steps cannot alter it.
void TrapFrameworkError(Session& session, const DoorError& e) {
  DisarmAllEvents(session);
  const int16_t location = session.locations.core;
  platform::ScreenModel& screen = Screen(session);
  screen.SetColor(7, 0);
  screen.ClearWindow();
  DrawBanner(session, "ERROR!", "", 8, 15, TextAttribute(12, 0));
  PauseForLocalKey(session, 5);
  ReportError(session, e.number(), location);
}

void TrapOutputError(Session& session, const DoorError& e) {
  ReportError(session, e.number(), session.locations.output);
}

void TrapReaderError(Session& session, const DoorError& e) {
  ReportError(session, e.number(), session.locations.readers);
}

void TrapDoorError(Session& session, const DoorError& e) {
  ReportError(session, e.number(), session.locations.door);
}

}  // namespace hatchwork
