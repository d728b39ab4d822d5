// CALLINFO.BBS: 30 lines, then up to 6 that newer boards add. All 36 are
// written back, the missing ones from their start values.
#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include "dropfiles/drop_io.h"
#include "dropfiles/dropfiles.h"
#include "framework/context/convert.h"
#include "framework/context/door_context.h"
#include "framework/context/errors.h"
#include "platform/files.h"

namespace hatchwork {

namespace {

using drop::LineSlot;
using Line = const std::string&;
using Ctx = const DoorContext&;

// Line 2 holds a one-digit code for the connect speed.
constexpr struct {
  std::string_view code, speed;
} kSpeedCodes[] = {{"0", "2400"}, {"1", "300"},   {"2", "1200"},
                   {"3", "9600"}, {"4", "19200"}, {"5", "LOCAL"}};

void ReadSpeedCode(DoorContext& d, Line l) {
  for (const auto& c : kSpeedCodes) {
    if (l == c.code) {
      d.baudRate = c.speed;
      if (c.code == "5") d.localMode = 1;
      return;
    }
  }
  d.baudRate = l;  // a code the table does not know is kept as it is
}

std::string SpeedCode(Ctx d) {
  for (const auto& c : kSpeedCodes)
    if (d.baudRate == c.speed) return std::string(c.code);
  return d.baudRate;
}

// Line 29: anything but COM1 to COM4 (with or without the colon) is a
// local logon.
void ReadPort(DoorContext& d, Line l) {
  static constexpr struct {
    std::string_view bare, colon;
    int16_t port;
  } kPorts[] = {{"COM1", "COM1:", 1}, {"COM2", "COM2:", 2}, {"COM3", "COM3:", 3}, {"COM4", "COM4:", 4}};
  d.comPortText = l;
  for (const auto& p : kPorts) {
    if (l == p.bare || l == p.colon) {
      d.comPort = p.port;
      return;
    }
  }
  d.comPort = 0;
  d.localMode = 1;
  d.baudRate = "LOCAL";
}

std::string Trimmed(int64_t value) { return TrimmedNumberText(value); }
std::string Trimmed(double value) { return TrimmedNumberText(value); }

constexpr size_t kRequiredLines = 30;

// Lines 1 to 36 as read and as written back; lines 31 to 36 are optional.
constexpr LineSlot kLines[] = {
    /* 1 */ {[](DoorContext& d, Line l) { d.userName = l; }, [](Ctx d) { return d.userName; }},
    /* 2 */ {ReadSpeedCode, SpeedCode},
    /* 3 */ {[](DoorContext& d, Line l) { d.city = l; }, [](Ctx d) { return d.city; }},
    /* 4 */
    {[](DoorContext& d, Line l) { d.securityLevel = Int32Value(l); },
     [](Ctx d) { return Trimmed(int64_t{d.securityLevel}); }},
    /* 5 */
    {[](DoorContext& d, Line l) { d.timeLeftAtStart = Int16Value(l); },
     [](Ctx d) { return Trimmed(int64_t{d.minutesLeft}); }},
    /* 6 */
    {[](DoorContext& d, Line l) {
       d.graphicsText = l;
       d.ansiEnabled = Trim(l) == "COLOR" ? -1 : 0;
     },
     [](Ctx d) { return d.graphicsText; }},
    /* 7 */ {[](DoorContext& d, Line l) { d.password = l; }, [](Ctx d) { return d.password; }},
    /* 8 */
    {[](DoorContext& d, Line l) {
       d.userRecord = Int16Value(l);
       d.isSysop = d.userRecord == 1 ? 1 : 0;
     },
     [](Ctx d) { return Trimmed(int64_t{d.userRecord}); }},
    /* 9 */
    {[](DoorContext& d, Line l) { d.minutesOnline = Int16Value(l); },
     [](Ctx d) { return Trimmed(int64_t{d.minutesOnline}); }},
    /* 10 */
    {[](DoorContext& d, Line l) { d.callinfoLine10 = l; }, [](Ctx d) { return d.callinfoLine10; }},
    /* 11 */
    {[](DoorContext& d, Line l) {
       d.logonTimeText = l;
       d.logonTime = Trim(LeftText(l, 5));
       d.logonMinute = drop::LogonMinute(d.logonTime);
     },
     [](Ctx d) { return d.logonTimeText; }},
    /* 12 */
    {[](DoorContext& d, Line l) { d.conferencesText = l; }, [](Ctx d) { return d.conferencesText; }},
    /* 13 */
    {[](DoorContext& d, Line l) { d.filesToday = Int16Value(l); },
     [](Ctx d) { return Trimmed(int64_t{d.filesToday}); }},
    /* 14 */
    {[](DoorContext& d, Line l) { d.maxDailyDownloadK = NumericValue(l); },
     [](Ctx d) { return Trimmed(d.maxDailyDownloadK); }},
    /* 15 */
    {[](DoorContext& d, Line l) { d.dailyDownloadK = NumericValue(l); },
     [](Ctx d) { return Trimmed(d.dailyDownloadK); }},
    /* 16 */
    {[](DoorContext& d, Line l) { d.callinfoValue16 = NumericValue(l); },
     [](Ctx d) { return Trimmed(d.callinfoValue16); }},
    /* 17 */ {[](DoorContext& d, Line l) { d.homePhone = l; }, [](Ctx d) { return d.homePhone; }},
    /* 18 MM/DD/YY */
    {[](DoorContext& d, Line l) {
       d.lastCallDateText = l;
       d.lastCallDate = std::string(LeftText(l, 8));
       for (char& c : d.lastCallDate)
         if (c == '/') c = '-';
     },
     [](Ctx d) { return d.lastCallDateText; }},
    /* 19 */ {[](DoorContext& d, Line l) { d.expertMode = l; }, [](Ctx d) { return d.expertMode; }},
    /* 20 */
    {[](DoorContext& d, Line l) { d.defaultProtocol = l; }, [](Ctx d) { return d.defaultProtocol; }},
    /* 21 */ {[](DoorContext& d, Line l) { d.lastScanDate = l; }, [](Ctx d) { return d.lastScanDate; }},
    /* 22 */
    {[](DoorContext& d, Line l) { d.timesOn = Int16Value(l); },
     [](Ctx d) { return Trimmed(int64_t{d.timesOn}); }},
    /* 23 */
    {[](DoorContext& d, Line l) { d.pageLength = Int16Value(l); },
     [](Ctx d) { return Trimmed(int64_t{d.pageLength}); }},
    /* 24 */
    {[](DoorContext& d, Line l) { d.callinfoLine24 = l; }, [](Ctx d) { return d.callinfoLine24; }},
    /* 25 */
    {[](DoorContext& d, Line l) { d.uploads = Int16Value(l); },
     [](Ctx d) { return Trimmed(int64_t{d.uploads}); }},
    /* 26 */
    {[](DoorContext& d, Line l) { d.downloads = Int16Value(l); },
     [](Ctx d) { return Trimmed(int64_t{d.downloads}); }},
    /* 27 */
    {[](DoorContext& d, Line l) { d.callinfoLine27 = l; }, [](Ctx d) { return d.callinfoLine27; }},
    /* 28 */
    {[](DoorContext& d, Line l) {
       d.connectTypeText = l;
       if (UpperCase(Trim(l)) == "LOCAL") {
         d.baudRate = "LOCAL";
         d.localMode = 1;
       }
     },
     [](Ctx d) { return d.connectTypeText; }},
    /* 29 */ {ReadPort, [](Ctx d) { return d.comPortText; }},
    /* 30 */ {[](DoorContext& d, Line l) { d.birthDate = l; }, [](Ctx d) { return d.birthDate; }},
    /* 31 */ {[](DoorContext& d, Line l) { d.portSpeed = l; }, [](Ctx d) { return d.portSpeed; }},
    /* 32 */
    {[](DoorContext& d, Line l) { d.callinfoLine32 = l; }, [](Ctx d) { return d.callinfoLine32; }},
    /* 33 (its MNP test needs line 34, see ReadCallinfo) */
    {[](DoorContext& d, Line l) { d.modemTypeText = l; }, [](Ctx d) { return d.modemTypeText; }},
    /* 34 */
    {[](DoorContext& d, Line l) { d.callinfoLine34 = l; }, [](Ctx d) { return d.callinfoLine34; }},
    /* 35 */
    {[](DoorContext& d, Line l) { d.nodeNumber = Int16Value(l); },
     [](Ctx d) { return Trimmed(int64_t{d.nodeNumber}); }},
    /* 36 */
    {[](DoorContext& d, Line l) { d.callinfoLine36 = l; }, [](Ctx d) { return d.callinfoLine36; }},
};
static_assert(std::size(kLines) == 36);

}  // namespace

void ReadCallinfo() {
  DoorContext& d = Door();
  d.callinfoMode = 1;
  Locations().readers = 20;
  platform::TextInput in(d.dropFilePath);
  if (in.Length() < 12) throw ReaderEnd{"Error reading " + d.dropFilePath, 3};
  std::span<const LineSlot> lines(kLines);
  drop::ReadSlots(in, d, lines.first(kRequiredLines));
  d.nodeNumber = 1;
  size_t lineCount = kRequiredLines;
  for (const LineSlot& slot : lines.subspan(kRequiredLines)) {
    if (in.AtEnd()) break;
    slot.read(d, in.ReadLine());
    ++lineCount;
    // The modem type counts only when the file goes on after it.
    if (lineCount == 33 && !in.AtEnd() && d.modemTypeText.find("MNP") != std::string::npos)
      d.errorCorrected = -1;
  }
  d.displayOn = -1;
}

void WriteCallinfo() {
  const DoorContext& d = Door();
  drop::WriteLines(d.dropFilePath, drop::SlotLines(d, kLines));
}

}  // namespace hatchwork
