#include "fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "framework/context/door_context.h"
#include "platform/memory/sim.h"

namespace hatchwork::fuzz {

namespace {
std::string& Scratch() {
  static std::string dir = [] {
    std::string pattern = "/tmp/tollbooth-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    if (chdir(pattern.c_str()) != 0) throw std::runtime_error("chdir");
    return pattern;
  }();
  return dir;
}
}  // namespace

std::string WriteInput(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = Scratch() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

void ResetWorld() {
  static std::unique_ptr<platform::SimPlatform> sim;
  sim = std::make_unique<platform::SimPlatform>();
  sim->Install();
  ResetDoorContext();
}

}  // namespace hatchwork::fuzz
