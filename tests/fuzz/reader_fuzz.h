// One drop-file reader on any bytes, then its writer: each either works or
// ends in its orderly way (a DOS error number or a reader's early end).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "caller/door_context.h"
#include "dropfiles/dropfiles.h"
#include "fuzz_support.h"
#include "platform/dos_error.h"

namespace hatchwork::fuzz {

struct ReaderTarget {
  const char* inputName;                // the file the input becomes
  std::vector<const char*> companions;  // fixture files copied beside it
  const char* dropFileName;             // what dropFilePath names
  void (*read)();
  void (*write)();
};

int RunReader(const ReaderTarget& target, const uint8_t* data, size_t size);

}  // namespace hatchwork::fuzz
