/*
 * Feeds any bytes to ReadUserinfo as USERINFO.DAT, itself the drop file, beside a fixture
 * DOOR.SYS; the writer is null, so the run ends after reading.
 */
#include "reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hatchwork;
  static const fuzz::ReaderTarget target{"USERINFO.DAT",
                                         {
                                             "userinfo/DOOR.SYS",
                                         },
                                         "USERINFO.DAT",
                                         ReadUserinfo,
                                         nullptr};
  return fuzz::RunReader(target, data, size);
}
