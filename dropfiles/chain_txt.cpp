// CHAIN.TXT: 21 lines, then 9 more that newer boards add (all or none).
// Its times are in seconds; all 30 lines are written back.
#include <iterator>
#include <span>
#include <string>

#include "dropfiles/drop_io.h"
#include "dropfiles/dropfiles.h"
#include "framework/context/convert.h"
#include "framework/context/door_context.h"
#include "framework/context/errors.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace hatchwork {

namespace {

using drop::LineSlot;
using Line = const std::string&;
using Ctx = const DoorContext&;

// Whole minutes of a count of seconds; the remainder is dropped.
int16_t MinutesOf(Line seconds) { return ToInt16(static_cast<double>(Int32Value(seconds) / 60)); }

// "KB" anywhere marks the sysop at the keyboard.
std::string SpeedOf(Line l) {
  return l.find("KB") != std::string::npos ? std::string("LOCAL") : Trim(l);
}

std::string Decimal(int64_t value) { return NumberText(value); }

constexpr size_t kRequiredLines = 21;

// Lines 1 to 30 as read and as written back; 22 to 30 are optional.
constexpr LineSlot kLines[] = {
    /* 1 */
    {[](DoorContext& d, Line l) { d.userRecord = Int16Value(l); },
     [](Ctx d) { return Decimal(d.userRecord); }},
    /* 2 */ {[](DoorContext& d, Line l) { d.aliasName = l; }, [](Ctx d) { return d.aliasName; }},
    /* 3 */
    {[](DoorContext& d, Line l) {
       d.userName = Trim(l);
       size_t blank = d.userName.find(' ');
       if (blank != std::string::npos) d.firstName = d.userName.substr(0, blank);
     },
     [](Ctx d) { return d.userName; }},
    /* 4 */ {[](DoorContext& d, Line l) { d.callsign = l; }, [](Ctx d) { return d.callsign; }},
    /* 5 */ {[](DoorContext& d, Line l) { d.ageText = l; }, [](Ctx d) { return d.ageText; }},
    /* 6 */ {[](DoorContext& d, Line l) { d.sexText = l; }, [](Ctx d) { return d.sexText; }},
    /* 7 */ {[](DoorContext& d, Line l) { d.goldText = l; }, [](Ctx d) { return d.goldText; }},
    /* 8 */ {[](DoorContext& d, Line l) { d.lastCallDate = Trim(l); }, [](Ctx d) { return d.lastCallDate; }},
    /* 9 */
    {[](DoorContext& d, Line l) { d.screenWidthText = l; }, [](Ctx d) { return d.screenWidthText; }},
    /* 10 */
    {[](DoorContext& d, Line l) { d.pageLength = Int16Value(l); },
     [](Ctx d) { return Decimal(d.pageLength); }},
    /* 11 */
    {[](DoorContext& d, Line l) { d.securityLevel = Int32Value(l); },
     [](Ctx d) { return Decimal(d.securityLevel); }},
    /* 12 co-sysop: never granted by the door */
    {[](DoorContext&, Line) {}, [](Ctx) { return std::string(" 0"); }},
    /* 13 */
    {[](DoorContext& d, Line l) {
       d.chainSysopText = l;
       d.isSysop = Int16Value(l);
     },
     [](Ctx d) { return Decimal(d.isSysop); }},
    /* 14 */
    {[](DoorContext& d, Line l) {
       if (l.find('1') != std::string::npos) d.ansiEnabled = -1;
     },
     [](Ctx d) { return std::string(d.ansiEnabled == -1 ? "1" : "0"); }},
    /* 15 remote flag */
    {[](DoorContext& d, Line l) { d.localMode = NumericValue(l) == 1 ? 0 : 1; },
     [](Ctx d) { return std::string(d.localMode == 1 ? "0" : "1"); }},
    /* 16 seconds left */
    {[](DoorContext& d, Line l) { d.timeLeftAtStart = MinutesOf(l); },
     [](Ctx d) { return Decimal(int64_t{d.minutesLeft} * 60); }},
    /* 17 */ {[](DoorContext& d, Line l) { d.gfilesDir = l; }, [](Ctx d) { return d.gfilesDir; }},
    /* 18 */ {[](DoorContext& d, Line l) { d.dataDir = l; }, [](Ctx d) { return d.dataDir; }},
    /* 19 */ {[](DoorContext& d, Line l) { d.logFileName = l; }, [](Ctx d) { return d.logFileName; }},
    /* 20 speed: the line goes back as the board wrote it */
    {[](DoorContext& d, Line l) {
       d.chainSpeedText = l;
       d.baudRate = SpeedOf(l);
     },
     [](Ctx d) {
       if (SpeedOf(d.chainSpeedText) == d.baudRate) return d.chainSpeedText;
       return d.baudRate == "LOCAL" ? std::string("KB") : d.baudRate;
     }},
    /* 21 */
    {[](DoorContext& d, Line l) {
       d.comPortText = l;
       d.comPort = Int16Value(l);
     },
     [](Ctx d) { return Decimal(d.comPort); }},
    /* 22 */ {[](DoorContext& d, Line l) { d.bbsName = l; }, [](Ctx d) { return d.bbsName; }},
    /* 23 sysop name, in place of the line 13 text */
    {[](DoorContext& d, Line l) { d.chainSysopText = l; }, [](Ctx d) { return d.chainSysopText; }},
    /* 24 */
    {[](DoorContext& d, Line l) { d.logonSeconds = Int32Value(l); },
     [](Ctx d) { return Decimal(d.logonSeconds); }},
    /* 25 seconds on so far */
    {[](DoorContext& d, Line l) { d.minutesOnline = MinutesOf(l); },
     [](Ctx d) { return Decimal(int64_t{d.minutesOnline} * 60); }},
    /* 26 */
    {[](DoorContext& d, Line l) { d.uploadKBytes = NumericValue(l); },
     [](Ctx d) { return NumberText(d.uploadKBytes); }},
    /* 27 */
    {[](DoorContext& d, Line l) { d.uploads = Int16Value(l); }, [](Ctx d) { return Decimal(d.uploads); }},
    /* 28 */
    {[](DoorContext& d, Line l) { d.downloadKBytes = NumericValue(l); },
     [](Ctx d) { return NumberText(d.downloadKBytes); }},
    /* 29 */
    {[](DoorContext& d, Line l) { d.downloads = Int16Value(l); },
     [](Ctx d) { return Decimal(d.downloads); }},
    /* 30 */
    {[](DoorContext& d, Line l) { d.dataBitsText = l; }, [](Ctx d) { return d.dataBitsText; }},
};
static_assert(std::size(kLines) == 30);

}  // namespace

void ReadChainTxt() {
  DoorContext& d = Door();
  d.chainMode = 1;
  Locations().readers = 130;
  platform::TextInput in(d.dropFilePath);
  std::span<const LineSlot> lines(kLines);
  drop::ReadSlots(in, d, lines.first(kRequiredLines));
  if (!in.AtEnd()) drop::ReadSlots(in, d, lines.subspan(kRequiredLines));
  d.displayOn = -1;
  d.nodeNumber = 1;
  // The file names no logon minute, and the time accounting counts the time
  // on line from it: without one, line 25 would go back as the seconds
  // since midnight. Take it as now less the time on line the file gives.
  const platform::LocalTime now = platform::Current().clock->Now();
  const int nowMinute = now.hour * 60 + now.minute;
  d.logonMinute = static_cast<int16_t>(((nowMinute - d.minutesOnline % 1440) % 1440 + 1440) % 1440);
}

void WriteChainTxt() {
  const DoorContext& d = Door();
  drop::WriteLines(d.dropFilePath, drop::SlotLines(d, kLines));
}

}  // namespace hatchwork
