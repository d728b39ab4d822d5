// Oneliners: the program entry. The door itself is a library, so that its
// tests run it on the simulated platform.
#include <cstdio>
#include <exception>

#include <hatchwork/hatchwork.h>

#include "oneliners.h"

int main(int argc, char** argv) {
  using namespace hatchwork;
  int status = exit_status::kError;
  try {
    // Gone at the end of the block: the line and the terminal given back.
    const platform::LinuxPlatform machine(argc, argv);
    status = oneliners::RunOneliners(machine.Parts());
  } catch (const ProgramEnd& end) {
    status = end.status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "oneliners: %s\n", e.what());
  }
  return status;
}
