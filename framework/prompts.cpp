#include "framework/prompts.h"

#include <cstdint>
#include <optional>
#include <string>

#include "caller/door_context.h"
#include "caller/errors.h"
#include "framework/input.h"
#include "framework/output.h"
#include "platform/platform.h"

namespace hatchwork {

void DetectAnsi() {
  Locations().core = 9903;
  DoorContext& door = Door();
  if (door.localMode == 1) {
    door.ansiDetected = -1;
    return;
  }
  platform::Line& line = *platform::Current().line;
  line.Flush();
  line.Send("\x1b[6n");
  WaitSeconds(2);
  // Any reply with a "[" in it is an ANSI terminal; the rest of it is not
  // looked at. A terminal's reply is a dozen bytes: a line that keeps
  // sending is read no further than this.
  constexpr int kReplyLimit = 256;
  int taken = 0;
  for (std::optional<uint8_t> b; taken < kReplyLimit && (b = line.TakeByte()); ++taken) {
    if (*b == '[') {
      door.ansiDetected = -1;
      line.Flush();
      return;
    }
  }
  // A burst beyond the limit is no reply and no answer either.
  if (taken == kReplyLimit) line.Flush();
}

void PauseForEnter() {
  Locations().core = 9904;
  DoorContext& door = Door();
  const std::string margin(27, ' ');
  EndLines(1);
  const bool ansi = door.ansiDetected == -1;
  const int16_t row = door.outputRow;
  const int16_t col = door.outputColumn;
  if (ansi) {
    Show(margin + "Press <}ENTER}> to Continue", 12, 0, 1, 0, 23, 1, 0);
  } else {
    Show(margin + "Press <ENTER> to Continue", 15, 0, 0, 0, 0, 0, 1);
  }
  door.noInputLineEnd = 1;
  GetInput(1, 0, 10, 0);
  if (ansi) {
    Show(std::string(55, ' '), 12, 0, 0, 0, 23, 1, 0);
    door.outputRow = row;
    door.outputColumn = col;
  }
}

}  // namespace hatchwork
