#include "framework/refusal.h"

#include "caller/convert.h"
#include "framework/node_log.h"
#include "framework/session.h"
#include "platform/platform.h"

namespace hatchwork {

namespace {

bool& Logging() { return CurrentSession().refusalsLogged; }

}  // namespace

void SayRefusal(const std::string& text, StandardError when) {
  const platform::Platform& p = platform::Current();
  const bool headless = p.keyboard == nullptr || !p.keyboard->ConsoleShown();
  // Drop-file bytes in it never reach a terminal as control characters.
  const std::string line = OneLine(text, kLongestLogLine);
  if (p.system != nullptr && (when == StandardError::kAlways || headless)) p.system->StandardErrorLine(line);
  // The refusal stands whether or not the log takes it.
  if (Logging()) AppendNodeLogLine(text);
}

RefusalLog::RefusalLog() : outer_(!Logging()) { Logging() = true; }

RefusalLog::~RefusalLog() {
  if (outer_) Logging() = false;
}

}  // namespace hatchwork
