// USERINFO.DAT: 18 text lines read after the DOOR.SYS beside it, whose
// values they replace. Never written: at exit only that DOOR.SYS is.
#include <algorithm>
#include <array>

#include "caller/convert.h"
#include "caller/door_context.h"
#include "caller/errors.h"
#include "dropfiles/drop_io.h"
#include "dropfiles/dropfiles.h"
#include "platform/files.h"

namespace hatchwork {

namespace {

using drop::Int16;
using drop::Int32;
using drop::Text;
using D = DoorContext;
using Reader = void (*)(DoorContext&, const std::string&);

// Line n of the file is kLines[n - 1]; lines are taken as read.
const std::array<Reader, 18> kLines = {{
    /* 1 */ Text<&D::userName>.read,
    /* 2: alone decides whether the call is local */ Text<&D::baudRate>.read,
    /* 3 */ Text<&D::callinfoLine27>.read,
    /* 4 */ Text<&D::ansiText>.read,
    /* 5 */ [](DoorContext& d, const std::string& s) { d.errorCorrected = Trim(s) == "Y" ? 1 : 0; },
    /* 6: HH:MM first */
    [](DoorContext& d, const std::string& s) {
      d.logonTimeText = s;
      d.logonTime = Trim(LeftText(s, 5));
      d.logonMinute = drop::LogonMinute(d.logonTime);
    },
    /* 7 */ Text<&D::callinfoLine10>.read,
    /* 8 */ Int16<&D::timeLeftAtStart>.read,
    /* 9 */ Text<&D::userinfoLine9>.read,
    /* 10 */ Int16<&D::userinfoValue10>.read,
    /* 11 */ Int16<&D::userinfoValue11>.read,
    /* 12 */ Text<&D::userinfoLine12>.read,
    /* 13 */ Int16<&D::userinfoValue13>.read,
    /* 14 */ Text<&D::callinfoLine36>.read,
    /* 15 */ Text<&D::aliasName>.read,
    /* 16 */ Text<&D::hangUpText>.read,
    /* 17 */ Int32<&D::userinfoValue17>.read,
    /* 18 */ Int32<&D::userinfoValue18>.read,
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

LocalLogonSource UserinfoLocalLogon(const DoorContext& d) { return {"line 2 " + LineIs(d.baudRate)}; }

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
