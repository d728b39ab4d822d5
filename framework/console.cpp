/*
 * Gives the sysop the screen for a typed chat or a DOS shell. Both run as event handlers under
 * TakeEvents, which puts back the error location they overwrite and then runs the door's redraw.
 * Chat reads through GetInput, possibly the very call it interrupted, so the answer fields in the
 * shared DoorContext are saved before the loop and restored at the end. Both restart the key time,
 * so minutes spent in them do not count as keyboard idleness.
 */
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

std::string HoursAndMinutes(const platform::LocalTime& t) { return platform::TimeText(t).substr(0, 5); }

int MinuteOfDay(const platform::LocalTime& t) { return t.hour * 60 + t.minute; }

}  // namespace

void SysopChat(Session& session) {
  session.locations.core = 2;
  DoorContext& door = session.door;
  platform::ScreenModel& screen = *session.platform.screen;
  platform::Clock& clock = *session.platform.clock;
  door.lastKeyTime = clock.Monotonic();
  EnableChatKey(session, false);
  ClearScreens(session);
  platform::LocalTime start = clock.Now();
  Show(session, "Sysop CHAT active at " + HoursAndMinutes(start), 15, 0, 0, 0, door.outputRow,
       door.outputColumn, 1);
  // The chat's minutes count on the monotonic clock from this moment; the
  // times of day are only shown.
  start = clock.Now();
  const double startMonotonic = clock.Monotonic();
  // Seconds already gone in the starting minute: at 10:15:42 this is 36942 - 615 * 60 = 42.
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
  // Only an answer that is exactly one Esc ends the chat; an Esc among other characters does not.
  while (door.inputLine != std::string(1, kEscape)) {
    GetInput(session, 0, 0, 10, 0);
    screen.Locate(door.outputRow, door.outputColumn);
  }

  // displayOn is read now rather than saved at the start, so F10 stays disabled if the local
  // display went off during the chat.
  EnableChatKey(session, door.displayOn);
  door.lastKeyTime = clock.Monotonic();
  CheckIdle(session, door.lastKeyTime);
  EndLines(session, 2);
  const platform::LocalTime end = clock.Now();
  Show(session, "Sysop CHAT ended at " + HoursAndMinutes(end), 15, 0, 0, 0, door.outputRow, door.outputColumn,
       1);
  const int64_t minutes = MinutesSince(session, startMonotonic, startSecond);
  // The chat's minutes are taken off the adjustment: 10 before a 7-minute chat becomes 3.
  door.timeAdjust = ToInt16(static_cast<double>(door.timeAdjust) - minutes);
  DrawStatusLine(session);
  door.chatActive = false;
  door.inputLine = interruptedAnswer;
  door.noInputLineEnd = interruptedLineEnd;
}

void DosShell(Session& session) {
  session.locations.core = 6;
  DoorContext& door = session.door;
  const platform::Platform& p = session.platform;
  EndLines(session, 1);
  Show(session, "Sysop has exited to DOS ...", 12, 0, 0, 0, 0, 0, 1);
  EndLines(session, 1);
  // The window is opened to all 25 rows first, so that ClearWindow leaves no door lines around the
  // shell.
  p.screen->SetWindow(1, 25);
  p.screen->SetColor(7, 0);
  p.screen->ClearWindow();
  p.commands->RunInteractiveShell();
  p.screen->ClearWindow();
  door.lastKeyTime = p.clock->Monotonic();
  ClearScreens(session);
  EndLines(session, 2);
  Show(session, "I'm back. Thanks for waiting!", 11, 0, 0, 0, 0, 0, 1, 1);
  EndLines(session, 1);
  Show(session, "Press ENTER to continue", 11, 0, 0, 0, 0, 0, 1, 1);
}

}  // namespace hatchwork
