// What the start of a call learns of the caller's terminal, and what the
// door and the sysop ask the probe for. Kept apart from the drop-file
// fields: it is the probe's, not the board's.
#pragma once

#include <cstdint>

#include "platform/charset.h"

namespace hatchwork {

// HATCHWORK_CHARSET: CP437 as it is, UTF-8 from the start, or UTF-8 when
// the probe finds a terminal that decodes it.
enum class CharsetChoice : uint8_t { kCp437, kUtf8, kAuto };

struct CallerTerminal {
  // Asked for before DetectAnsi runs.
  bool askSize = false;     // a size probe once ANSI is found
  bool endOnReply = false;  // the ANSI probe ends with a complete reply, not after its fixed wait
  CharsetChoice charsetChoice = CharsetChoice::kCp437;

  // Learnt.
  platform::Charset charset = platform::Charset::kCp437;  // what the line speaks now
  int16_t rows = 0, columns = 0;                          // 0: not asked, or no answer
};

}  // namespace hatchwork
