#include "framework/call_line.h"

#include "caller/door_context.h"
#include "dropfiles/dropfiles.h"

namespace hatchwork {

std::string NamedLine() { return platform::Current().system->GetEnv("HATCHWORK_LINE"); }

bool LocalLogon() { return Door().baudRate == "LOCAL" && NamedLine().empty(); }

platform::LineSettings CallLineSettings() {
  const DoorContext& door = Door();
  platform::LineSettings settings;
  settings.port = door.comPort;
  settings.irq = door.comIrq;
  settings.dataBits = 8;
  settings.parity = 0;
  settings.speed = 0;
  settings.flowControl = 3;
  if (DropFileNamesTheLine(door)) {
    settings.lineFromDropFile = true;
    settings.handle = door.door32Handle;
    settings.telnet = door.door32CommType == 2;
  }
  settings.namedLine = NamedLine();
  return settings;
}

}  // namespace hatchwork
