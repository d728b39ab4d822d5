// USERINFO.DAT: 18 text lines read after the DOOR.SYS beside it, whose
// values they replace. Never written: at exit only that DOOR.SYS is.
#include <algorithm>
#include <array>

#include "dropfiles/drop_io.h"
#include "dropfiles/dropfiles.h"
#include "framework/context/convert.h"
#include "framework/context/door_context.h"
#include "framework/context/errors.h"
#include "platform/files.h"

namespace hatchwork {

namespace {

using Reader = void (*)(DoorContext&, const std::string&);

// Line n of the file is kLines[n - 1]; lines are taken as read.
const std::array<Reader, 18> kLines = {{
    /* 1 */ [](DoorContext& d, const std::string& s) { d.userName = s; },
    /* 2: alone decides whether the call is local */
    [](DoorContext& d, const std::string& s) { d.baudRate = s; },
    /* 3 */ [](DoorContext& d, const std::string& s) { d.callinfoLine27 = s; },
    /* 4 */ [](DoorContext& d, const std::string& s) { d.ansiText = s; },
    /* 5 */ [](DoorContext& d, const std::string& s) { d.errorCorrected = Trim(s) == "Y" ? 1 : 0; },
    /* 6: HH:MM first */
    [](DoorContext& d, const std::string& s) {
      d.logonTimeText = s;
      d.logonTime = Trim(LeftText(s, 5));
      d.logonMinute = drop::LogonMinute(d.logonTime);
    },
    /* 7 */ [](DoorContext& d, const std::string& s) { d.callinfoLine10 = s; },
    /* 8 */ [](DoorContext& d, const std::string& s) { d.timeLeftAtStart = Int16Value(s); },
    /* 9 */ [](DoorContext& d, const std::string& s) { d.userinfoLine9 = s; },
    /* 10 */ [](DoorContext& d, const std::string& s) { d.userinfoValue10 = Int16Value(s); },
    /* 11 */ [](DoorContext& d, const std::string& s) { d.userinfoValue11 = Int16Value(s); },
    /* 12 */ [](DoorContext& d, const std::string& s) { d.userinfoLine12 = s; },
    /* 13 */ [](DoorContext& d, const std::string& s) { d.userinfoValue13 = Int16Value(s); },
    /* 14 */ [](DoorContext& d, const std::string& s) { d.callinfoLine36 = s; },
    /* 15 */ [](DoorContext& d, const std::string& s) { d.aliasName = s; },
    /* 16 */ [](DoorContext& d, const std::string& s) { d.hangUpText = s; },
    /* 17 */ [](DoorContext& d, const std::string& s) { d.userinfoValue17 = Int32Value(s); },
    /* 18 */ [](DoorContext& d, const std::string& s) { d.userinfoValue18 = Int32Value(s); },
}};

// The DOOR.SYS in the directory of the USERINFO.DAT that path names: the
// path with its last 12 characters (the name) replaced.
std::string DoorSysBeside(std::string_view path) {
  return std::string(LeftText(path, path.size() - std::min<size_t>(12, path.size()))) + "DOOR.SYS";
}

}  // namespace

void ReadUserinfo() {
  Locations().readers = 75;
  DoorContext& d = Door();
  d.userinfoMode = 1;
  d.doorSysMode = 0;
  platform::TextInput in(d.dropFilePath);
  std::vector<std::string> lines = drop::ReadLines(in, kLines.size());
  for (size_t i = 0; i < kLines.size(); ++i) kLines[i](d, lines[i]);
}

void ReadDoorSysThenUserinfo() {
  DoorContext& d = Door();
  const std::string path = d.dropFilePath;
  d.dropFilePath = DoorSysBeside(path);
  ReadDoorSys();
  d.dropFilePath = path;
  ReadUserinfo();
}

// The path is lent to the DOOR.SYS writer and given back afterwards.
void WriteDoorSysBesideUserinfo() {
  DoorContext& door = Door();
  struct Restore {
    std::string kept;
    ~Restore() { Door().dropFilePath = kept; }
  } restore{door.dropFilePath};
  door.dropFilePath = DoorSysBeside(restore.kept);
  WriteDoorSys();
}

}  // namespace hatchwork
