// DOOR32.SYS on any bytes: the reader either takes the file or ends in its
// orderly way; a file it took, once written back, reads and writes back to
// the same bytes (the writer keeps every line it does not own).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "reader_fuzz.h"

namespace {

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hatchwork;
  fuzz::ReaderCall fresh;
  CallState& call = fresh.call;
  const std::string path = fuzz::WriteInput("DOOR32.SYS", data, size);
  try {
    call.door.dropFilePath = path;
    ReadDoor32Sys(call);
    WriteDoor32Sys(call);
  } catch (const DoorError&) {
    return 0;
  } catch (const ReaderEnd&) {
    return 0;
  }
  const std::string first = Bytes(path);
  call.door = DoorContext{};
  call.door.dropFilePath = path;
  ReadDoor32Sys(call);
  call.door.minutesLeft = call.door.timeLeftAtStart;
  WriteDoor32Sys(call);
  if (Bytes(path) != first) std::abort();
  return 0;
}
