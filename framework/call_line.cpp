/*
 * Turns the session's drop-file data and the HATCHWORK_LINE variable into the settings for opening
 * the caller's line, reading the variable afresh on each call.
 */
#include "framework/call_line.h"

#include "caller/door_context.h"
#include "dropfiles/dropfiles.h"
#include "framework/session.h"

namespace hatchwork {

std::string NamedLine(const Session& session) { return session.platform.system->GetEnv("HATCHWORK_LINE"); }

// A named line overrides a LOCAL connect speed, so such a call is not treated as local.
bool LocalLogon(const Session& session) {
  return session.door.baudRate == "LOCAL" && NamedLine(session).empty();
}

platform::LineSettings CallLineSettings(const Session& session) {
  const DoorContext& door = session.door;
  platform::LineSettings settings;
  settings.port = door.comPort;
  settings.irq = door.comIrq;
  settings.dataBits = 8;
  settings.parity = 0;
  settings.speed = 0;
  settings.flowControl = 3;
  // Only a drop file that names the line supplies a handle; comm type 2 marks it as telnet.
  if (DropFileNamesTheLine(door)) {
    settings.lineFromDropFile = true;
    settings.handle = door.door32Handle;
    settings.telnet = door.door32CommType == 2;
  }
  settings.namedLine = NamedLine(session);
  return settings;
}

}  // namespace hatchwork
