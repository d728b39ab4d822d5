// Tollbooth: the program entry. The door itself lives in the door library
// so that tests run it on the in-memory platform.
#include <cstdio>
#include <cstring>
#include <exception>

#include "caller/errors.h"
#include "door/setup_check.h"
#include "door/tollbooth.h"
#include "platform/linux/linux_platform.h"

namespace {

// tollbooth --check CONFIG: no console, no line, nothing written.
int RunCheck(int argc, char** argv) {
  using namespace hatchwork;
  // The tail after --check is what a call's command tail would be.
  platform::InstallLinuxPlatform(argc - 1, argv + 1, false);
  const platform::Platform& machine = platform::Current();
  tollbooth::SetupReport report = tollbooth::CheckSetup(machine, machine.system->CommandTail());
  platform::ShutdownLinuxPlatform();
  std::fputs(report.Text().c_str(), stdout);
  return report.ExitStatus();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace hatchwork;
  if (argc >= 2 && std::strcmp(argv[1], "--check") == 0) {
    try {
      return RunCheck(argc, argv);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tollbooth: %s\n", e.what());
      return exit_status::kStartupFailure;
    }
  }
  int status = exit_status::kError;
  try {
    platform::InstallLinuxPlatform(argc, argv);
    status = tollbooth::RunTollbooth(platform::Current());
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
