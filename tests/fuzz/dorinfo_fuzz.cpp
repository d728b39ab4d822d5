/*
 * Feeds any bytes to ReadDorinfo as DORINFO1.DEF and, if it returns, runs WriteDorinfo.
 */
#include "reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hatchwork;
  static const fuzz::ReaderTarget target{"DORINFO1.DEF", {}, "DORINFO1.DEF", ReadDorinfo, WriteDorinfo};
  return fuzz::RunReader(target, data, size);
}
