// The configuration reader on any bytes: it either reads its four lines or
// fails with a DOS error number.
#include <cstdint>

#include "framework/config.h"
#include "fuzz_support.h"
#include "platform/dos_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hatchwork;
  fuzz::ResetWorld();
  std::string path = fuzz::WriteInput("tollbooth.cfg", data, size);
  try {
    OpenConfigFile(path);
    ReadFrameworkConfig();
    for (int line = 5; line <= 8; ++line) ReadConfigLine();
  } catch (const DoorError&) {
  }
  CloseConfigFile();
  return 0;
}
