// The driver's log on any bytes: the verdict is success or failure, never
// a crash.
#include <cstdint>

#include "caller/door_context.h"
#include "door/tollbooth.h"
#include "framework/session.h"
#include "fuzz_support.h"
#include "platform/dos_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hatchwork;
  fuzz::ResetWorld();
  tollbooth::Tollbooth tollbooth(CurrentSession());
  tollbooth.state.formFile = "FORM.TXT";
  fuzz::WriteInput("dszlog.log", data, size);
  try {
    (void)tollbooth::VerifyTransfer(tollbooth);
  } catch (const DoorError&) {
  }
  return 0;
}
