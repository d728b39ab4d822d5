// The way back to the board: closing lines, the drop file written back in
// the format that was read, the line handed back, the end.
#include "framework/exit.h"

#include <algorithm>
#include <string>

#include "caller/convert.h"
#include "caller/door_context.h"
#include "caller/errors.h"
#include "dropfiles/dropfiles.h"
#include "framework/config.h"
#include "framework/events.h"
#include "framework/output.h"
#include "framework/report.h"
#include "framework/session.h"
#include "platform/platform.h"
#include "platform/screen.h"

namespace hatchwork {

namespace {

// Blanks that centre the measured text (cut to 78) on 80 columns, an exact
// half going to the even neighbour.
std::string Margin(const std::string& measured) {
  size_t length = std::min<size_t>(measured.size(), 78);
  return std::string(static_cast<size_t>(ToInt16((80.0 - static_cast<double>(length)) / 2.0)), ' ');
}

void ShowClosingScreens() {
  const DoorContext& door = Door();
  EndLines(2);
  Show(Margin("Thank YOU FOR USING " + door.productName) + "Thank you for using ^" + door.productName + "^",
       14, 0, 0, 0, 0, 0, 1);
  EndLines(1);
  const std::string board = Trim(door.boardName);
  Show(Margin("PLEASE WAIT WHILE " + board + " RELOADS.") + "Please wait while |" + board + "| reloads.", 11,
       0);
  Show(" ", 15, 0, 0, 0, 0, 0, 1);
  EndLines(2);
}

void WriteDropFileBack() {
  if (const DropFormat* format = FormatToWrite(Door())) return format->write(CurrentSession());
  // No reader ran: nothing to write back.
  platform::ScreenModel& screen = *platform::Current().screen;
  screen.Beep();
  screen.Print("Error writing " + Door().dropFilePath);
  screen.NewLine();
}

}  // namespace

void ExitDoor(const std::string& mode) {
  DisarmAllEvents();
  Locations().core = 9905;
  CloseConfigFile();
  if (UpperCase(mode) == "Y") ShowClosingScreens();
  try {
    WriteDropFileBack();
  } catch (const DoorError& e) {
    TrapDoorError(e);
  }
  if (platform::Line* line = platform::Current().line; line != nullptr && line->IsOpen()) line->Close();
  EndProgram(exit_status::kNormal);
}

void ExitDoor(Session& session, ClosingMode mode) {
  (void)session;  // until the exit by a mode's letter takes the session too
  ExitDoor(mode == ClosingMode::kClosingLines ? "Y" : "N");
}

}  // namespace hatchwork
