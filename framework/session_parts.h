// What the framework keeps for a call that no door reaches: the
// configuration file between the framework's reader and the door's, and
// the status rows last drawn. Only the framework's own units include it.
#pragma once

#include <memory>

#include "framework/status_rows.h"
#include "platform/files.h"

namespace hatchwork {

// The door's configuration file, kept open between the framework's reader
// and the door's.
struct ConfigState {
  std::unique_ptr<platform::TextInput> file;
  int linesRead = 0;
};

struct SessionParts {
  ConfigState config;
  FreshRows statusRows;
};

}  // namespace hatchwork
