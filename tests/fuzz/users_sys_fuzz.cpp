/*
 * Feeds any bytes as USERS.SYS, itself the drop file, to ReadUsersSys and, if it returns,
 * WriteUsersSys, beside fixture copies of PCBOARD.SYS and PCBOARD.DAT and a users file at
 * MAIN/USERS.
 */
#include "reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hatchwork;
  static const fuzz::ReaderTarget target{"USERS.SYS",
                                         {
                                             "pcboard/PCBOARD.SYS",
                                             "pcboard/PCBOARD.DAT",
                                             "pcboard/USERS=MAIN/USERS",
                                         },
                                         "USERS.SYS",
                                         ReadUsersSys,
                                         WriteUsersSys};
  return fuzz::RunReader(target, data, size);
}
