// The sysop's rows 24 and 25, written cell by cell outside the door's
// window, and the time accounting that every writer relies on.
#include "framework/status.h"
#include "framework/internal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "caller/convert.h"
#include "caller/door_context.h"
#include "caller/errors.h"
#include "dropfiles/dropfiles.h"
#include "framework/report.h"
#include "framework/session.h"
#include "framework/session_parts.h"
#include "platform/platform.h"
#include "platform/screen.h"

namespace hatchwork {

namespace {

const uint8_t kStatusAttr = platform::AttributeOf(0, 7);  // black on white
const uint8_t kNodeAttr = platform::AttributeOf(14, 4);   // yellow on red
const uint8_t kBlinkAttr = platform::AttributeOf(16, 7);  // blinking black on white

// The two rows and where their fields start.
constexpr int kTopRow = 24;
constexpr int kBottomRow = 25;
namespace top {
constexpr int kNode = 1;
constexpr int kOnline = 71;     // minutes online
constexpr int kSysopNext = 74;  // the PCBoard sysop-next flag
constexpr int kLogon = 75;      // logon time
}  // namespace top
namespace bottom {
constexpr int kGraphics = 1;
constexpr int kLastCall = 3;
constexpr int kSecurity = 15;
constexpr int kTimesOn = 27;
constexpr int kHelpKey = 60;
constexpr int kLeft = 71;  // minutes left
constexpr int kClock = 75;
}  // namespace bottom
// The help line's toggle states, inside its "[ ]".
namespace help {
constexpr int kPrinter = 12;
constexpr int kPageBell = 24;
constexpr int kCallerAlarm = 47;
}  // namespace help

platform::ScreenModel& Screen(Session& session) { return *session.platform.screen; }

// Writes text from (row, col), cut at the last column so that nothing of
// the rows spills; returns the column after the whole text.
int64_t PutText(platform::ScreenModel& screen, int row, int64_t col, std::string_view text, uint8_t attr) {
  for (unsigned char c : text) {
    if (col >= 1 && col <= platform::ScreenModel::kColumns)
      screen.PutCell(row, static_cast<int>(col), c, attr);
    ++col;
  }
  return col;
}

void BlankStatusRows(platform::ScreenModel& screen) {
  for (int r = kTopRow; r <= kBottomRow; ++r) screen.FillRow(r, ' ', kStatusAttr);
}

// A number in 3 places; one that does not fit is shown whole after "%".
std::string ThreePlaces(int64_t value) {
  std::string digits = TrimmedNumberText(value);
  if (digits.size() > 3) return "%" + digits;
  return std::string(3 - digits.size(), ' ') + digits;
}

std::string TimesOnText(int64_t value) {
  std::string digits = TrimmedNumberText(value);
  if (value >= 1000) return digits.substr(0, digits.size() - 3) + "," + digits.substr(digits.size() - 3);
  if (value >= 10) return digits;
  return NumberText(value) + " ";
}

// Node number in yellow on red, with a blank after one digit.
int64_t PutNode(platform::ScreenModel& screen, int16_t node) {
  std::string text = TrimmedNumberText(int64_t{node});
  if (node < 10) text += " ";
  return PutText(screen, kTopRow, top::kNode, text, kNodeAttr);
}

// The minutes count on the monotonic clock from the door's start; the
// present minute is the start's plus those, past midnight above 1440.
void ComputeTimeValuesNow(Session& session) {
  DoorContext& door = session.door;
  int64_t inDoor = MinutesSince(session, door.doorStartMonotonic, door.doorStartSecond);
  int64_t current = door.doorStartMinute + inDoor;
  int64_t online = current - door.logonMinute;
  if (online < 0) online += 1440;
  int64_t left = static_cast<int64_t>(door.timeLeftAtStart) - door.timeAdjust - inDoor;
  if (left < 1) left = 0;
  door.currentMinute = HeldInt16(current);
  door.minutesInDoor = HeldInt16(inDoor);
  door.minutesOnline = HeldInt16(online);
  door.minutesLeft = HeldInt16(left);
}

// Everything the status rows show. Each new screen draws them afresh on
// blank rows, mostly from the same values: those rows are kept and put
// back whole while nothing shown has changed.
bool SameAsShown(const StatusShown& shown, const DoorContext& door, const platform::LocalTime& now) {
  return shown.nodeNumber == door.nodeNumber && shown.errorCorrected == door.errorCorrected &&
         shown.localMode == door.localMode && shown.minutesOnline == door.minutesOnline &&
         shown.sysopNextFlagShown == KeepsSysopNextFlag(door) && shown.ansiDetected == door.ansiDetected &&
         shown.timesOn == door.timesOn && shown.uploads == door.uploads &&
         shown.downloads == door.downloads && shown.minutesLeft == door.minutesLeft &&
         shown.securityLevel == door.securityLevel && shown.hour == now.hour && shown.minute == now.minute &&
         shown.baudRate == door.baudRate && shown.userName == door.userName &&
         shown.productName == door.productName && shown.productVersion == door.productVersion &&
         shown.sysopNextFlag == door.sysopNextFlag && shown.logonTime == door.logonTime &&
         shown.lastCallDate == door.lastCallDate;
}

StatusShown ShownNow(const DoorContext& door, const platform::LocalTime& now) {
  return StatusShown{door.nodeNumber,    door.errorCorrected, door.localMode,
                     door.minutesOnline, door.ansiDetected,   KeepsSysopNextFlag(door),
                     door.timesOn,       door.uploads,        door.downloads,
                     door.minutesLeft,   door.securityLevel,  now.hour,
                     now.minute,         door.baudRate,       door.userName,
                     door.productName,   door.productVersion, door.sysopNextFlag,
                     door.logonTime,     door.lastCallDate};
}

void DrawStatusFields(Session& session, const platform::LocalTime& now);

// The rows drawn on blank status rows: from the last such drawing when it
// showed the same values.
void DrawFreshStatusRows(Session& session, const platform::LocalTime& now) {
  DoorContext& door = session.door;
  platform::ScreenModel& screen = Screen(session);
  FreshRows& last = session.parts->statusRows;
  if (last.valid && SameAsShown(last.shown, door, now)) {
    screen.SetWindow(1, 25);
    door.helpShown = false;
    screen.SetRow(kTopRow, last.top);
    screen.SetRow(kBottomRow, last.bottom);
  } else {
    last.valid = false;
    DrawStatusFields(session, now);
    last.shown = ShownNow(door, now);
    last.top = screen.GetRow(kTopRow);
    last.bottom = screen.GetRow(kBottomRow);
    last.valid = true;
  }
  screen.SetWindow(1, 23);
  screen.Locate(door.outputRow, door.outputColumn);
  screen.SetColor(7, 0);
}

void DrawStatusRows(Session& session, const platform::LocalTime& now) {
  DrawStatusFields(session, now);
  DoorContext& door = session.door;
  platform::ScreenModel& screen = Screen(session);
  screen.SetWindow(1, 23);
  screen.Locate(door.outputRow, door.outputColumn);
  screen.SetColor(7, 0);
}

void DrawStatusFields(Session& session, const platform::LocalTime& now) {
  DoorContext& door = session.door;
  platform::ScreenModel& screen = Screen(session);
  screen.SetWindow(1, 25);
  if (door.helpShown) {
    door.helpShown = false;
    BlankStatusRows(screen);
  }

  int64_t pos = PutNode(screen, door.nodeNumber);
  std::string line = "(" + door.baudRate;
  if (door.errorCorrected && !door.localMode) line += "E";
  line += ") " + door.userName;
  pos = PutText(screen, kTopRow, pos, line, kStatusAttr);

  std::string product = door.productName + door.productVersion;
  int64_t spare = 79 - static_cast<int64_t>(product.size());
  int64_t start = spare >= 0 ? spare / 2 : -((-spare + 1) / 2);  // rounded down
  if (pos > start) start = pos + 2;
  PutText(screen, kTopRow, start, product, kStatusAttr);

  PutText(screen, kTopRow, top::kOnline, ThreePlaces(door.minutesOnline), kStatusAttr);
  if (KeepsSysopNextFlag(door)) PutText(screen, kTopRow, top::kSysopNext, door.sysopNextFlag, kBlinkAttr);
  PutText(screen, kTopRow, top::kLogon, door.logonTime, kStatusAttr);

  PutText(screen, kBottomRow, bottom::kGraphics, door.ansiDetected ? "G" : "A", kStatusAttr);
  PutText(screen, kBottomRow, bottom::kLastCall, "(" + door.lastCallDate + ")  ", kStatusAttr);
  // Nothing sets the number inside "Sec(...)"; it shows its start value.
  PutText(screen, kBottomRow, bottom::kSecurity, "Sec(0)=" + TrimmedNumberText(int64_t{door.securityLevel}),
          kStatusAttr);
  PutText(screen, kBottomRow, bottom::kTimesOn,
          "Times On=" + TimesOnText(door.timesOn) + "  Up:Dn=" + TrimmedNumberText(int64_t{door.uploads}) +
              ":" + TrimmedNumberText(int64_t{door.downloads}),
          kStatusAttr);
  PutText(screen, kBottomRow, bottom::kHelpKey, "HOME=Help", kStatusAttr);
  PutText(screen, kBottomRow, bottom::kLeft, ThreePlaces(door.minutesLeft), kStatusAttr);
  PutText(screen, kBottomRow, bottom::kClock, platform::TimeText(now).substr(0, 5), kStatusAttr);
}

}  // namespace

int64_t MinutesSince(Session& session, double monotonic, double secondOfMinute) {
  const double elapsed = session.platform.clock->Monotonic() - monotonic;
  return static_cast<int64_t>(std::floor((secondOfMinute + std::max(elapsed, 0.0)) / 60));
}

void ComputeTimeValues(Session& session) { ComputeTimeValuesNow(session); }

namespace {

void DrawStatus(Session& session, bool onBlankRows) {
  WithOutputTrap(session, [&session, onBlankRows] {
    session.locations.output = 22222;
    ComputeTimeValuesNow(session);
    if (!session.door.displayOn) return;
    // The time of day is only shown.
    const platform::LocalTime now = session.platform.clock->Now();
    if (onBlankRows) {
      DrawFreshStatusRows(session, now);
    } else {
      DrawStatusRows(session, now);
    }
  });
}

}  // namespace

void RedrawConsoleFrame(Session& session) {
  platform::ScreenModel& screen = Screen(session);
  BlankStatusRows(screen);
  screen.SetColor(7, 0);
  screen.SetWindow(1, 23);
  screen.Locate(1, 1);
  screen.SetCursorVisible(true);
  DrawStatus(session, true);
}

void DrawStatusLine(Session& session) { DrawStatus(session, false); }

void ToggleHelpLine(Session& session) {
  WithOutputTrap(session, [&session] {
    session.locations.output = 11111;
    DoorContext& door = session.door;
    platform::ScreenModel& screen = Screen(session);
    if (!door.helpShown) {
      door.helpShown = true;
      if (!door.displayOn) return;
      screen.SetWindow(1, 25);
      BlankStatusRows(screen);
      int64_t pos = PutNode(screen, door.nodeNumber);
      std::string keys;
      if (KeepsSysopNextFlag(door)) {
        keys =
            "ALT-N = NEXT   ALT-X = DOS    \x18 = Time+   \x19 = Time-   \x1a = Level+   "
            "\x1b = Level-";
      } else {
        keys =
            " \x18 = Add Time     \x19 = Subtract Time     \x1a = Add Level     "
            "\x1b = Subtract Level ";
      }
      PutText(screen, kTopRow, pos, keys, kStatusAttr);
      PutText(screen, kBottomRow, 1,
              "  F3=Print[ ]  F4=Page[ ]  F5=Shell  F7=Alarm[ ]  F8=Dump  F9=Display  F10=Chat", kStatusAttr);
      PutText(screen, kBottomRow, help::kPrinter, door.printerOn ? "Y" : "N", kStatusAttr);
      PutText(screen, kBottomRow, help::kPageBell, door.pageBell ? "Y" : "N", kStatusAttr);
      PutText(screen, kBottomRow, help::kCallerAlarm, door.callerAlarm ? "Y" : "N", kStatusAttr);
      screen.SetWindow(1, 23);
      screen.SetColor(7, 0);
      if (door.outputRow > 23) door.outputRow = 23;
      screen.Locate(door.outputRow, door.outputColumn);
      screen.SetCursorVisible(true);
    } else {
      door.helpShown = false;
      if (!door.displayOn) return;
      BlankStatusRows(screen);
      screen.SetWindow(1, 23);
      screen.Locate(door.outputRow, door.outputColumn);
      screen.SetCursorVisible(true);
      DrawStatusLine(session);
    }
  });
}

}  // namespace hatchwork
