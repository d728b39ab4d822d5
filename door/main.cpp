// Tollbooth: the program entry. The door itself lives in the door library
// so that tests run it on the in-memory platform.
#include <cstdio>
#include <exception>

#include "door/tollbooth.h"
#include "framework/context/errors.h"
#include "platform/linux/linux_platform.h"

int main(int argc, char** argv) {
  using namespace hatchwork;
  int status = exit_status::kError;
  try {
    platform::InstallLinuxPlatform(argc, argv);
    status = tollbooth::RunTollbooth();
  } catch (const ProgramEnd& end) {
    status = end.status;
  } catch (const std::exception& e) {
    platform::ShutdownLinuxPlatform();
    std::fprintf(stderr, "tollbooth: %s\n", e.what());
    return exit_status::kError;
  }
  platform::ShutdownLinuxPlatform();
  return status;
}
