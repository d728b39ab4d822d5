// The output engine: every line the door shows goes to the local window and,
// on a remote call, to the caller in one send. Events are taken on entry to
// ShowText, EndLines and ClearScreens and after WaitSeconds, never inside.
#include "framework/output.h"
#include "framework/internal.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "caller/convert.h"
#include "caller/door_context.h"
#include "caller/errors.h"
#include "framework/events.h"
#include "framework/report.h"
#include "framework/session.h"
#include "framework/status.h"
#include "platform/platform.h"
#include "platform/screen.h"

namespace hatchwork {

namespace {

constexpr char kEsc = 27;
// The longest cursor placing, ESC [ row ; col f, and a beep.
constexpr size_t kCursorRoom = 16;
const std::string kReset = std::string(1, kEsc) + "[0m";
const std::string kClearAnsi = std::string(1, kEsc) + "[1;37;40m" + std::string(1, kEsc) + "[2J";

const char* const kForegroundPart[16] = {
    "[0;30;", "[0;34;", "[0;32;", "[0;36;", "[0;31;", "[0;35;", "[0;33;", "[0;37;",
    "[1;30;", "[1;34;", "[1;32;", "[1;36;", "[1;31;", "[1;35;", "[1;33;", "[1;37;",
};
const char* const kBackgroundPart[8] = {"40m", "44m", "42m", "46m", "41m", "45m", "43m", "47m"};

struct Marker {
  char ch;
  int16_t bright;
  int16_t dark;  // with "*" before the first marker
};
// Table order decides which kind wins when several occur twice.
constexpr Marker kMarkers[] = {
    {'@', 11, 3}, {'^', 12, 4}, {'|', 13, 5}, {'~', 9, 1}, {'`', 10, 2}, {'{', 14, 6}, {'}', 15, 7},
};

platform::ScreenModel& Screen(Session& session) { return *session.platform.screen; }

void SendToCaller(Session& session, std::string_view bytes) {
  if (!bytes.empty()) session.platform.line->Send(bytes);
}

void At(Session& session, int16_t location) { session.locations.output = location; }

// An event point: events run only when the events unit has armed some.
void EventPoint(Session& session) {
  if (EventArmed(session, EventKind::kHotKeys) || EventArmed(session, EventKind::kTimeWatch) ||
      EventArmed(session, EventKind::kCarrier)) {
    TakeEvents(session);
  }
}

// The colour sequence for fg on bg; puts the colours it settled on back.
std::string ColourSequence(const DoorContext& door, int16_t& fg, int16_t& bg) {
  if (fg < 0 || fg > 15) fg = 15;
  if (bg < 0 || bg > 7) bg = 0;
  // Colour off: bright white on black.
  if (!door.ansiEnabled) {
    fg = 15;
    bg = 0;
  }
  std::string sequence(1, kEsc);
  sequence += kForegroundPart[fg];
  sequence += kBackgroundPart[bg];
  return sequence;
}

void EndLinesBody(Session& session, int count) {
  At(session, 9913);
  DoorContext& door = session.door;
  std::string toCaller;
  for (int i = 0; i < count; ++i) {
    if (!door.localMode) toCaller += "\r\n";
    if (door.displayOn) Screen(session).NewLine();
    int row = door.outputRow + 1;
    if (row > 23) {
      row = 23;
      // The caller's screen has no window: scroll it a line further.
      if (!door.localMode) toCaller += "\r\n";
    }
    door.outputRow = HeldInt16(row);
    door.outputColumn = 1;
  }
  if (!door.localMode) SendToCaller(session, toCaller);
}

void ApplyCase(std::string& text, int16_t caseFlag) {
  if (caseFlag == 1) {
    text = UpperCase(text);
  } else if (caseFlag == -1) {
    text = LowerCase(text);
  }
}

// A text longer than the line gives a column below 1, held to 1 later.
void CentreOutputColumn(DoorContext& door, const std::string& text) {
  door.outputColumn = HeldInt16((80 - static_cast<int64_t>(text.size())) / 2);
}

// The first marker kind, in table order, that occurs twice, and the text
// around and between its first two occurrences. A "*" directly before the
// first marker goes, and gives the dark colour.
struct MarkedText {
  int16_t colour;
  std::string prefix, middle, suffix;
};

// Whether the text holds any marker at all, in one pass: most hold none.
bool HasMarkerCharacter(const std::string& text) {
  static constexpr char kMarkerSet[] = "@^|~`{}";  // the characters of kMarkers
  const char* p = text.c_str();
  const char* const end = p + text.size();
  while (p < end) {
    p += std::strcspn(p, kMarkerSet);
    if (p < end && *p != '\0') return true;
    ++p;  // past a NUL inside the text
  }
  return false;
}

std::optional<MarkedText> FindMarkers(const std::string& text) {
  if (!HasMarkerCharacter(text)) return std::nullopt;
  for (const Marker& m : kMarkers) {
    const size_t first = text.find(m.ch);
    if (first == std::string::npos) continue;
    const size_t second = text.find(m.ch, first + 1);
    if (second == std::string::npos) continue;
    const bool dark = first > 0 && text[first - 1] == '*';
    return MarkedText{dark ? m.dark : m.bright, text.substr(0, dark ? first - 1 : first),
                      text.substr(first + 1, second - first - 1), text.substr(second + 1)};
  }
  return std::nullopt;
}

// What the caller gets: the colour sequence and the text or, with markers,
// the text's colour around the marker colour and a reset after it. Blink
// puts "5" in place of the brightness digit and adds 16 to fg.
std::string CallerString(const DoorContext& door, const std::string& text, const std::string& sequence,
                         const std::optional<MarkedText>& marked, int16_t& fg, int16_t& bg, int16_t blink) {
  if (!marked) {
    std::string callerString;
    callerString.reserve(kCursorRoom + sequence.size() + text.size());
    callerString += sequence;
    callerString += text;
    if (blink != 0) {
      fg = HeldInt16(fg + 16);
      callerString[2] = '5';
    }
    return callerString;
  }
  std::string callerPrefix = marked->prefix.empty() ? std::string() : sequence + marked->prefix;
  std::string markerSequence = ColourSequence(door, fg, bg);
  if (blink != 0) {
    fg = HeldInt16(fg + 16);
    markerSequence[2] = '5';
  }
  return callerPrefix + markerSequence + marked->middle + kReset + sequence + marked->suffix;
}

// The bytes sent: with ANSI the cursor placed first and, when colour is on,
// the coloured string; without, the bare text. A beep ends it.
void AppendNumber(std::string& out, int64_t value) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;
  out.append(digits, end);
}

std::string CallerForm(const DoorContext& door, std::string callerString, std::string_view bare,
                       int16_t beep) {
  std::string form;
  if (door.ansiDetected) {
    std::string cursor(1, kEsc);
    cursor += '[';
    AppendNumber(cursor, door.outputRow);
    cursor += ';';
    AppendNumber(cursor, door.outputColumn);
    cursor += 'f';
    if (door.ansiEnabled) {
      // The coloured string has room kept in front for the cursor.
      form = std::move(callerString);
      form.insert(0, cursor);
    } else {
      form.reserve(cursor.size() + bare.size() + 1);
      form += cursor;
      form += bare;
    }
  } else {
    form = bare;
  }
  if (beep != 0) form += '\a';
  return form;
}

// The local window at the output position: the text in fg, or the marked
// words in fg between the rest in the text's own colour.
void PaintLocal(Session& session, const std::string& text, const std::optional<MarkedText>& marked,
                int16_t textColour, int16_t fg, int16_t bg) {
  const DoorContext& door = session.door;
  platform::ScreenModel& screen = Screen(session);
  if (!marked) {
    screen.SetColor(fg, bg);
    screen.Locate(door.outputRow, door.outputColumn);
    screen.Print(text);
    return;
  }
  screen.SetColor(textColour, bg);
  screen.Locate(door.outputRow, door.outputColumn);
  screen.Print(marked->prefix);
  screen.SetColor(fg, bg);
  screen.Print(marked->middle);
  screen.SetColor(textColour, bg);
  screen.Print(marked->suffix);
}

void ShowTextBody(Session& session, std::string& text, int16_t& fg, int16_t& bg, int16_t blink, int16_t beep,
                  int16_t row, int16_t col, int16_t newline, int16_t centre, int16_t caseFlag) {
  DoorContext& door = session.door;

  At(session, 4444);
  if (row != 0) door.outputRow = row;
  if (col != 0) door.outputColumn = col;

  At(session, 4446);
  ApplyCase(text, caseFlag);

  At(session, 4448);
  if (centre == 1) CentreOutputColumn(door, text);

  At(session, 4450);
  const std::string sequence = ColourSequence(door, fg, bg);
  const int16_t textColour = fg;

  At(session, 4454);
  std::optional<MarkedText> marked;
  if (!door.literalFlag) marked = FindMarkers(text);
  if (marked) fg = marked->colour;

  At(session, 4460);
  std::string callerString = CallerString(door, text, sequence, marked, fg, bg, blink);

  At(session, 4466);
  door.outputRow = std::clamp<int16_t>(door.outputRow, 1, 23);
  door.outputColumn = std::clamp<int16_t>(door.outputColumn, 1, 80);

  At(session, 4468);
  std::string markedBare;
  if (marked) markedBare = marked->prefix + marked->middle + marked->suffix;
  const std::string form = CallerForm(door, std::move(callerString), marked ? markedBare : text, beep);

  At(session, 4472);
  if (!door.localMode) SendToCaller(session, form);

  At(session, 4474);
  if (door.displayOn) PaintLocal(session, text, marked, textColour, fg, bg);

  At(session, 4477);
  if (newline != 0) {
    EndLinesBody(session, 1);
    At(session, 4478);
  } else {
    door.outputColumn =
        HeldInt16(std::min<int64_t>(80, door.outputColumn + static_cast<int64_t>(text.size())));
  }

  At(session, 4480);
  if (blink != 0 && door.ansiDetected && !door.localMode) SendToCaller(session, kReset);

  At(session, 4481);
  Screen(session).SetColor(15, 0);
  door.literalFlag = false;
}

void ClearScreensBody(Session& session) {
  At(session, 9902);
  DoorContext& door = session.door;
  door.outputRow = 1;
  door.outputColumn = 1;
  if (!door.localMode) SendToCaller(session, door.ansiDetected ? kClearAnsi : std::string("\f"));
  if (door.displayOn) {
    platform::ScreenModel& screen = Screen(session);
    screen.SetWindow(1, 25);
    screen.SetColor(7, 0);
    screen.ClearAll();
    RedrawConsoleFrame(session);
  } else {
    // Nothing drawn, but the writers need a computed time even when the
    // display stays off for the whole call.
    ComputeTimeValues(session);
  }
}

}  // namespace

