// SFDOORS.DAT: 32 lines; the logon time is in seconds after midnight and
// the flags are "TRUE"/"FALSE".
#include <iterator>
#include <string>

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

std::string Trimmed(int64_t value) { return TrimmedNumberText(value); }
std::string Trimmed(double value) { return TrimmedNumberText(value); }

// H:M without leading zeros (9:05 is "9:5").
std::string HourMinute(int32_t seconds) {
  return Trimmed(int64_t{seconds / 3600}) + ":" + Trimmed(int64_t{seconds % 3600 / 60});
}

// Lines 1 to 32 as read and as written back.
constexpr LineSlot kLines[] = {
    /* 1 */
    {[](DoorContext& d, Line l) { d.userRecord = Int16Value(l); },
     [](Ctx d) { return Trimmed(int64_t{d.userRecord}); }},
    /* 2 */ {[](DoorContext& d, Line l) { d.userName = Trim(l); }, [](Ctx d) { return d.userName; }},
    /* 3 */ {[](DoorContext& d, Line l) { d.password = Trim(l); }, [](Ctx d) { return d.password; }},
    /* 4 */ {[](DoorContext& d, Line l) { d.firstName = Trim(l); }, [](Ctx d) { return d.firstName; }},
    /* 5 speed, 0 for the sysop at the keyboard */
    {[](DoorContext& d, Line l) { d.baudRate = NumericValue(l) != 0 ? l : std::string("LOCAL"); },
     [](Ctx d) { return d.baudRate == "LOCAL" ? std::string("0") : d.baudRate; }},
    /* 6 */
    {[](DoorContext& d, Line l) {
       d.comPortText = l;
       d.comPort = Int16Value(l);
     },
     [](Ctx d) { return d.comPortText; }},
    /* 7 */
    {[](DoorContext& d, Line l) { d.timeLeftAtStart = Int16Value(l); },
     [](Ctx d) { return Trimmed(int64_t{d.minutesLeft}); }},
    /* 8 */
    {[](DoorContext& d, Line l) { d.sfdoorsValue8 = Int32Value(l); },
     [](Ctx d) { return Trimmed(int64_t{d.sfdoorsValue8}); }},
    /* 9 */ {[](DoorContext& d, Line l) { d.sfdoorsLine9 = l; }, [](Ctx d) { return d.sfdoorsLine9; }},
    /* 10 ANSI graphics */
    {[](DoorContext& d, Line l) {
       d.sfdoorsGraphicsText = l;
       if (UpperCase(Trim(l)) == "TRUE") {
         d.ansiDetected = -1;
         d.ansiEnabled = -1;
       }
     },
     [](Ctx d) { return d.sfdoorsGraphicsText; }},
    /* 11 */
    {[](DoorContext& d, Line l) { d.securityLevel = Int32Value(l); },
     [](Ctx d) { return Trimmed(int64_t{d.securityLevel}); }},
    /* 12 */
    {[](DoorContext& d, Line l) { d.uploads = Int16Value(l); },
     [](Ctx d) { return Trimmed(int64_t{d.uploads}); }},
    /* 13 */
    {[](DoorContext& d, Line l) { d.downloads = Int16Value(l); },
     [](Ctx d) { return Trimmed(int64_t{d.downloads}); }},
    /* 14 */
    {[](DoorContext& d, Line l) { d.minutesAllowed = Int16Value(l); },
     [](Ctx d) { return Trimmed(int64_t{d.minutesAllowed}); }},
    /* 15 logon, seconds after midnight; the logon minute stays the clock's */
    {[](DoorContext& d, Line l) {
       d.logonSeconds = Int32Value(l);
       d.logonTime = HourMinute(d.logonSeconds);
     },
     [](Ctx d) { return Trimmed(int64_t{d.logonSeconds}); }},
    /* 16 */
    {[](DoorContext& d, Line l) { d.sfdoorsValue16 = Int32Value(l); },
     [](Ctx d) { return Trimmed(int64_t{d.sfdoorsValue16}); }},
    /* 17 */ {[](DoorContext& d, Line l) { d.sfdoorsLine17 = l; }, [](Ctx d) { return d.sfdoorsLine17; }},
    /* 18 */ {[](DoorContext& d, Line l) { d.sfdoorsLine18 = l; }, [](Ctx d) { return d.sfdoorsLine18; }},
    /* 19 */ {[](DoorContext& d, Line l) { d.sfdoorsLine19 = l; }, [](Ctx d) { return d.sfdoorsLine19; }},
    /* 20 */ {[](DoorContext& d, Line l) { d.sfdoorsLine20 = l; }, [](Ctx d) { return d.sfdoorsLine20; }},
    /* 21 error-correcting connection: upper-cased but not trimmed */
    {[](DoorContext& d, Line l) {
       if (UpperCase(l) == "TRUE") d.errorCorrected = 1;
     },
     [](Ctx d) { return std::string(d.errorCorrected == 1 ? "TRUE" : "FALSE"); }},
    /* 22 */ {[](DoorContext& d, Line l) { d.sfdoorsLine22 = l; }, [](Ctx d) { return d.sfdoorsLine22; }},
    /* 23 */ {[](DoorContext& d, Line l) { d.sfdoorsLine23 = l; }, [](Ctx d) { return d.sfdoorsLine23; }},
    /* 24 */
    {[](DoorContext& d, Line l) { d.nodeNumber = Int16Value(l); },
     [](Ctx d) { return Trimmed(int64_t{d.nodeNumber}); }},
    /* 25 */
    {[](DoorContext& d, Line l) { d.sfdoorsValue25 = Int16Value(l); },
     [](Ctx d) { return Trimmed(int64_t{d.sfdoorsValue25}); }},
    /* 26 */
    {[](DoorContext& d, Line l) { d.sfdoorsValue26 = Int16Value(l); },
     [](Ctx d) { return Trimmed(int64_t{d.sfdoorsValue26}); }},
    /* 27 not kept */ {[](DoorContext&, Line) {}, [](Ctx) { return std::string("0"); }},
    /* 28 */
    {[](DoorContext& d, Line l) { d.dailyDownloadK = NumericValue(l); },
     [](Ctx d) { return Trimmed(d.dailyDownloadK); }},
    /* 29 */
    {[](DoorContext& d, Line l) { d.uploadKBytes = NumericValue(l); },
     [](Ctx d) { return Trimmed(d.uploadKBytes); }},
    /* 30 */
    {[](DoorContext& d, Line l) { d.downloadKBytes = NumericValue(l); },
     [](Ctx d) { return Trimmed(d.downloadKBytes); }},
    /* 31 */ {[](DoorContext& d, Line l) { d.homePhone = l; }, [](Ctx d) { return d.homePhone; }},
    /* 32 */ {[](DoorContext& d, Line l) { d.city = l; }, [](Ctx d) { return d.city; }},
};
static_assert(std::size(kLines) == 32);

}  // namespace

void ReadSfdoors() {
  DoorContext& d = Door();
  d.sfdoorsMode = 1;
  d.displayOn = -1;
  d.lastCallDate = drop::ClockShortDate();
  d.logonTime = drop::ClockHourMinute();
  d.logonMinute = drop::LogonMinute(d.logonTime);
  d.timesOn = 1;
  Locations().readers = 120;
  platform::TextInput in(d.dropFilePath);
  drop::ReadSlots(in, d, kLines);
}

void WriteSfdoors() {
  const DoorContext& d = Door();
  drop::WriteLines(d.dropFilePath, drop::SlotLines(d, kLines));
}

}  // namespace hatchwork
