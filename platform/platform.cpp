#include "platform/platform.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace hatchwork::platform {

namespace {
Platform g_platform;
}

Platform& Current() { return g_platform; }
void Install(const Platform& platform) { g_platform = platform; }

namespace {

std::vector<std::string>& HeldLines() {
  static std::vector<std::string> lines;
  return lines;
}

void WriteHeldLines() {
  for (const std::string& line : HeldLines()) {
    std::string_view rest = line;
    while (!rest.empty()) {
      ssize_t n = ::write(2, rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<size_t>(n));
    }
  }
  HeldLines().clear();
}

}  // namespace

// Held until the program ends: the sysop's console may have the terminal
// that standard error goes to, and its screen is given back only then.
void System::StandardErrorLine(std::string_view text) {
  if (HeldLines().empty()) {
    static bool registered = false;
    if (!registered) {
      registered = true;
      std::atexit(WriteHeldLines);
    }
  }
  HeldLines().emplace_back(std::string(text) + "\n");
}

std::string TimeText(const LocalTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
  return buf;
}

std::string DateText(const LocalTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.month % 100, t.day % 100, t.year % 10000);
  return buf;
}

}  // namespace hatchwork::platform
