/*
 * Learns what the caller's terminal can do, from two environment settings and from the terminal's
 * own cursor reports. ReadTerminalSettings stores the choices in the door's terminal record and
 * has to run before StartCallerCharset, which acts on the stored one. Both probes save the cursor,
 * write something that moves it, ask through AskCursorPosition where it ended up and restore it;
 * ReportReader picks the report out of the incoming bytes. Wherever UTF-8 is switched on, the line
 * and the record are set together, so that they agree.
 */
#include "framework/terminal_probe.h"

#include <string>

#include "caller/convert.h"
#include "caller/door_context.h"
#include "framework/events.h"
#include "framework/session.h"
#include "platform/platform.h"

namespace hatchwork {

namespace {

constexpr const char* kCharsetSetting = "HATCHWORK_CHARSET";
constexpr const char* kProbeSetting = "HATCHWORK_PROBE";

std::string Setting(const Session& session, const char* name) {
  return session.platform.system->GetEnv(name);
}

// An empty value means the default; a value outside the list gives nothing, which
// ReadTerminalSettings turns into its error text.
std::optional<CharsetChoice> CharsetChoiceOf(const std::string& value) {
  const std::string v = UpperCase(value);
  if (v.empty() || v == "CP437") return CharsetChoice::kCp437;
  if (v == "UTF8" || v == "UTF-8") return CharsetChoice::kUtf8;
  if (v == "AUTO") return CharsetChoice::kAuto;
  return std::nullopt;
}

// true: end on the reply; false: the fixed wait.
std::optional<bool> ProbeChoiceOf(const std::string& value) {
  const std::string v = UpperCase(value);
  if (v.empty() || v == "WAIT") return false;
  if (v == "REPLY") return true;
  return std::nullopt;
}

// A terminal's report is a dozen bytes: a line that keeps sending is read
// no further than this.
constexpr int kReplyLimit = 256;

// ESC [ row ; column R, read a byte at a time.
class ReportReader {
 public:
  // True once b completes a report.
  bool Take(uint8_t b) {
    // An ESC starts over from any state, so a broken report does not hide a whole one after it:
    // ESC [ 2 ESC [ 5 ; 7 R reads as row 5, column 7.
    if (b == 0x1B) {
      state_ = kBracket;
      return false;
    }
    switch (state_) {
      case kBracket:
        state_ = b == '[' ? kRow : kIdle;
        report_ = {};
        digits_ = false;
        return false;
      case kRow:
      case kColumn: {
        int& field = state_ == kRow ? report_.row : report_.column;
        // The bound keeps a field to five digits, at most 99999; one more digit ends in the last
        // branch and drops the report.
        if (b >= '0' && b <= '9' && field < 10000) {
          field = field * 10 + (b - '0');
          digits_ = true;
        } else if (b == ';' && state_ == kRow && digits_) {
          state_ = kColumn;
          digits_ = false;
        } else {
          // Each field needs a digit of its own, which is why digits_ is cleared at the ";": "5;R"
          // and "24R" are both refused.
          const bool done = b == 'R' && state_ == kColumn && digits_;
          state_ = kIdle;
          return done;
        }
        return false;
      }
      case kIdle: return false;
    }
    return false;
  }
  CursorReport Report() const { return report_; }

