// One drop-file reader on any bytes, then its writer: each either works or
// ends in its orderly way (a DOS error number or a reader's early end).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "caller/call_state.h"
#include "caller/door_context.h"
#include "dropfiles/dropfiles.h"
#include "fuzz_support.h"
#include "platform/dos_error.h"
#include "platform/memory/sim.h"
#include "platform/platform.h"

namespace hatchwork::fuzz {

// One input's call: a fresh simulated platform, made the current one, and
// a call state of its own on it.
struct ReaderCall {
  ReaderCall() { sim.Install(); }
  platform::SimPlatform sim;
  platform::Platform parts{&sim, &sim, &sim, &sim, &sim, &sim, &sim.screen};
  CallState call{parts};
};

struct ReaderTarget {
  const char* inputName;                // the file the input becomes
  std::vector<const char*> companions;  // fixture files copied beside it
  const char* dropFileName;             // what dropFilePath names
  void (*read)(CallState& call);
  void (*write)(CallState& call);
};

int RunReader(const ReaderTarget& target, const uint8_t* data, size_t size);

}  // namespace hatchwork::fuzz
