/*
 * Holds the one installed platform and formats clock times; Install copies only the pointers, so
 * the objects must outlive their use.
 */
#include "platform/platform.h"

#include <cstdio>
#include <string>

namespace hatchwork::platform {

namespace {
Platform g_platform;
}

Platform& Current() { return g_platform; }
void Install(const Platform& platform) { g_platform = platform; }

std::string TimeText(const LocalTime& t) {
  char buf[16];
  // The remainders bound each field, so the text fits buf.
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
  return buf;
}

std::string DateText(const LocalTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.month % 100, t.day % 100, t.year % 10000);
  return buf;
}

}  // namespace hatchwork::platform
