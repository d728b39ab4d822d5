// DORINFOx.DEF: twelve lines (a thirteenth when the board adds one). The
// file says little about the caller, so several fields come from fixed
// values and the clock.
#include <string>
#include <string_view>

#include "caller/call_state.h"
#include "caller/convert.h"
#include "caller/door_context.h"
#include "caller/errors.h"
#include "dropfiles/drop_io.h"
#include "dropfiles/dropfiles.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace hatchwork {

namespace {

using drop::LineSlot;
using drop::Text;
using D = DoorContext;
using Line = const std::string&;
using Ctx = const DoorContext&;

// Lines 1 to 12, as read and as written back.
constexpr LineSlot kLines[] = {
    {nullptr, nullptr, [](Line asRead) { return Trim(asRead); }},
    drop::Kept,
    drop::Kept,
    // The port; its rules need line 5 first (see ApplyPortRules).
    {[](DoorContext& d, Line l) { d.comPortText = l; },
     [](Ctx d) { return d.localMode ? std::string("COM0") : d.comPortText; }},
    // "2400 BAUD,N,8,1": the speed is the text before the first blank.
    {[](DoorContext& d, Line l) {
       size_t blank = l.find(' ');
       if (blank != std::string::npos) d.baudRate = l.substr(0, blank);
     },
     nullptr},
    drop::Kept,
    Text<&D::firstName>,
    Text<&D::lastName>,
    Text<&D::city>,
    // "0" is plain text; anything else (even "0 ") means colour.
    {[](DoorContext& d, Line l) {
       d.graphicsText = l;
       d.ansiEnabled = TrimLeft(l) != "0";
     },
     [](Ctx d) { return d.graphicsText; }},
    {[](DoorContext& d, Line l) { d.securityLevel = Int32Value(l); },
     [](Ctx d) { return NumberText(int64_t{d.securityLevel}); }},
    {[](DoorContext& d, Line l) { d.timeLeftAtStart = Int16Value(l); },
     [](Ctx d) { return NumberText(int64_t{d.minutesLeft}); }},
};

// "COM0" is the sysop's local logon; a port the format does not know is
// taken as port 1.
void ApplyPortRules(DoorContext& d) {
  static constexpr struct {
    std::string_view text;
    int16_t port;
  } kPorts[] = {{"COM1", 1}, {"COM2", 2}, {"COM3", 3}, {"COM4", 4}};
  d.comPort = 1;
  if (d.comPortText == "COM0") {
    d.localMode = true;
    d.isSysop = true;
    d.baudRate = "LOCAL";
    return;
  }
  for (const auto& p : kPorts) {
    if (d.comPortText == p.text) {
      d.comPort = p.port;
      d.localMode = false;
    }
  }
}

}  // namespace

LocalLogonSource DorinfoLocalLogon(const DoorContext& d) {
  if (d.comPortText == "COM0") return {"line 4 is COM0"};
  return {"line 5 " + LineIs(drop::ImageLine(d.dropImage.file, 5))};
}

namespace {

// The x of DORINFOx.DEF: the 8th of the path's last 12 characters; a name
// without a node digit there (DORINFO.DEF, DORINFOA.DEF) is node 1.
int16_t NodeFromPath(std::string_view path) {
  std::string_view tail = RightText(path, 12);
  int16_t node = tail.size() >= 8 ? Int16Value(tail.substr(7, 1)) : 0;
  return node == 0 ? 1 : node;
}

}  // namespace

void ReadDorinfo(CallState& call) {
  DoorContext& d = call.door;
  d.dropImage.format = FormatReadBy(ReadDorinfo);
  call.locations.readers = 40;
  platform::TextInput in(d.dropFilePath);
  if (in.Length() < 12) throw ReaderEnd{"Error reading " + d.dropFilePath, 3};
  DropFileImage& image = d.dropImage.file;
  image = {d.dropFilePath, {}, {}, {}};
  drop::ReadSlots(in, d, image, kLines);
  if (!in.AtEnd()) image.lines.push_back(in.ReadLine());
  drop::ReadLinesAfterFormat(in, image);
  ApplyPortRules(d);
  d.userName = d.firstName + " " + d.lastName;
  d.nodeNumber = NodeFromPath(d.dropFilePath);
  d.displayOn = true;
  d.portSpeed = d.baudRate;
  d.logonTime = drop::ClockHourMinute(call.platform.clock->Now());
  d.logonMinute = drop::LogonMinute(d.logonTime);
  d.timesOn = 1;
  d.lastCallDate = "01-01-80";
}

void WriteDorinfo(CallState& call) {
  const DoorContext& d = call.door;
  const DropFileImage& image = d.dropImage.file;
  std::vector<std::string> lines = drop::SlotLines(d, image, kLines);
  // An empty line 13 goes back only to keep the lines after it in place.
  const std::string& line13 = drop::ImageLine(image, 13);
  if (!line13.empty() || !image.linesAfterFormat.empty()) lines.push_back(line13);
  drop::WriteLines(call.platform, d.dropFilePath, drop::WithLinesAfterFormat(lines, image));
}

}  // namespace hatchwork
