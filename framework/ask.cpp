/*
 * Reads one line of input key by key, from the caller or the sysop, and echoes it as it grows.
 * Each pass of Ask waits in GetKey for no longer than the time left, then sorts the key: sysop
 * cursor keys go to SysopKey, Enter finishes, Backspace removes, and plain characters are added
 * while there is room.
 */
#include "framework/ask.h"

#include <optional>
#include <string>

#include "caller/door_context.h"
#include "framework/input.h"
#include "framework/keys_in.h"
#include "framework/output.h"
#include "platform/platform.h"
#include "platform/screen.h"

namespace hatchwork {

namespace {

// The PC key a sysop's cursor key came as, for GetInput's handling of it.
std::optional<platform::KeyPress> SysopCursorKey(const platform::Key& key) {
  // A cursor key held with a modifier is not translated; Ask then drops it like any other key that
  // is not text.
  if (key.mods != 0) return std::nullopt;
  switch (key.code) {
    case platform::KeyCode::kUp: return platform::ExtendedKey(platform::scan::kUp);
    case platform::KeyCode::kDown: return platform::ExtendedKey(platform::scan::kDown);
    case platform::KeyCode::kLeft: return platform::ExtendedKey(platform::scan::kLeft);
    case platform::KeyCode::kRight: return platform::ExtendedKey(platform::scan::kRight);
    case platform::KeyCode::kHome: return platform::ExtendedKey(platform::scan::kHome);
    default: return std::nullopt;
  }
}

// Without a maxLength the limit is the room left on the row, but at least 1, so a column at or
// past the edge cannot turn into a huge size_t.
size_t LengthLimit(const Session& session, const AskOptions& options) {
  if (options.maxLength > 0) return static_cast<size_t>(options.maxLength);
  const int room = platform::ScreenModel::kColumns - session.door.outputColumn;
  return static_cast<size_t>(room > 1 ? room : 1);
}

}  // namespace

Answer Ask(Session& session, const AskOptions& options) {
  DoorContext& door = session.door;
  platform::Clock& clock = *session.platform.clock;
  const TextColour echo = ColourOf(options.echo);
  const size_t limit = LengthLimit(session, options);
  // Fixed once for the whole answer, so typing does not extend it. Zero stands for no deadline.
  const double deadline = options.timeout > 0 ? clock.Monotonic() + options.timeout : 0;
  Answer answer;
  for (;;) {
    double wait = 0;
    if (deadline > 0) {
      wait = deadline - clock.Monotonic();
      // A spent deadline must return here: a wait of 0 or less must not reach GetKey, where 0 is
      // what an answer without a limit passes.
      if (wait <= 0) {
        answer.outcome = AnswerOutcome::kTimeout;
        return answer;
      }
    }
    const KeyRead read = GetKey(session, wait);
    if (read.outcome == KeyOutcome::kTimeout) {
      answer.outcome = AnswerOutcome::kTimeout;
      return answer;
    }
    if (read.outcome == KeyOutcome::kHangUp) {
      answer.outcome = AnswerOutcome::kHangUp;
      return answer;
    }
    const platform::Key& key = read.key;
    if (read.side == KeySide::kSysop) {
      if (const std::optional<platform::KeyPress> press = SysopCursorKey(key)) {
        SysopKey(session, *press);
        continue;
      }
    }
    if (key.code == platform::KeyCode::kEnter) {
      EndLines(session, 1);
      // The outcome is still the initial kAnswered, so Enter alone is an answer with empty text.
      return answer;
    }
    if (key.code == platform::KeyCode::kBackspace) {
      // With nothing typed there is nothing to erase, which keeps Backspace from eating into the
      // prompt.
      if (!answer.text.empty()) {
        EraseEcho(session);
        answer.text.pop_back();
      }
      continue;
    }
    // Tested after Enter and Backspace, so a full line can still be corrected and ended.
    if (key.code != platform::KeyCode::kChar || key.mods != 0 || answer.text.size() >= limit) continue;
    answer.text.push_back(static_cast<char>(key.ch));
    // The caller's own text: highlight markers show as typed.
    door.literalFlag = true;
    // The mask changes only the echo; answer.text holds the real character.
    Show(session, std::string(1, options.mask != 0 ? options.mask : static_cast<char>(key.ch)), echo.fg,
         echo.bg, echo.blink ? 1 : 0);
  }
}

}  // namespace hatchwork
