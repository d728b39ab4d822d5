/*
 * Writes any bytes as MAIN/USERS, after fixture copies of PCBOARD.SYS and PCBOARD.DAT are put in
 * the scratch directory, and hands ReadPcboardSys and WritePcboardSys to the shared RunReader.
 */
#include "reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hatchwork;
  static const fuzz::ReaderTarget target{"MAIN/USERS",
                                         {
                                             "pcboard/PCBOARD.SYS",
                                             "pcboard/PCBOARD.DAT",
                                         },
                                         "PCBOARD.SYS",
                                         ReadPcboardSys,
                                         WritePcboardSys};
  return fuzz::RunReader(target, data, size);
}
