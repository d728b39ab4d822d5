// Tollbooth: registration by download. Until the door's screens are wired
// in, this reads the configuration the way the start-up will and reports it.
#include <cstdio>
#include <string>

#include "framework/config.h"
#include "framework/context/door_context.h"
#include "framework/context/errors.h"

int main(int argc, char** argv) {
  using namespace hatchwork;
  Door().productName = "Tollbooth";
  Door().productVersion = " v3.1";
  if (argc < 2) {
    std::fprintf(stderr, "usage: tollbooth CONFIG [/n]\n");
    return exit_status::kStartupFailure;
  }
  try {
    OpenConfigFile(argv[1]);
    ReadFrameworkConfig();
  } catch (const DoorError& e) {
    std::fprintf(stderr, "%s: error %d reading the configuration\n", argv[1], e.number());
    return exit_status::kError;
  }
  std::printf("%s%s: drop file %s, board %s\n", Door().productName.c_str(),
              Door().productVersion.c_str(), Door().dropFilePath.c_str(), Door().boardName.c_str());
  return exit_status::kNormal;
}
