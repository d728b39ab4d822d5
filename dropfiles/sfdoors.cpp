// SFDOORS.DAT: 32 lines; the logon time is in seconds after midnight and
// the flags are "TRUE"/"FALSE".
#include <chrono>
#include <iterator>
#include <string>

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

using drop::Int16;
using drop::Int32;
using drop::LineSlot;
using drop::Real;
using drop::Text;
using drop::TrimmedText;
using D = DoorContext;
using Line = const std::string&;
using Ctx = const DoorContext&;

std::string Trimmed(int64_t value) { return TrimmedNumberText(value); }

// H:M without leading zeros (9:05 is "9:5").
std::string HourMinute(int32_t seconds) {
  // Leftover seconds are dropped: 32730 is 9 hours and 330 seconds, which gives "9:5".
  return Trimmed(int64_t{seconds / 3600}) + ":" + Trimmed(int64_t{seconds % 3600 / 60});
}

// Lines 1 to 32 as read and as written back.
constexpr LineSlot kLines[] = {
    /* 1 */ Int16<&D::userRecord>,
    /* 2 */ TrimmedText<&D::userName>,
    /* 3 */ TrimmedText<&D::password>,
    /* 4 */ TrimmedText<&D::firstName>,
    /* 5 speed, 0 for the sysop at the keyboard */
    {[](DoorContext& d, Line l) { d.baudRate = NumericValue(l) != 0 ? l : std::string("LOCAL"); },
     [](Ctx d) { return d.baudRate == "LOCAL" ? std::string("0") : d.baudRate; }},
    /* 6 */
    {[](DoorContext& d, Line l) {
       // The text is kept beside the number so that the line goes back exactly as it was read.
       d.comPortText = l;
       d.comPort = Int16Value(l);
     },
     [](Ctx d) { return d.comPortText; }},
    /* 7 */
    {[](DoorContext& d, Line l) { d.timeLeftAtStart = Int16Value(l); },
     [](Ctx d) { return Trimmed(int64_t{d.minutesLeft}); }},
    /* 8 */ drop::KeptInt32<>,
    /* 9 */ drop::Kept,
    /* 10 ANSI graphics */
    {[](DoorContext& d, Line l) {
       // Only TRUE changes anything; any other text leaves both flags as they were before the file
       // was read.
       if (UpperCase(Trim(l)) == "TRUE") {
         d.ansiDetected = true;
         d.ansiEnabled = true;
       }
     },
     nullptr},
    /* 11 */ Int32<&D::securityLevel>,
    /* 12 */ Int16<&D::uploads>,
    /* 13 */ Int16<&D::downloads>,
    /* 14 */ Int16<&D::minutesAllowed>,
    /* 15 logon, seconds after midnight; the logon minute stays the clock's */
    {[](DoorContext& d, Line l) {
       // The count is kept because the H:M text loses the seconds: 32730 shows as "9:5" but is
       // written back as 32730. This logonTime replaces the clock's, set earlier in ReadSfdoors.
       d.logonSeconds = std::chrono::seconds{Int32Value(l)};
       d.logonTime = HourMinute(Int32Value(l));
     },
     [](Ctx d) { return Trimmed(int64_t{d.logonSeconds.count()}); }},
    /* 16 */ drop::KeptInt32<>,
    /* 17 */ drop::Kept,
    /* 18 */ drop::Kept,
    /* 19 */ drop::Kept,
    /* 20 */ drop::Kept,
    /* 21 error-correcting connection: upper-cased but not trimmed */
    {[](DoorContext& d, Line l) {
       if (UpperCase(l) == "TRUE") d.errorCorrected = true;
     },
     [](Ctx d) { return std::string(d.errorCorrected ? "TRUE" : "FALSE"); }},
    /* 22 */ drop::Kept,
    /* 23 */ drop::Kept,
    /* 24 */ Int16<&D::nodeNumber>,
    /* 25 */ drop::KeptInt16<>,
    /* 26 */ drop::KeptInt16<>,
    /* 27 not kept */ {[](DoorContext&, Line) {}, [](Ctx) { return std::string("0"); }},
    /* 28 */ Real<&D::dailyDownloadK>,
    /* 29 */ Real<&D::uploadKBytes>,
    /* 30 */ Real<&D::downloadKBytes>,
    /* 31 */ Text<&D::homePhone>,
    /* 32 */ Text<&D::city>,
};
// A slot's position is its line number, so a missing or extra entry would shift every line after
// it. This catches a wrong count, not two entries swapped.
static_assert(std::size(kLines) == 32);

}  // namespace

void ReadSfdoors(CallState& call) {
  DoorContext& d = call.door;
  d.dropImage.format = FormatReadBy(ReadSfdoors);
  d.displayOn = true;
  const platform::LocalTime now = call.platform.clock->Now();
  d.lastCallDate = drop::ClockShortDate(now);
  d.logonTime = drop::ClockHourMinute(now);
  d.logonMinute = drop::LogonMinute(d.logonTime);
  d.timesOn = 1;
  call.locations.readers = 120;
  platform::TextInput in(d.dropFilePath);
  DropFileImage& image = d.dropImage.file;
  // Starts from an empty image, so nothing from an earlier read is written back by WriteSfdoors,
  // which uses this same image.
  image = {d.dropFilePath, {}, {}, {}};
  drop::ReadSlots(in, d, image, kLines);
  // Continues on the same input, so it has to come after ReadSlots has taken the 32 known lines.
  drop::ReadLinesAfterFormat(in, image);
}

LocalLogonSource SfdoorsLocalLogon(const DoorContext&) { return {"line 5 names no connect speed"}; }

// Builds the 32 lines from the door's present values and the image, then puts back the extra lines
// the reader kept.
void WriteSfdoors(CallState& call) {
  const DoorContext& d = call.door;
  const DropFileImage& image = d.dropImage.file;
  drop::WriteLines(call.platform, d.dropFilePath,
                   drop::WithLinesAfterFormat(drop::SlotLines(d, image, kLines), image));
}

}  // namespace hatchwork
