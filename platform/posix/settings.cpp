/*
 * Reads environment variables as strings and sorts a word into on, off or unknown, folding ASCII
 * letters by hand so that the locale has no say.
 */
#include "platform/posix/settings.h"

#include <cstdlib>

namespace hatchwork::posix {

namespace {

// The second word must already be in lower case, as just the first is folded: "YES" matches "yes".
bool SameWord(std::string_view value, std::string_view lower) {
  if (value.size() != lower.size()) return false;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

std::string EnvValue(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? std::string(v) : std::string();
}

Switch ParseSwitch(std::string_view value) {
  for (std::string_view on : {"1", "yes", "on", "true"})
    if (SameWord(value, on)) return Switch::kOn;
  if (value.empty()) return Switch::kOff;
  for (std::string_view off : {"0", "no", "off", "false"})
    if (SameWord(value, off)) return Switch::kOff;
  return Switch::kUnknown;
}

}  // namespace hatchwork::posix
