// DOOR32.SYS: 11 lines, the drop file of today's boards. It names the
// caller's line itself (comm type and handle). Written back as read, with
// the security level and the minutes left as the door leaves them.
#include <iterator>
#include <string>
#include <utility>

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

using D = DoorContext;
using Line = const std::string&;

// The real name gives the first name (up to the first blank) and the last
// (the rest).
void TakeName(D& d, Line l) {
  d.userName = Trim(l);
  const size_t blank = d.userName.find(' ');
  d.firstName = d.userName.substr(0, blank);
  d.lastName = blank == std::string::npos ? std::string() : Trim(d.userName.substr(blank + 1));
}

// Line n of the file is kLines[n - 1]. Every line is kept as read for the
// writer; only lines 8 and 9 go back from the record.
constexpr drop::LineSlot kLines[] = {
    /* 1 comm type: 0 local, 1 serial, 2 telnet */
    {[](D& d, Line l) { d.door32CommType = Int16Value(l); }, nullptr},
    /* 2 comm or socket handle */ {[](D& d, Line l) { d.door32Handle = Int32Value(l); }, nullptr},
    /* 3 baud rate */ {[](D& d, Line l) { d.baudRate = d.portSpeed = Trim(l); }, nullptr},
    /* 4 BBS software and version */ {[](D&, Line) {}, nullptr},
    /* 5 user record, 1-based */
    {[](D& d, Line l) {
       d.userRecord = Int16Value(l);
       d.isSysop = d.userRecord == 1;
     },
     nullptr},
    /* 6 real name */ {TakeName, nullptr},
    /* 7 handle */ {[](D& d, Line l) { d.aliasName = Trim(l); }, nullptr},
    /* 8 */ drop::Int32<&D::securityLevel>,
    /* 9: read as the time at start, written as the time left now */
    {[](D& d, Line l) { d.timeLeftAtStart = Int16Value(l); },
     [](const D& d) { return TrimmedNumberText(int64_t{d.minutesLeft}); }},
    /* 10 emulation: 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 max graphics */
    {[](D& d, Line l) {
       d.graphicsText = l;
       d.ansiEnabled = Int16Value(l) >= 1;
     },
     nullptr},
    /* 11 node */ {[](D& d, Line l) { d.nodeNumber = Int16Value(l); }, nullptr},
};
static_assert(std::size(kLines) == 11);

}  // namespace

void ReadDoor32Sys(CallState& call) {
  DoorContext& d = call.door;
  d.dropImage.format = FormatReadBy(ReadDoor32Sys);
  call.locations.readers = 140;
  platform::TextInput in(d.dropFilePath);
  const ReaderEnd shortFile{"Error reading " + d.dropFilePath, 3};
  if (in.Length() < 12) throw shortFile;
  std::vector<std::string> lines;
  try {
    lines = drop::ReadLines(in, std::size(kLines));
  } catch (const DoorError& e) {
    if (e.number() == err::kInputPastEnd) throw shortFile;
    throw;
  }
  DropFileImage& image = d.dropImage.file;
  image = {d.dropFilePath, std::move(lines), {}, {}};
  for (size_t i = 0; i < image.lines.size(); ++i) drop::TakeLine(d, kLines[i], image.lines[i]);
  drop::ReadLinesAfterFormat(in, image);
  // The line is the one the file names; comm type 0 is the sysop at the
  // keyboard. Port 1 lets HATCHWORK_COM1 override the file's choice.
  d.comPort = 1;
  if (d.door32CommType == 0) {
    d.localMode = true;
    d.baudRate = "LOCAL";
  }
  d.displayOn = true;
  d.timesOn = 1;
  const platform::LocalTime now = call.platform.clock->Now();
  d.lastCallDate = drop::ClockShortDate(now);
  d.logonTime = drop::ClockHourMinute(now);  // the file has none: the door's start
  d.logonMinute = drop::LogonMinute(d.logonTime);
}

LocalLogonSource Door32SysLocalLogon(const DoorContext& d) {
  if (d.door32CommType == 0) return {"line 1 is comm type " + Trim(drop::ImageLine(d.dropImage.file, 1))};
  return {"line 3 " + LineIs(drop::ImageLine(d.dropImage.file, 3))};
}

void WriteDoor32Sys(CallState& call) {
  const DoorContext& d = call.door;
  const DropFileImage& image = d.dropImage.file;
  drop::WriteLines(call.platform, d.dropFilePath,
                   drop::WithLinesAfterFormat(drop::SlotLines(d, image, kLines), image));
}

}  // namespace hatchwork
