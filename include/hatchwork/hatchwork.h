// Hatchwork, a door framework: everything a door uses, in one include.
//
//   #include <hatchwork/hatchwork.h>
//
// The headers below can also be included one by one, by the same names.
#pragma once

#include "caller/convert.h"
#include "caller/door_context.h"
#include "caller/errors.h"
#include "dropfiles/dropfiles.h"
#include "framework/ask.h"
#include "framework/config.h"
#include "framework/console.h"
#include "framework/door_log.h"
#include "framework/door_settings.h"
#include "framework/events.h"
#include "framework/exit.h"
#include "framework/hotkeys.h"
#include "framework/input.h"
#include "framework/keys_in.h"
#include "framework/output.h"
#include "framework/prompts.h"
#include "framework/report.h"
#include "framework/run.h"
#include "framework/session.h"
#include "framework/show_file.h"
#include "framework/startup.h"
#include "framework/status.h"
#include "framework/style.h"
#include "framework/styled_output.h"
#include "platform/files.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform.h"
