#include "framework/refusal.h"

#include "caller/convert.h"
#include "framework/node_log.h"
#include "framework/session.h"
#include "platform/platform.h"

namespace hatchwork {

void SayRefusal(Session& session, const std::string& text, StandardError when) {
  const platform::Platform& p = session.platform;
  const bool headless = p.keyboard == nullptr || !p.keyboard->ConsoleShown();
  // Drop-file bytes in it never reach a terminal as control characters.
  const std::string line = OneLine(text, kLongestLogLine);
  if (p.system != nullptr && (when == StandardError::kAlways || headless)) p.system->StandardErrorLine(line);
  // The refusal stands whether or not the log takes it.
  if (session.refusalsLogged) AppendNodeLogLine(session, text);
}

RefusalLog::RefusalLog(Session& session) : session_(session), outer_(!session.refusalsLogged) {
  session.refusalsLogged = true;
}

RefusalLog::~RefusalLog() {
  if (outer_) session_.refusalsLogged = false;
}

}  // namespace hatchwork
