/*
 * Handlers for the sysop's console keys and the periodic time check. Each works on the call's
 * shared DoorContext: the toggles change a field there and redraw the row that shows it, while the
 * two exits leave through ExitDoor and do not come back. Most first store their own number as the
 * core location.
 */
#include "framework/hotkeys.h"

#include "caller/door_context.h"
#include "caller/errors.h"
#include "dropfiles/dropfiles.h"
#include "framework/events.h"
#include "framework/exit.h"
#include "framework/output.h"
#include "framework/session.h"
#include "framework/status.h"
#include "platform/platform.h"
#include "platform/screen.h"

namespace hatchwork {

namespace {

// The print, page and alarm toggles show the help line, which carries
// their state.
void ShowHelpLine(Session& session) {
  // Cleared first, so the toggle shows the line with its new state even when it was already up.
  session.door.helpShown = false;
  ToggleHelpLine(session);
}

void ToggleSysopFlag(Session& session, const char* flag) {
  DoorContext& door = session.door;
  if (!KeepsSysopNextFlag(door)) return;  // only the PCBoard family carries it
  // The same key twice gives a blank again, and the other key replaces the flag: "N", then Alt+X
  // gives "X", then Alt+X gives " ".
  door.sysopNextFlag = door.sysopNextFlag == flag ? " " : flag;
  if (door.displayOn) DrawStatusLine(session);
}

}  // namespace

void TogglePrinter(Session& session) {
  session.locations.core = 7;
  session.door.printerOn = !session.door.printerOn;
  ShowHelpLine(session);
}

void TogglePageBell(Session& session) {
  session.locations.core = 8;
  session.door.pageBell = !session.door.pageBell;
  ShowHelpLine(session);
}

void ToggleCallerAlarm(Session& session) {
  session.locations.core = 9;
  session.door.callerAlarm = !session.door.callerAlarm;
  ShowHelpLine(session);
}

void ThrowCallerOut(Session& session) { ExitDoor(session, "Y"); }

void ToggleDisplay(Session& session) {
  session.locations.core = 1;
  DoorContext& door = session.door;
  platform::ScreenModel& screen = *session.platform.screen;
  if (!door.displayOn) {
    EnableChatKey(session, true);
    door.displayOn = true;
    screen.SetWindow(1, 25);
    RedrawConsoleFrame(session);
  } else {
    door.displayOn = false;
    // The chat key goes off together with the display and comes back with it.
    EnableChatKey(session, false);
    screen.SetWindow(1, 25);
    screen.SetColor(7, 0);
    screen.Locate(1, 1);
    screen.SetCursorVisible(false);
    screen.ClearWindow();
  }
}

void ToggleSysopExit(Session& session) { ToggleSysopFlag(session, "X"); }
void ToggleSysopNext(Session& session) { ToggleSysopFlag(session, "N"); }

void TimeWatch(Session& session) {
  session.locations.core = 5;
  DoorContext& door = session.door;
  DrawStatusLine(session);
  if (door.minutesLeft < 2) {
    EndLines(session, 1);
    Show(session, "Sorry, but your time has expired!", 12, 0, 0, 1, 0, 0, 1, 1);
    ExitDoor(session, "Y");
  }
  // Drawing the status line may leave the local cursor elsewhere, so it goes back to the output
  // position.
  session.platform.screen->Locate(door.outputRow, door.outputColumn);
}

}  // namespace hatchwork
