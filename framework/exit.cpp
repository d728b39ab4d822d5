// The way back to the board: closing lines, the drop file written back in
// the format that was read, the line handed back, the end.
#include "framework/exit.h"
#include "framework/internal.h"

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

void ShowClosingScreens(Session& session) {
  const DoorContext& door = session.door;
  EndLines(session, 2);
  Show(session,
       Margin("Thank YOU FOR USING " + door.productName) + "Thank you for using ^" + door.productName + "^",
       14, 0, 0, 0, 0, 0, 1);
  EndLines(session, 1);
  const std::string board = Trim(door.boardName);
  Show(session,
       Margin("PLEASE WAIT WHILE " + board + " RELOADS.") + "Please wait while |" + board + "| reloads.", 11,
       0);
  Show(session, " ", 15, 0, 0, 0, 0, 0, 1);
  EndLines(session, 2);
}

void WriteDropFileBack(Session& session) {
  if (const DropFormat* format = FormatToWrite(session.door)) return format->write(session);
  // No reader ran: nothing to write back.
  platform::ScreenModel& screen = *session.platform.screen;
  screen.Beep();
  screen.Print("Error writing " + session.door.dropFilePath);
  screen.NewLine();
}

}  // namespace

void ExitDoor(Session& session, const std::string& mode) {
  DisarmAllEvents(session);
  session.locations.core = 9905;
  CloseConfigFile(session);
  if (UpperCase(mode) == "Y") ShowClosingScreens(session);
  try {
    WriteDropFileBack(session);
  } catch (const DoorError& e) {
    TrapDoorError(session, e);
  }
  if (platform::Line* line = session.platform.line; line != nullptr && line->IsOpen()) line->Close();
  EndProgram(exit_status::kNormal);
}

void ExitDoor(Session& session, ClosingMode mode) {
  ExitDoor(session, mode == ClosingMode::kClosingLines ? "Y" : "N");
}

}  // namespace hatchwork
