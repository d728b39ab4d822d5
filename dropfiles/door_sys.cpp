// DOOR.SYS: 52 text lines, each read whole and trimmed; written back as the
// same 52 lines with the values the door keeps up to date, then any lines a
// board wrote after them, as read.
#include <array>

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
using drop::Int32;
using drop::LineSlot;
using drop::Real;
using drop::Text;
using drop::YesNo;
using D = DoorContext;

// Line n of the file is kLines[n - 1]; every line is trimmed before it is
// taken. Line 1 only keeps the port text here; the port test runs once
// line 2 has set the connect speed (ReadDoorSys).
const std::array<LineSlot, 52> kLines = {{
    /* 1 */ Text<&D::comPortText>,
    /* 2 */
    {[](D& d, const std::string& s) { d.baudRate = s; }, nullptr},
    /* 3 */
    Int16<&D::dataBits>,
    /* 4 */ Int16<&D::nodeNumber>,
    /* 5 */ Text<&D::portSpeed>,
    /* 6 */ YesNo<&D::displayOn>,
    /* 7 */ YesNo<&D::printerOn>,
    /* 8 */ YesNo<&D::pageBell>,
    /* 9 */ YesNo<&D::callerAlarm>,
    /* 10 */ Text<&D::userName>,
    /* 11 */ Text<&D::city>,
    /* 12 */ Text<&D::homePhone>,
    /* 13 */ Text<&D::dataPhone>,
    /* 14 */ Text<&D::password>,
    /* 15 */ Int32<&D::securityLevel>,
    /* 16 */ Int16<&D::timesOn>,
    /* 17 */ drop::SlashDate<&D::lastCallDate>,
    /* 18 */ drop::Kept,
    /* 19: read as the time at start, written as the time left now */
    {[](D& d, const std::string& s) { d.timeLeftAtStart = Int16Value(s); },
     [](const D& d) { return TrimmedNumberText(int64_t{d.minutesLeft}); }},
    /* 20 */
    {[](D& d, const std::string& s) {
       d.graphicsText = s;
       d.ansiEnabled = s == "GR";
     },
     [](const D& d) { return d.graphicsText; }},
    /* 21 */ Int16<&D::pageLength>,
    /* 22 */ Text<&D::expertMode>,
    /* 23 */ drop::Kept,
    /* 24 */
    {[](D& d, const std::string& s) { d.conferenceText = s; },
     [](const D& d) { return TrimLeft(d.conferenceText); }},
    /* 25 */ drop::DateLine<&D::expirationDate>,
    /* 26 */
    {[](D& d, const std::string& s) {
       d.userRecord = Int16Value(s);
       d.isSysop = d.userRecord == 1;
     },
     [](const D& d) { return TrimmedNumberText(int64_t{d.userRecord}); }},
    /* 27 */ Text<&D::defaultProtocol>,
    /* 28 */ Int16<&D::uploads>,
    /* 29 */ Int16<&D::downloads>,
    /* 30 */ Real<&D::dailyDownloadK>,
    /* 31 */ Real<&D::maxDailyDownloadK>,
    /* 32 */ drop::Kept,
    /* 33 */ drop::Kept,
    /* 34 */ drop::Kept,
    /* 35 */ drop::Kept,
    /* 36 */ Text<&D::aliasName>,
    /* 37 */ drop::Kept,
    /* 38: held as 1 or 0 */
    {[](D& d, const std::string& s) { d.errorCorrected = s == "Y"; },
     [](const D& d) { return std::string(d.errorCorrected ? "Y" : "N"); }},
    /* 39 */ drop::Kept,
    /* 40 */
    {[](D& d, const std::string& s) { d.recordLockingOn = s == "Y"; }, nullptr},
    /* 41 */ drop::KeptInt16<>,
    /* 42 */ drop::KeptInt16<>,
    /* 43 */ drop::DateLine<&D::lastScanDate>,
    /* 44 */
    {[](D& d, const std::string& s) {
       d.logonTime = s;
       d.logonMinute = drop::LogonMinute(s);
     },
     [](const D& d) { return d.logonTime; }},
    /* 45 */ drop::Kept,
    /* 46 */ drop::KeptInt16<>,
    /* 47 */ Int16<&D::filesToday>,
    /* 48 */ Real<&D::uploadKBytes>,
    /* 49 */ Real<&D::downloadKBytes>,
    /* 50 */ Text<&D::userComment>,
    /* 51 */ drop::KeptInt16<>,
    /* 52 */ Int16<&D::messagesLeft>,
}};

// Only COM1: to COM4: name a port; anything else, COM1 without its colon
// included, is a local logon (HATCHWORK_LINE names the line then).
void PortTest(DoorContext& d) {
  static const std::array<const char*, 4> kPorts = {"COM1:", "COM2:", "COM3:", "COM4:"};
  for (size_t i = 0; i < kPorts.size(); ++i) {
    if (d.comPortText == kPorts[i]) {
      d.comPort = static_cast<int16_t>(i + 1);
      return;
    }
  }
  d.comPort = 0;
  d.localMode = true;
  d.baudRate = "LOCAL";
}

}  // namespace

void ReadDoorSys(CallState& call) {
  DoorContext& d = call.door;
  d.dropImage.format = FormatReadBy(ReadDoorSys);

  call.locations.readers = 30;
  platform::TextInput in(d.dropFilePath);
  if (in.Length() < 12) throw ReaderEnd{"Error reading " + d.dropFilePath, 3};
  DropFileImage& image = d.dropImage.file;
  image = {d.dropFilePath, drop::ReadLines(in, kLines.size()), {}, {}};
  for (size_t i = 0; i < kLines.size(); ++i) {
    image.lines[i] = Trim(image.lines[i]);
    drop::TakeLine(d, kLines[i], image.lines[i]);
  }
  PortTest(d);
  drop::ReadLinesAfterFormat(in, image);
}

LocalLogonSource DoorSysLocalLogon(const DoorContext& d) {
  if (d.comPort == 0) return {"line 1 " + LineIs(d.comPortText)};
  return {"line 2 " + LineIs(drop::ImageLine(d.dropImage.file, 2))};
}

void WriteDoorSysImage(const platform::Platform& platform, const DoorContext& door, const std::string& path,
                       const DropFileImage& image) {
  drop::WriteLines(platform, path, drop::WithLinesAfterFormat(drop::SlotLines(door, image, kLines), image));
}

void WriteDoorSys(CallState& call) {
  const DoorContext& d = call.door;
  WriteDoorSysImage(call.platform, d, d.dropFilePath, drop::ImageAt(d.dropImage, d.dropFilePath));
}

}  // namespace hatchwork
