#include "framework/prompts.h"

#include <cstdint>
#include <optional>
#include <string>

#include "caller/door_context.h"
#include "caller/errors.h"
#include "framework/events.h"
#include "framework/input.h"
#include "framework/output.h"
#include "framework/session.h"
#include "framework/terminal_probe.h"
#include "platform/platform.h"

namespace hatchwork {

namespace {

// Reads the reply to the position request: true when a "[" came. With
// endOnReply the wait ends once a whole report (a final letter after the
// "[") is in, else it is the fixed two seconds.
bool AnsiReplied(Session& session, bool endOnReply) {
  platform::Platform& p = session.platform;
  platform::Line& line = *p.line;
  // A terminal's reply is a dozen bytes: a line that keeps sending is read
  // no further than this.
  constexpr int kReplyLimit = 256;
  int taken = 0;
  if (!endOnReply) {
    WaitSeconds(session, 2);
  } else {
    const double deadline = p.clock->Monotonic() + 2 * 18.0 / 18.2;
    bool bracket = false;
    for (;;) {
      for (std::optional<uint8_t> b; taken < kReplyLimit && (b = line.TakeByte()); ++taken) {
        if (bracket && *b >= 0x40 && *b <= 0x7E) {
          line.Flush();
          return true;
        }
        bracket = bracket || *b == '[';
      }
      if (taken == kReplyLimit || line.HungUp() || p.clock->Monotonic() >= deadline) break;
      WaitForInput(session, deadline, platform::kWaitLine);
      TakeEvents(session);
    }
    if (bracket) {
      line.Flush();
      return true;
    }
  }
  // Any reply with a "[" in it is an ANSI terminal; the rest of it is not
  // looked at.
  for (std::optional<uint8_t> b; taken < kReplyLimit && (b = line.TakeByte()); ++taken) {
    if (*b == '[') {
      line.Flush();
      return true;
    }
  }
  // A burst beyond the limit is no reply and no answer either.
  if (taken == kReplyLimit) line.Flush();
  return false;
}

}  // namespace

void DetectAnsi(Session& session) {
  session.locations.core = 9903;
  DoorContext& door = session.door;
  if (door.localMode) {
    door.ansiDetected = true;
    return;
  }
  platform::Line& line = *session.platform.line;
  line.Flush();
  line.Send("\x1b[6n");
  if (!AnsiReplied(session, door.terminal.endOnReply)) return;
  door.ansiDetected = true;
  // Only a terminal that answered is asked more.
  if (door.terminal.askSize) ProbeScreenSize(session);
  if (door.terminal.charsetChoice == CharsetChoice::kAuto) ProbeCharset(session);
}

void PauseForEnter(Session& session) {
  session.locations.core = 9904;
  DoorContext& door = session.door;
  const std::string margin(27, ' ');
  EndLines(session, 1);
  const bool ansi = door.ansiDetected;
  const int16_t row = door.outputRow;
  const int16_t col = door.outputColumn;
  if (ansi) {
    Show(session, margin + "Press <}ENTER}> to Continue", 12, 0, 1, 0, 23, 1, 0);
  } else {
    Show(session, margin + "Press <ENTER> to Continue", 15, 0, 0, 0, 0, 0, 1);
  }
  door.noInputLineEnd = true;
  GetInput(session, 1, 0, 10, 0);
  if (ansi) {
    Show(session, std::string(55, ' '), 12, 0, 0, 0, 23, 1, 0);
    door.outputRow = row;
    door.outputColumn = col;
  }
}

}  // namespace hatchwork
