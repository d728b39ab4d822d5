// The sysop's rows 24 and 25, written cell by cell outside the door's
// window, and the time accounting that every writer relies on.
#include "framework/status.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "framework/context/convert.h"
#include "framework/context/door_context.h"
#include "framework/context/errors.h"
#include "framework/report.h"
#include "platform/platform.h"
#include "platform/screen.h"

namespace hatchwork {

namespace {

const uint8_t kStatusAttr = platform::AttributeOf(0, 7);   // black on white
const uint8_t kNodeAttr = platform::AttributeOf(14, 4);    // yellow on red
const uint8_t kBlinkAttr = platform::AttributeOf(16, 7);   // blinking black on white

platform::ScreenModel& Screen() { return *platform::Current().screen; }

int16_t HeldInt16(int64_t value) {
  return static_cast<int16_t>(std::clamp<int64_t>(value, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

// Writes text from (row, col), cut at the last column so that nothing of
// the rows spills; returns the column after the whole text.
int64_t PutText(int row, int64_t col, std::string_view text, uint8_t attr) {
  platform::ScreenModel& screen = Screen();
  for (unsigned char c : text) {
    if (col >= 1 && col <= platform::ScreenModel::kColumns)
      screen.PutCell(row, static_cast<int>(col), c, attr);
    ++col;
  }
  return col;
}

void BlankStatusRows() {
  for (int r = 24; r <= 25; ++r) PutText(r, 1, std::string(80, ' '), kStatusAttr);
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
int64_t PutNode(int16_t node) {
  std::string text = TrimmedNumberText(int64_t{node});
  if (node < 10) text += " ";
  return PutText(24, 1, text, kNodeAttr);
}

// The minutes count on the monotonic clock from the door's start; the
// present minute is the start's plus those, past midnight above 1440.
void ComputeTimeValuesNow() {
  DoorContext& door = Door();
  int64_t inDoor = MinutesSince(door.doorStartMonotonic, door.doorStartSecond);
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

void DrawStatusRows(const platform::LocalTime& now) {
  DoorContext& door = Door();
  platform::ScreenModel& screen = Screen();
  screen.SetWindow(1, 25);
  if (door.helpShown != 0) {
    door.helpShown = 0;
    BlankStatusRows();
  }

  int64_t pos = PutNode(door.nodeNumber);
  std::string line = "(" + door.baudRate;
  if (door.errorCorrected != 0 && door.localMode == 0) line += "E";
  line += ") " + door.userName;
  pos = PutText(24, pos, line, kStatusAttr);

  std::string product = door.productName + door.productVersion;
  int64_t spare = 79 - static_cast<int64_t>(product.size());
  int64_t start = spare >= 0 ? spare / 2 : -((-spare + 1) / 2);  // rounded down
  if (pos > start) start = pos + 2;
  PutText(24, start, product, kStatusAttr);

  PutText(24, 71, ThreePlaces(door.minutesOnline), kStatusAttr);
  if (door.pcboardMode == 1) PutText(24, 74, door.sysopNextFlag, kBlinkAttr);
  PutText(24, 75, door.logonTime, kStatusAttr);

  PutText(25, 1, door.ansiDetected == -1 ? "G" : "A", kStatusAttr);
  PutText(25, 3, "(" + door.lastCallDate + ")  ", kStatusAttr);
  // Nothing sets the number inside "Sec(...)"; it shows its start value.
  PutText(25, 15, "Sec(0)=" + TrimmedNumberText(int64_t{door.securityLevel}), kStatusAttr);
  PutText(25, 27,
          "Times On=" + TimesOnText(door.timesOn) + "  Up:Dn=" + TrimmedNumberText(int64_t{door.uploads}) +
              ":" + TrimmedNumberText(int64_t{door.downloads}),
          kStatusAttr);
  PutText(25, 60, "HOME=Help", kStatusAttr);
  PutText(25, 71, ThreePlaces(door.minutesLeft), kStatusAttr);
  PutText(25, 75, platform::TimeText(now).substr(0, 5), kStatusAttr);

  screen.SetWindow(1, 23);
  screen.Locate(door.outputRow, door.outputColumn);
  screen.SetColor(7, 0);
}


}  // namespace

int64_t MinutesSince(double monotonic, double secondOfMinute) {
  const double elapsed = platform::Current().clock->Monotonic() - monotonic;
  return static_cast<int64_t>(std::floor((secondOfMinute + std::max(elapsed, 0.0)) / 60));
}

void ComputeTimeValues() { ComputeTimeValuesNow(); }

void RedrawConsoleFrame() {
  platform::ScreenModel& screen = *platform::Current().screen;
  const uint8_t statusAttr = platform::AttributeOf(0, 7);
  for (int r = 24; r <= 25; ++r)
    for (int c = 1; c <= platform::ScreenModel::kColumns; ++c) screen.PutCell(r, c, ' ', statusAttr);
  screen.SetColor(7, 0);
  screen.SetWindow(1, 23);
  screen.Locate(1, 1);
  screen.SetCursorVisible(true);
  DrawStatusLine();
}

void DrawStatusLine() {
  WithOutputTrap([] {
    Locations().output = 22222;
    ComputeTimeValuesNow();
    // The time of day is only shown.
    if (Door().displayOn == -1) DrawStatusRows(platform::Current().clock->Now());
  });
}

void ToggleHelpLine() {
  WithOutputTrap([] {
    Locations().output = 11111;
    DoorContext& door = Door();
    platform::ScreenModel& screen = Screen();
    if (door.helpShown == 0) {
      door.helpShown = 1;
      if (door.displayOn != -1) return;
      screen.SetWindow(1, 25);
      BlankStatusRows();
      int64_t pos = PutNode(door.nodeNumber);
      std::string keys;
      if (door.pcboardMode == 1) {
        keys = "ALT-N = NEXT   ALT-X = DOS    \x18 = Time+   \x19 = Time-   \x1a = Level+   "
               "\x1b = Level-";
      } else {
        keys = " \x18 = Add Time     \x19 = Subtract Time     \x1a = Add Level     "
               "\x1b = Subtract Level ";
      }
      PutText(24, pos, keys, kStatusAttr);
      PutText(25, 1,
              "  F3=Print[ ]  F4=Page[ ]  F5=Shell  F7=Alarm[ ]  F8=Dump  F9=Display  F10=Chat",
              kStatusAttr);
      PutText(25, 12, door.printerOn == -1 ? "Y" : "N", kStatusAttr);
      PutText(25, 24, door.pageBell == -1 ? "Y" : "N", kStatusAttr);
      PutText(25, 47, door.callerAlarm == -1 ? "Y" : "N", kStatusAttr);
      screen.SetWindow(1, 23);
      screen.SetColor(7, 0);
      if (door.outputRow > 23) door.outputRow = 23;
      screen.Locate(door.outputRow, door.outputColumn);
      screen.SetCursorVisible(true);
    } else if (door.helpShown == 1) {
      door.helpShown = 0;
      if (door.displayOn != -1) return;
      BlankStatusRows();
      screen.SetWindow(1, 23);
      screen.Locate(door.outputRow, door.outputColumn);
      screen.SetCursorVisible(true);
      DrawStatusLine();
    }
  });
}

}  // namespace hatchwork
