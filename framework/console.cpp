#include "framework/console.h"

#include <string>

#include "caller/convert.h"
#include "caller/door_context.h"
#include "caller/errors.h"
#include "framework/events.h"
#include "framework/input.h"
#include "framework/output.h"
#include "framework/session.h"
#include "framework/status.h"
#include "platform/platform.h"
#include "platform/screen.h"

namespace hatchwork {

namespace {

constexpr char kEscape = 27;

platform::LocalTime Now() { return platform::Current().clock->Now(); }

std::string HoursAndMinutes(const platform::LocalTime& t) { return platform::TimeText(t).substr(0, 5); }

int MinuteOfDay(const platform::LocalTime& t) { return t.hour * 60 + t.minute; }

}  // namespace

void SysopChat() {
  Locations().core = 2;
  DoorContext& door = Door();
  platform::ScreenModel& screen = *platform::Current().screen;
  door.lastKeyTime = platform::Current().clock->Monotonic();
  EnableChatKey(false);
  ClearScreens(CurrentSession());
  platform::LocalTime start = Now();
  Show(CurrentSession(), "Sysop CHAT active at " + HoursAndMinutes(start), 15, 0, 0, 0, door.outputRow,
       door.outputColumn, 1);
  // The chat's minutes count on the monotonic clock from this moment; the
  // times of day are only shown.
  start = Now();
  const double startMonotonic = platform::Current().clock->Monotonic();
  const double startSecond = start.secondsSinceMidnight - MinuteOfDay(start) * 60.0;
  door.chatActive = true;
  door.outputRow = 3;
  door.outputColumn = 1;
  screen.Locate(door.outputRow, door.outputColumn);

  // The chat may have interrupted a question: its answer so far and its
  // line-end choice come back afterwards, and an Esc left from an earlier
  // chat does not end this one.
  const std::string interruptedAnswer = door.inputLine;
  const bool interruptedLineEnd = door.noInputLineEnd;
  door.inputLine.clear();
  door.noInputLineEnd = false;
  while (door.inputLine != std::string(1, kEscape)) {
    GetInput(0, 0, 10, 0);
    screen.Locate(door.outputRow, door.outputColumn);
  }

  EnableChatKey(door.displayOn);
  door.lastKeyTime = platform::Current().clock->Monotonic();
  CheckIdle(door.lastKeyTime);
  EndLines(CurrentSession(), 2);
  const platform::LocalTime end = Now();
  Show(CurrentSession(), "Sysop CHAT ended at " + HoursAndMinutes(end), 15, 0, 0, 0, door.outputRow,
       door.outputColumn, 1);
  const int64_t minutes = MinutesSince(CurrentSession(), startMonotonic, startSecond);
  door.timeAdjust = ToInt16(static_cast<double>(door.timeAdjust) - minutes);
  DrawStatusLine(CurrentSession());
  door.chatActive = false;
  door.inputLine = interruptedAnswer;
  door.noInputLineEnd = interruptedLineEnd;
}

void DosShell() {
  Locations().core = 6;
  DoorContext& door = Door();
  const platform::Platform& p = platform::Current();
  EndLines(CurrentSession(), 1);
  Show(CurrentSession(), "Sysop has exited to DOS ...", 12, 0, 0, 0, 0, 0, 1);
  EndLines(CurrentSession(), 1);
  p.screen->SetWindow(1, 25);
  p.screen->SetColor(7, 0);
  p.screen->ClearWindow();
  p.commands->RunInteractiveShell();
  p.screen->ClearWindow();
  door.lastKeyTime = platform::Current().clock->Monotonic();
  ClearScreens(CurrentSession());
  EndLines(CurrentSession(), 2);
  Show(CurrentSession(), "I'm back. Thanks for waiting!", 11, 0, 0, 0, 0, 0, 1, 1);
  EndLines(CurrentSession(), 1);
  Show(CurrentSession(), "Press ENTER to continue", 11, 0, 0, 0, 0, 0, 1, 1);
}

}  // namespace hatchwork
