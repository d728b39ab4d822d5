// Everything the framework keeps for the life of the process, back to the
// state at program start: the DoorContext, the error locations, the events
// (their handlers too), the configuration file, the records the drop-file
// readers kept. Tests, fuzz targets and anything else that runs more than
// one door in a process call it before each; the installed platform is left
// to whoever installed it.
#pragma once

namespace hatchwork {

void ResetAll();

}  // namespace hatchwork
