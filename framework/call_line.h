// The caller's line as the drop file and the sysop give it, for the
// start-up and for every reopening of the line.
#pragma once

#include <string>

#include "framework/session.h"
#include "platform/platform.h"

namespace hatchwork {

// HATCHWORK_LINE: where the caller is, whatever the drop file says ("" when
// the sysop names no line).
std::string NamedLine(const Session& session);

// The drop file made the call local (a "LOCAL" connect speed) and the sysop
// named no line: nobody is on a line, so nothing goes out on one.
bool LocalLogon(const Session& session);

platform::LineSettings CallLineSettings(const Session& session);

}  // namespace hatchwork