 private:
  enum State { kIdle, kBracket, kRow, kColumn } state_ = kIdle;
  CursorReport report_;
  bool digits_ = false;  // the field read has a digit
};

// U+2302 (a house, narrow in every terminal): three bytes of UTF-8, each
// a printable CP437 glyph.
constexpr const char* kProbeCharacter = "\xE2\x8C\x82";
constexpr const char* kSaveCursor = "\x1b[s";
constexpr const char* kRestoreCursor = "\x1b[u";
constexpr double kProbeSeconds = 2.0;

}  // namespace

std::string ReadTerminalSettings(Session& session) {
  CallerTerminal& t = session.door.terminal;
  const std::string charset = Setting(session, kCharsetSetting);
  const std::optional<CharsetChoice> choice = CharsetChoiceOf(charset);
  if (!choice)
    return std::string(kCharsetSetting) + "=" + charset +
           " is not a character set the door speaks: set cp437 (the default, bytes as they are), "
           "utf8 (for a board that passes the door's bytes to a UTF-8 terminal unchanged) or auto "
           "(UTF-8 when the caller's terminal decodes it)";
  const std::string probe = Setting(session, kProbeSetting);
  const std::optional<bool> onReply = ProbeChoiceOf(probe);
  if (!onReply)
    return std::string(kProbeSetting) + "=" + probe +
           " is no way to probe the terminal: set reply (the probe ends with the terminal's answer) "
           "or wait (the default, a fixed 2 seconds)";
  // Stored only once both settings hold, so an error leaves the record as it was. endOnReply can
  // only be turned on here: "wait" does not undo a true set earlier.
  t.charsetChoice = *choice;
  t.endOnReply = t.endOnReply || *onReply;
  return {};
}

std::string CharsetSettingText(const Session& session) {
  const std::string value = Setting(session, kCharsetSetting);
  const std::optional<CharsetChoice> choice = CharsetChoiceOf(value);
  std::string head = std::string("character set (") + kCharsetSetting + "): ";
  if (!choice) return head + value + " (not a value the door takes)";
  switch (*choice) {
    case CharsetChoice::kCp437:
      return head + "cp437" + (value.empty() ? " (not set)" : "") +
             ", the door's bytes as they are: for CP437 terminals and boards that translate themselves";
    case CharsetChoice::kUtf8:
      return head + "utf8, text to and from the caller in UTF-8, transfers untouched";
    case CharsetChoice::kAuto:
      return head +
             "auto, UTF-8 when the start-up's probe finds a terminal that decodes it (after ANSI), "
             "else cp437";
  }
  return head;
}

std::string ProbeSettingText(const Session& session) {
  const std::string value = Setting(session, kProbeSetting);
  const std::optional<bool> onReply = ProbeChoiceOf(value);
  const std::string head = std::string("terminal probe (") + kProbeSetting + "): ";
  if (!onReply) return head + value + " (not a value the door takes)";
  return head + (*onReply
                     ? "reply, ends with the terminal's answer (at most 2 seconds)"
                     : std::string("wait") + (value.empty() ? " (not set)" : "") + ", a fixed 2 seconds");
}

void StartCallerCharset(Session& session) {
  CallerTerminal& t = session.door.terminal;
  // kAuto is left to ProbeCharset, which switches the line only after seeing how far the
  // terminal's cursor moved.
  if (t.charsetChoice != CharsetChoice::kUtf8) return;
  session.platform.line->SetCharset(platform::Charset::kUtf8);
  t.charset = platform::Charset::kUtf8;
}

std::optional<CursorReport> AskCursorPosition(Session& session, double seconds) {
  platform::Platform& p = session.platform;
  platform::Line& line = *p.line;
  line.Send("\x1b[6n");
  const double deadline = p.clock->Monotonic() + seconds;
  ReportReader reader;
  for (int taken = 0; taken < kReplyLimit;) {
    // Bytes already there are read before the hang-up and the deadline are looked at, so a report
    // that has arrived still counts. Bytes after its "R" are left for the next reader.
    for (std::optional<uint8_t> b; taken < kReplyLimit && (b = line.TakeByte());) {
      ++taken;
      if (reader.Take(*b)) return reader.Report();
    }
    if (line.HungUp() || p.clock->Monotonic() >= deadline) break;
    WaitForInput(session, deadline, platform::kWaitLine);
    TakeEvents(session);
  }
  return std::nullopt;
}

void ProbeScreenSize(Session& session) {
  platform::Line& line = *session.platform.line;
  line.Flush();
  // A terminal holds the cursor at its last row and column when told to go beyond them, so one of
  // 24 by 80 answers 24;80.
  line.Send(std::string(kSaveCursor) + "\x1b[999;999H");
  const std::optional<CursorReport> r = AskCursorPosition(session, kProbeSeconds);
  line.Send(kRestoreCursor);
  if (!r || r->row < 1 || r->column < 1) return;
  session.door.terminal.rows = static_cast<int16_t>(r->row);
  session.door.terminal.columns = static_cast<int16_t>(r->column);
}

void ProbeCharset(Session& session) {
  platform::Line& line = *session.platform.line;
  line.Flush();
  line.Send(std::string(kSaveCursor) + "\r" + kProbeCharacter);
  const std::optional<CursorReport> r = AskCursorPosition(session, kProbeSeconds);
  // Three blanks cover the widest outcome, one glyph for each of the three bytes. The cursor goes
  // back whether or not a report came.
  line.Send(std::string("\r   ") + kRestoreCursor);
  // From column 1, a narrow character ends at 2 and a wide one at 3; three glyphs end at 4 and
  // leave the line's character set alone.
  const bool utf8 = r && (r->column == 2 || r->column == 3);
  if (!utf8) return;
  line.SetCharset(platform::Charset::kUtf8);
  session.door.terminal.charset = platform::Charset::kUtf8;
}

}  // namespace hatchwork
