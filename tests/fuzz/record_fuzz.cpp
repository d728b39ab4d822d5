// The caller's record file on any bytes: loaded, upgraded and rewritten, or
// a DOS error number.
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
  tollbooth.state.recordFilePath = fuzz::WriteInput("record.txt", data, size);
  tollbooth.state.upgradeLevel = size > 0 ? std::string(1, static_cast<char>(data[0])) + "0" : "20";
  try {
    tollbooth::LoadRecordFile(tollbooth);
    tollbooth::UpdateRecordFile(tollbooth, static_cast<int16_t>(size > 1 ? data[1] * 300 : 0));
  } catch (const DoorError&) {
  }
  return 0;
}
