// USERINFO.DAT: 18 text lines read after the DOOR.SYS beside it, whose
// values they replace. Never written: at exit only that DOOR.SYS is, with
// its ANSI line as USERINFO.DAT gave it.
#include <algorithm>
#include <array>
#include <utility>

#include "caller/call_state.h"
#include "caller/convert.h"
#include "caller/door_context.h"
#include "caller/errors.h"
#include "dropfiles/drop_io.h"
#include "dropfiles/dropfiles.h"
#include "platform/files.h"

namespace hatchwork {

namespace {

using drop::Int16;
using drop::Text;
using D = DoorContext;
using Reader = void (*)(DoorContext&, const std::string&);

// Line n of the file is kLines[n - 1]; lines are taken as read. Those the
// record does not hold stay in the image.
const std::array<Reader, 18> kLines = {{
    /* 1 */ Text<&D::userName>.read,
    /* 2: alone decides whether the call is local */ Text<&D::baudRate>.read,
    /* 3 */ nullptr,
    /* 4: DOOR.SYS line 39 */ nullptr,
    /* 5 */ [](DoorContext& d, const std::string& s) { d.errorCorrected = Trim(s) == "Y"; },
    /* 6: HH:MM first */
    [](DoorContext& d, const std::string& s) {
      d.logonTime = Trim(LeftText(s, 5));
      d.logonMinute = drop::LogonMinute(d.logonTime);
    },
    /* 7 */ nullptr,
    /* 8 */ Int16<&D::timeLeftAtStart>.read,
    /* 9 */ nullptr,
    /* 10 */ nullptr,
    /* 11 */ nullptr,
    /* 12 */ nullptr,
    /* 13 */ nullptr,
    /* 14 */ nullptr,
    /* 15 */ Text<&D::aliasName>.read,
    /* 16 */ nullptr,
    /* 17 */ nullptr,
    /* 18 */ nullptr,
}};

// The DOOR.SYS in the directory of the USERINFO.DAT that path names: the
// path with its last 12 characters (the name) replaced.
std::string DoorSysBeside(std::string_view path) {
  return std::string(LeftText(path, path.size() - std::min<size_t>(12, path.size()))) + "DOOR.SYS";
}

}  // namespace

void ReadUserinfo(CallState& call) {
  call.locations.readers = 75;
  DoorContext& d = call.door;
  // The DOOR.SYS read before it is the file written back.
  if (d.dropImage.format == FormatReadBy(ReadDoorSys)) d.dropImage.beside = std::move(d.dropImage.file);
  d.dropImage.format = FormatReadBy(ReadUserinfo);
  platform::TextInput in(d.dropFilePath);
  DropFileImage& image = d.dropImage.file;
  image = {d.dropFilePath, drop::ReadLines(in, kLines.size()), {}, {}};
  for (size_t i = 0; i < kLines.size(); ++i)
    if (kLines[i] != nullptr) kLines[i](d, image.lines[i]);
  std::vector<std::string>& doorSys = d.dropImage.beside.lines;
  if (doorSys.size() >= 39) doorSys[38] = image.lines[3];
}

void ReadDoorSysThenUserinfo(CallState& call) {
  DoorContext& d = call.door;
  const std::string path = d.dropFilePath;
  d.dropFilePath = DoorSysBeside(path);
  ReadDoorSys(call);
  d.dropFilePath = path;
  ReadUserinfo(call);
}

LocalLogonSource UserinfoLocalLogon(const DoorContext& d) { return {"line 2 " + LineIs(d.baudRate)}; }

void WriteDoorSysBesideUserinfo(CallState& call) {
  const DoorContext& d = call.door;
  WriteDoorSysImage(call.platform, d, DoorSysBeside(d.dropFilePath), d.dropImage.beside);
}

}  // namespace hatchwork
