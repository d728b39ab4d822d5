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
  const platform::LinuxPlatform machine(argc - 1, argv + 1, false);
  const platform::Platform parts = machine.Parts();
  tollbooth::SetupReport report = tollbooth::CheckSetup(parts, parts.system->CommandTail());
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
    // Gone at the end of the block: the line and the terminal given back.
    platform::LinuxPlatform machine(argc, argv);
    status = tollbooth::RunTollbooth(machine.Parts());
  } catch (const ProgramEnd& end) {
    status = end.status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tollbooth: %s\n", e.what());
    return exit_status::kError;
  }
  return status;
}