void ShowText(Session& session, std::string& text, int16_t& fg, int16_t& bg, int16_t& blink, int16_t& beep,
              int16_t& row, int16_t& col, int16_t& newline, int16_t& centre, int16_t& caseFlag) {
  EventPoint(session);
  WithOutputTrap(session, [&] {
    ShowTextBody(session, text, fg, bg, blink, beep, row, col, newline, centre, caseFlag);
  });
}

void Show(Session& session, std::string_view text, int fg, int bg, int blink, int beep, int row, int col,
          int newline, int centre, int caseFlag) {
  std::string t(text);
  int16_t f = HeldInt16(fg), b = HeldInt16(bg), bl = HeldInt16(blink), be = HeldInt16(beep);
  int16_t r = HeldInt16(row), c = HeldInt16(col), n = HeldInt16(newline);
  int16_t ce = HeldInt16(centre), ca = HeldInt16(caseFlag);
  ShowText(session, t, f, b, bl, be, r, c, n, ce, ca);
}

void EndLines(Session& session, int16_t& count) {
  EventPoint(session);
  const int lines = count;
  WithOutputTrap(session, [&] { EndLinesBody(session, lines); });
}

void EndLines(Session& session, int count) {
  int16_t n = HeldInt16(count);
  EndLines(session, n);
}

void ClearScreens(Session& session) {
  EventPoint(session);
  WithOutputTrap(session, [&session] { ClearScreensBody(session); });
}

void WaitSeconds(Session& session, int16_t n) {
  if (n > 0) {
    platform::Platform& p = session.platform;
    // n units of 18 ticks at 18.2 ticks a second. The waiter returns early
    // only for a hang-up or a termination, which the events then handle.
    double deadline = p.clock->Monotonic() + n * 18.0 / 18.2;
    p.waiter->WaitUntil(deadline, platform::kWaitNothing);
  }
  EventPoint(session);
}

}  // namespace hatchwork
