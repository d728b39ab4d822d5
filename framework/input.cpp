#include "framework/input.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "caller/convert.h"
#include "caller/door_context.h"
#include "caller/errors.h"
#include "framework/call_line.h"
#include "framework/door_settings.h"
#include "framework/events.h"
#include "framework/exit.h"
#include "framework/output.h"
#include "framework/status.h"
#include "platform/platform.h"
#include "platform/screen.h"

namespace hatchwork {

namespace {

constexpr int16_t kDefaultIdleLimit = 300;
// Waits end just past a limit, since the limits are "more than".
constexpr double kPastLimit = 0.001;

constexpr char kBackspace = 8;
constexpr char kEnter = 13;
constexpr char kEscape = 27;

// Durations are measured on the monotonic clock: a step of the clock of
// the day (NTP, the end of summer time) neither ends nor stretches a wait.
double MonotonicNow(const Session& session) { return session.platform.clock->Monotonic(); }

double SecondsSince(const Session& session, double since) { return MonotonicNow(session) - since; }

bool RemoteCall(const Session& session) { return !session.door.localMode; }

// The line re-initialisation runs for a remote call; a baud rate other than
// "LOCAL", or a line the sysop named, counts as remote as well.
bool LineToReinitialise(Session& session) { return !session.door.localMode || !LocalLogon(session); }

bool InIdleWindow(double idle) { return (idle >= 50 && idle <= 55) || (idle >= 110 && idle <= 115); }

// A fixed pause that input does not cut short.
void PauseFor(Session& session, double seconds) {
  platform::Clock& clock = *session.platform.clock;
  const double deadline = clock.Monotonic() + seconds;
  while (clock.Monotonic() < deadline) WaitForInput(session, deadline, platform::kWaitNothing);
}

void ReinitialiseLine(Session& session) {
  platform::Line& line = *session.platform.line;
  DisarmEvent(session, EventKind::kCarrier);
  // The line stays raw in the pause: the board's cooked modes would give
  // the caller echo, line editing and signals.
  line.CloseToReopen();
  PauseFor(session, 2);
  line.Open(CallLineSettings(session));
  if (line.HungUp()) CarrierLost(session);
  ArmEvent(session, EventKind::kCarrier);
  session.door.localMode = false;
}

// A whole number of minutes shows one 0 after the point ("5.0"); other
// hundredths take two digits, so 61 seconds is 1.01 minutes, not 1.1.
std::string HundredthsText(int32_t hundredths) {
  const std::string digits = TrimmedNumberText(int64_t{hundredths});
  return hundredths > 0 && hundredths < 10 ? "0" + digits : digits;
}

bool IsText(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 31 && u <= 127;
}

void Echo(Session& session, const std::string& text, int16_t fg, int16_t bg) {
  session.door.literalFlag = true;
  Show(session, text, fg, bg);
}

// Enter and the maximum length end the line unless the caller asked for
// one answer without a line end.
void EndInputLine(Session& session) {
  DoorContext& door = session.door;
  if (door.noInputLineEnd) {
    door.noInputLineEnd = false;
    return;
  }
  EndLines(session, 1);
}

// Moves the last word of a line that reached column 80 to the next line.
void WrapWord(Session& session, int16_t fg, int16_t bg) {
  DoorContext& door = session.door;
  const size_t blank = door.inputLine.rfind(' ');
  const std::string word = door.inputLine.substr(blank + 1);
  door.outputColumn = static_cast<int16_t>(door.outputColumn - static_cast<int>(word.size()));
  Echo(session, std::string(word.size(), ' '), fg, bg);
  EndLines(session, 1);
  Echo(session, word, fg, bg);
}

}  // namespace

void EraseEcho(Session& session) {
  DoorContext& door = session.door;
  if (door.displayOn) {
    LocalBackspace(session, door.outputRow, door.outputColumn);
  } else if (door.outputColumn > 1) {
    // No local screen to ask: step the output position back by itself, so
    // the caller's next character lands on the erased cell.
    --door.outputColumn;
  } else if (door.outputRow > 1) {
    --door.outputRow;
    door.outputColumn = platform::ScreenModel::kColumns;
  }
  if (!door.localMode) session.platform.line->Send("\b \b");
  session.platform.screen->Locate(door.outputRow, door.outputColumn);
}

bool SysopKey(Session& session, const platform::KeyPress& key) {
  DoorContext& door = session.door;
  const std::string& code = key.code;
  if (code == std::string(1, kEscape)) {
    if (!door.chatActive) return false;
    door.inputLine = std::string(1, kEscape);
    return true;
  }
  if (code.size() != 2 || code[0] != '\0') return false;
  switch (static_cast<uint8_t>(code[1])) {
    case platform::scan::kUp:
      door.timeAdjust = ToInt16(door.timeAdjust - 5.0);
      DrawStatusLine(session);
      break;
    case platform::scan::kDown:
      door.timeAdjust = ToInt16(door.timeAdjust + 5.0);
      DrawStatusLine(session);
      break;
    case platform::scan::kLeft:
      door.securityLevel = ToInt32(door.securityLevel - 1.0);
      DrawStatusLine(session);
      break;
    case platform::scan::kRight:
      door.securityLevel = ToInt32(door.securityLevel + 1.0);
      DrawStatusLine(session);
      break;
    case platform::scan::kHome: ToggleHelpLine(session); break;
    default: RunSysopKeyHandler(session, key); break;
  }
  return false;
}

namespace {

// The monotonic time of the first thing a quiet pass must wake for: the
// time limit, the idle limit, the next idle window, the time watch.
double QuietPassDeadline(Session& session, double callStart, float timeLimit) {
  const DoorContext& door = session.door;
  const double now = MonotonicNow(session);
  double deadline = std::numeric_limits<double>::infinity();
  auto wakeIn = [&](double seconds) {
    if (seconds > 0) deadline = std::min(deadline, now + seconds);
  };
  if (timeLimit != 0) wakeIn(std::fabs(timeLimit) - SecondsSince(session, callStart) + kPastLimit);
  const double idle = SecondsSince(session, door.lastKeyTime);
  wakeIn(IdleLimit(session) - idle + kPastLimit);
  if (LineToReinitialise(session)) {
    // Inside a window the next pass re-initialises the line again at once.
    if (InIdleWindow(idle)) return now;
    if (idle < 50) {
      wakeIn(50 - idle + kPastLimit);
    } else if (idle > 55 && idle < 110) {
      wakeIn(110 - idle + kPastLimit);
    }
  }
  const double watch = NextTimeWatchDeadline(session);
  if (watch > 0) wakeIn(watch - now);
  return deadline;
}

}  // namespace

double IdleWakeDeadline(Session& session) { return QuietPassDeadline(session, 0, 0); }

void GetInput(Session& session, int16_t maxLength, float timeLimit, int16_t echoForeground,
              int16_t echoBackground) {
  session.locations.core = 9906;
  DoorContext& door = session.door;
  const platform::Platform& p = session.platform;
  door.inputLine.clear();
  const double callStart = MonotonicNow(session);
  door.lastKeyTime = callStart;

  for (;;) {
    TakeEvents(session);
    if (RemoteCall(session) && p.line->HungUp()) CarrierLost(session);
    CheckIdle(session, door.lastKeyTime);

    char byte = 0;
    if (RemoteCall(session)) {
      if (const std::optional<uint8_t> b = p.line->TakeByte()) byte = static_cast<char>(*b);
    }
    const std::optional<platform::KeyPress> key = ReadLocalKey(session);
    const std::string code = key ? key->code : std::string();
    auto either = [&](char c) { return byte == c || code == std::string(1, c); };

    if (either(kBackspace)) {
      if (!door.inputLine.empty()) {
        EraseEcho(session);
        door.inputLine.pop_back();
      }
    } else if (either(kEnter)) {
      EndInputLine(session);
      return;
    } else {
      // A local key wins over the caller's byte; control characters and
      // extended keys are no text.
      std::optional<char> typed;
      if (key) {
        if (code.size() == 1 && IsText(code[0])) typed = code[0];
      } else if (IsText(byte)) {
        typed = byte;
      }
      if (typed) {
        door.lastKeyTime = MonotonicNow(session);
        door.inputLine.push_back(*typed);
        Echo(session, std::string(1, *typed), echoForeground, echoBackground);
        if (door.outputColumn >= platform::ScreenModel::kColumns &&
            door.inputLine.find(' ') != std::string::npos) {
          WrapWord(session, echoForeground, echoBackground);
          return;
        }
        if (maxLength > 0 && door.inputLine.size() >= static_cast<size_t>(maxLength)) {
          EndInputLine(session);
          return;
        }
      }
    }

    if (key) {
      door.lastKeyTime = MonotonicNow(session);
      if (SysopKey(session, *key)) return;
    }

    if (timeLimit != 0 && SecondsSince(session, callStart) > std::fabs(timeLimit)) {
      door.inputLine = "-1";
      return;
    }

    // Nothing came: sleep until input or the first deadline of the pass.
    if (!key && byte == 0) {
      unsigned what = platform::kWaitKeyboard;
      if (RemoteCall(session)) what |= platform::kWaitLine;
      WaitForInput(session, QuietPassDeadline(session, callStart, timeLimit), what);
    }
  }
}

void CheckIdle(Session& session, double& lastKeyTime) {
  session.locations.core = 9908;
  DoorContext& door = session.door;
  const double idle = SecondsSince(session, lastKeyTime);
  if (door.idleLimitSeconds < 60) door.idleLimitSeconds = kDefaultIdleLimit;
  const int32_t limit = IdleLimit(session);
  if (idle > limit) {
    EndLines(session, 2);
    const std::string text = "Keyboard timeout after" + NumberText(int64_t{limit / 60}) + "." +
                             HundredthsText(limit % 60 * 100 / 60) + " minutes . . .";
    Show(session, text, 12, 0, 0, 1, 0, 0, 1, 1);
    WaitSeconds(session, 3);
    ExitDoor(session, "Y");
  }
  if (InIdleWindow(idle) && LineToReinitialise(session)) ReinitialiseLine(session);
}

void CarrierLost(Session& session) {
  session.locations.core = 9901;
  // The caller is gone: nothing more may interrupt the way out.
  DisarmAllEvents(session);
  DoorContext& door = session.door;
  if (door.displayOn) {
    ClearScreens(session);
    platform::ScreenModel& screen = *session.platform.screen;
    screen.Locate(10, 20);
    screen.SetColor(12, 0);
    screen.Print("Carrier lost ...");
    screen.SetColor(11, 0);
    screen.Print(" Loading " + door.boardName);
    screen.NewLine();
  }
  ExitDoor(session, "N");
}

void LocalBackspace(Session& session, int16_t& row, int16_t& col) {
  platform::ScreenModel& screen = *session.platform.screen;
  int r = screen.CursorRow() - 1;
  int c = screen.CursorColumn() - 1;
  const int width = platform::ScreenModel::kColumns;
  if (c > 0) {
    --c;
  } else if (r > 0) {
    --r;
    c = width - 1;
  }
  screen.Locate(r + 1, c + 1);
  screen.Print(" ");
  row = static_cast<int16_t>(r + 1);
  col = static_cast<int16_t>(c + 1);
}

}  // namespace hatchwork
