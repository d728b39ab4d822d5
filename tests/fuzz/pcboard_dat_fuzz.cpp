/*
 * Feeds any bytes as PCBOARD.DAT to ReadPcboardSys and, if it returns, WritePcboardSys, with a
 * fixture PCBOARD.SYS as the drop file and a fixture users file copied to MAIN/USERS.
 */
#include "reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hatchwork;
  static const fuzz::ReaderTarget target{"PCBOARD.DAT",
                                         {
                                             "pcboard/PCBOARD.SYS",
                                             "pcboard/USERS=MAIN/USERS",
                                         },
                                         "PCBOARD.SYS",
                                         ReadPcboardSys,
                                         WritePcboardSys};
  return fuzz::RunReader(target, data, size);
}
