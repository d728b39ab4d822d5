// DOOR.SYS: 52 text lines, each read whole and trimmed; written back as the
// same 52 lines with the values the door keeps up to date.
#include <array>

#include "dropfiles/drop_io.h"
#include "dropfiles/dropfiles.h"
#include "framework/context/convert.h"
#include "framework/context/door_context.h"
#include "framework/context/errors.h"
#include "platform/files.h"

namespace hatchwork {

namespace {

using drop::LineSlot;

std::string Decimal(int64_t value) { return TrimmedNumberText(value); }
std::string RealDecimal(double value) { return TrimmedNumberText(value); }
int16_t YesFlag(const std::string& line) { return line == "Y" ? -1 : 0; }
std::string YesNo(int16_t flag) { return flag == -1 ? "Y" : "N"; }

// Line n of the file is kLines[n - 1]. Line 1 only keeps the port text here;
// the port test runs once line 2 has set the connect speed (ReadDoorSys).
const std::array<LineSlot, 52> kLines = {{
    /* 1 */ {[](DoorContext& d, const std::string& s) { d.comPortText = s; },
             [](const DoorContext& d) { return d.comPortText; }},
    /* 2 */ {[](DoorContext& d, const std::string& s) { d.baudRateText = d.baudRate = s; },
             [](const DoorContext& d) { return d.baudRateText; }},
    /* 3 */
    {[](DoorContext& d, const std::string& s) {
       d.dataBitsText = s;
       d.dataBits = Int16Value(s);
     },
     [](const DoorContext& d) { return Decimal(d.dataBits); }},
    /* 4 */ {[](DoorContext& d, const std::string& s) { d.nodeNumber = Int16Value(s); },
             [](const DoorContext& d) { return Decimal(d.nodeNumber); }},
    /* 5 */ {[](DoorContext& d, const std::string& s) { d.portSpeed = s; },
             [](const DoorContext& d) { return d.portSpeed; }},
    /* 6 */ {[](DoorContext& d, const std::string& s) { d.displayOn = YesFlag(s); },
             [](const DoorContext& d) { return YesNo(d.displayOn); }},
    /* 7 */ {[](DoorContext& d, const std::string& s) { d.printerOn = YesFlag(s); },
             [](const DoorContext& d) { return YesNo(d.printerOn); }},
    /* 8 */ {[](DoorContext& d, const std::string& s) { d.pageBell = YesFlag(s); },
             [](const DoorContext& d) { return YesNo(d.pageBell); }},
    /* 9 */ {[](DoorContext& d, const std::string& s) { d.callerAlarm = YesFlag(s); },
             [](const DoorContext& d) { return YesNo(d.callerAlarm); }},
    /* 10 */ {[](DoorContext& d, const std::string& s) { d.userName = s; },
              [](const DoorContext& d) { return d.userName; }},
    /* 11 */ {[](DoorContext& d, const std::string& s) { d.city = s; },
              [](const DoorContext& d) { return d.city; }},
    /* 12 */ {[](DoorContext& d, const std::string& s) { d.homePhone = s; },
              [](const DoorContext& d) { return d.homePhone; }},
    /* 13 */ {[](DoorContext& d, const std::string& s) { d.dataPhone = s; },
              [](const DoorContext& d) { return d.dataPhone; }},
    /* 14 */ {[](DoorContext& d, const std::string& s) { d.password = s; },
              [](const DoorContext& d) { return d.password; }},
    /* 15 */ {[](DoorContext& d, const std::string& s) { d.securityLevel = Int32Value(s); },
              [](const DoorContext& d) { return Decimal(d.securityLevel); }},
    /* 16 */ {[](DoorContext& d, const std::string& s) { d.timesOn = Int16Value(s); },
              [](const DoorContext& d) { return Decimal(d.timesOn); }},
    /* 17: MM/DD/YY, held as MM-DD-YY */
    {[](DoorContext& d, const std::string& s) {
       d.lastCallDate = drop::MidText(s, 1, 2) + "-" + drop::MidText(s, 4, 2) + "-" + drop::MidText(s, 7, 2);
     },
     [](const DoorContext& d) { return d.lastCallDate; }},
    /* 18 */ {[](DoorContext& d, const std::string& s) { d.secondsLeftText = s; },
              [](const DoorContext& d) { return d.secondsLeftText; }},
    /* 19 */ {[](DoorContext& d, const std::string& s) { d.timeLeftAtStart = Int16Value(s); },
              [](const DoorContext& d) { return Decimal(d.minutesLeft); }},
    /* 20 */
    {[](DoorContext& d, const std::string& s) {
       d.graphicsText = s;
       d.ansiEnabled = s == "GR" ? -1 : 0;
     },
     [](const DoorContext& d) { return d.graphicsText; }},
    /* 21 */ {[](DoorContext& d, const std::string& s) { d.pageLength = Int16Value(s); },
              [](const DoorContext& d) { return Decimal(d.pageLength); }},
    /* 22 */ {[](DoorContext& d, const std::string& s) { d.expertMode = s; },
              [](const DoorContext& d) { return d.expertMode; }},
    /* 23 */ {[](DoorContext& d, const std::string& s) { d.conferencesText = s; },
              [](const DoorContext& d) { return d.conferencesText; }},
    /* 24 */ {[](DoorContext& d, const std::string& s) { d.conferenceText = s; },
              [](const DoorContext& d) { return TrimLeft(d.conferenceText); }},
    /* 25 */ {[](DoorContext& d, const std::string& s) { d.expirationDate = s; },
              [](const DoorContext& d) { return d.expirationDate; }},
    /* 26 */
    {[](DoorContext& d, const std::string& s) {
       d.userRecord = Int16Value(s);
       d.isSysop = d.userRecord == 1 ? 1 : 0;
     },
     [](const DoorContext& d) { return Decimal(d.userRecord); }},
    /* 27 */ {[](DoorContext& d, const std::string& s) { d.defaultProtocol = s; },
              [](const DoorContext& d) { return d.defaultProtocol; }},
    /* 28 */ {[](DoorContext& d, const std::string& s) { d.uploads = Int16Value(s); },
              [](const DoorContext& d) { return Decimal(d.uploads); }},
    /* 29 */ {[](DoorContext& d, const std::string& s) { d.downloads = Int16Value(s); },
              [](const DoorContext& d) { return Decimal(d.downloads); }},
    /* 30 */ {[](DoorContext& d, const std::string& s) { d.dailyDownloadK = NumericValue(s); },
              [](const DoorContext& d) { return RealDecimal(d.dailyDownloadK); }},
    /* 31 */ {[](DoorContext& d, const std::string& s) { d.maxDailyDownloadK = NumericValue(s); },
              [](const DoorContext& d) { return RealDecimal(d.maxDailyDownloadK); }},
    /* 32 */ {[](DoorContext& d, const std::string& s) { d.birthDate = s; },
              [](const DoorContext& d) { return d.birthDate; }},
    /* 33 */ {[](DoorContext& d, const std::string& s) { d.mainDir = s; },
              [](const DoorContext& d) { return d.mainDir; }},
    /* 34 */ {[](DoorContext& d, const std::string& s) { d.genDir = s; },
              [](const DoorContext& d) { return d.genDir; }},
    /* 35 */ {[](DoorContext& d, const std::string& s) { d.sysopName = s; },
              [](const DoorContext& d) { return d.sysopName; }},
    /* 36 */ {[](DoorContext& d, const std::string& s) { d.aliasName = s; },
              [](const DoorContext& d) { return d.aliasName; }},
    /* 37 */ {[](DoorContext& d, const std::string& s) { d.eventTime = s; },
              [](const DoorContext& d) { return d.eventTime; }},
    /* 38 */ {[](DoorContext& d, const std::string& s) { d.errorCorrected = s == "Y" ? 1 : 0; },
              [](const DoorContext& d) { return std::string(d.errorCorrected == 1 ? "Y" : "N"); }},
    /* 39 */ {[](DoorContext& d, const std::string& s) { d.ansiText = s; },
              [](const DoorContext& d) { return d.ansiText; }},
    /* 40 */
    {[](DoorContext& d, const std::string& s) {
       d.dorinfoLine6 = s;
       d.recordLockingOn = s == "Y" ? 1 : 0;
     },
     [](const DoorContext& d) { return d.dorinfoLine6; }},
    /* 41 */ {[](DoorContext& d, const std::string& s) { d.defaultColor = Int16Value(s); },
              [](const DoorContext& d) { return Decimal(d.defaultColor); }},
    /* 42 */ {[](DoorContext& d, const std::string& s) { d.timeCredits = Int16Value(s); },
              [](const DoorContext& d) { return Decimal(d.timeCredits); }},
    /* 43 */ {[](DoorContext& d, const std::string& s) { d.lastScanDate = s; },
              [](const DoorContext& d) { return d.lastScanDate; }},
    /* 44 */
    {[](DoorContext& d, const std::string& s) {
       d.logonTime = s;
       d.logonMinute = drop::LogonMinute(s);
     },
     [](const DoorContext& d) { return d.logonTime; }},
    /* 45 */ {[](DoorContext& d, const std::string& s) { d.lastCallTime = s; },
              [](const DoorContext& d) { return d.lastCallTime; }},
    /* 46 */ {[](DoorContext& d, const std::string& s) { d.maxDailyFiles = Int16Value(s); },
              [](const DoorContext& d) { return Decimal(d.maxDailyFiles); }},
    /* 47 */ {[](DoorContext& d, const std::string& s) { d.filesToday = Int16Value(s); },
              [](const DoorContext& d) { return Decimal(d.filesToday); }},
    /* 48 */ {[](DoorContext& d, const std::string& s) { d.uploadKBytes = NumericValue(s); },
              [](const DoorContext& d) { return RealDecimal(d.uploadKBytes); }},
    /* 49 */ {[](DoorContext& d, const std::string& s) { d.downloadKBytes = NumericValue(s); },
              [](const DoorContext& d) { return RealDecimal(d.downloadKBytes); }},
    /* 50 */ {[](DoorContext& d, const std::string& s) { d.userComment = s; },
              [](const DoorContext& d) { return d.userComment; }},
    /* 51 */ {[](DoorContext& d, const std::string& s) { d.doorsOpened = Int16Value(s); },
              [](const DoorContext& d) { return Decimal(d.doorsOpened); }},
    /* 52 */ {[](DoorContext& d, const std::string& s) { d.messagesLeft = Int16Value(s); },
              [](const DoorContext& d) { return Decimal(d.messagesLeft); }},
}};

// Only COM1: to COM4: name a port; anything else is a local logon.
void PortTest(DoorContext& d) {
  static const std::array<const char*, 4> kPorts = {"COM1:", "COM2:", "COM3:", "COM4:"};
  for (size_t i = 0; i < kPorts.size(); ++i) {
    if (d.comPortText == kPorts[i]) {
      d.comPort = static_cast<int16_t>(i + 1);
      return;
    }
  }
  d.comPort = 0;
  d.localMode = 1;
  d.baudRate = "LOCAL";
}

}  // namespace

void ReadDoorSys() {
  DoorContext& d = Door();
  d.doorSysMode = 1;

  Locations().readers = 30;
  platform::TextInput in(d.dropFilePath);
  if (in.Length() < 12) throw ReaderEnd{"Error reading " + d.dropFilePath, 3};
  std::vector<std::string> lines = drop::ReadLines(in, kLines.size());
  for (size_t i = 0; i < kLines.size(); ++i) kLines[i].read(d, Trim(lines[i]));
  PortTest(d);
}

void WriteDoorSys() {
  const DoorContext& d = Door();
  drop::WriteLines(d.dropFilePath, drop::SlotLines(d, kLines));
}

}  // namespace hatchwork
