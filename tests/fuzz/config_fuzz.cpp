// The configuration reader on any bytes: it either reads its lines, fails
// with a DOS error number, or refuses a setting with exit status 2.
#include <cstdint>

#include <cstdlib>

#include "caller/errors.h"
#include "framework/config.h"
#include "framework/session.h"
#include "fuzz_support.h"
#include "platform/dos_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hatchwork;
  fuzz::ResetWorld();
  std::string path = fuzz::WriteInput("tollbooth.cfg", data, size);
  try {
    OpenConfigFile(CurrentSession(), path);
    ReadFrameworkConfig(CurrentSession());
    for (const char* setting : {"record file", "form file", "upgrade level", "bulletin"})
      ReadConfigLine(CurrentSession(), setting);
  } catch (const DoorError&) {
  } catch (const ProgramEnd& end) {
    if (end.status != exit_status::kStartupFailure) std::abort();
  }
  CloseConfigFile(CurrentSession());
  return 0;
}
