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

platform::ScreenModel& Screen() { return *platform::Current().screen; }

// The print, page and alarm toggles show the help line, which carries
// their state.
void ShowHelpLine() {
  Door().helpShown = false;
  ToggleHelpLine(CurrentSession());
}

void ToggleSysopFlag(const char* flag) {
  DoorContext& door = Door();
  if (!KeepsSysopNextFlag(door)) return;  // only the PCBoard family carries it
  door.sysopNextFlag = door.sysopNextFlag == flag ? " " : flag;
  if (door.displayOn) DrawStatusLine(CurrentSession());
}

}  // namespace

void TogglePrinter() {
  Locations().core = 7;
  Door().printerOn = !Door().printerOn;
  ShowHelpLine();
}

void TogglePageBell() {
  Locations().core = 8;
  Door().pageBell = !Door().pageBell;
  ShowHelpLine();
}

void ToggleCallerAlarm() {
  Locations().core = 9;
  Door().callerAlarm = !Door().callerAlarm;
  ShowHelpLine();
}

void ThrowCallerOut() { ExitDoor(CurrentSession(), "Y"); }

void ToggleDisplay() {
  Locations().core = 1;
  DoorContext& door = Door();
  platform::ScreenModel& screen = Screen();
  if (!door.displayOn) {
    EnableChatKey(true);
    door.displayOn = true;
    screen.SetWindow(1, 25);
    RedrawConsoleFrame(CurrentSession());
  } else {
    door.displayOn = false;
    EnableChatKey(false);
    screen.SetWindow(1, 25);
    screen.SetColor(7, 0);
    screen.Locate(1, 1);
    screen.SetCursorVisible(false);
    screen.ClearWindow();
  }
}

void ToggleSysopExit() { ToggleSysopFlag("X"); }
void ToggleSysopNext() { ToggleSysopFlag("N"); }

void TimeWatch() {
  Locations().core = 5;
  DoorContext& door = Door();
  DrawStatusLine(CurrentSession());
  if (door.minutesLeft < 2) {
    EndLines(CurrentSession(), 1);
    Show(CurrentSession(), "Sorry, but your time has expired!", 12, 0, 0, 1, 0, 0, 1, 1);
    ExitDoor(CurrentSession(), "Y");
  }
  Screen().Locate(door.outputRow, door.outputColumn);
}

}  // namespace hatchwork
