// CHAIN.TXT: 21 lines, then 9 more that newer boards add (all or none).
// Its times are in seconds; all 30 lines are written back, then any lines
// a board wrote after them, as read.
#include <chrono>
#include <iterator>
#include <span>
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
constexpr auto kSignBlank = drop::NumberStyle::kSignBlank;
using Line = const std::string&;
using Ctx = const DoorContext&;

// Whole minutes of a count of seconds; the remainder is dropped.
int16_t MinutesOf(Line seconds) { return ToInt16(static_cast<double>(Int32Value(seconds) / 60)); }

// "KB" anywhere marks the sysop at the keyboard.
std::string SpeedOf(Line l) { return l.find("KB") != std::string::npos ? std::string("LOCAL") : Trim(l); }

std::string Decimal(int64_t value) { return NumberText(value); }

constexpr size_t kRequiredLines = 21;

// Lines 1 to 30 as read and as written back; 22 to 30 are optional.
constexpr LineSlot kLines[] = {
    /* 1 */ Int16<&D::userRecord, kSignBlank>,
    /* 2 */ Text<&D::aliasName>,
    /* 3 */
    {[](DoorContext& d, Line l) {
       d.userName = Trim(l);
       size_t blank = d.userName.find(' ');
       if (blank != std::string::npos) d.firstName = d.userName.substr(0, blank);
     },
     [](Ctx d) { return d.userName; }},
    /* 4 */ drop::Kept,
    /* 5 */ drop::Kept,
    /* 6 */ drop::Kept,
    /* 7 */ drop::Kept,
    /* 8 */ TrimmedText<&D::lastCallDate>,
    /* 9 */ drop::Kept,
    /* 10 */ Int16<&D::pageLength, kSignBlank>,
    /* 11 */ Int32<&D::securityLevel, kSignBlank>,
    /* 12 co-sysop: never granted by the door */
    {[](DoorContext&, Line) {}, [](Ctx) { return std::string(" 0"); }},
    /* 13 sysop flag: 1 is the sysop; the number read goes back while it
       says what the record does */
    {[](DoorContext& d, Line l) { d.isSysop = Int16Value(l) == 1; },
     [](Ctx d) {
       const int16_t asRead = Int16Value(drop::ImageLine(d.dropImage.file, 13));
       return Decimal((asRead == 1) == d.isSysop ? int64_t{asRead} : int64_t{d.isSysop});
     }},
    /* 14 */
    {[](DoorContext& d, Line l) {
       if (l.find('1') != std::string::npos) d.ansiEnabled = true;
     },
     [](Ctx d) { return std::string(d.ansiEnabled ? "1" : "0"); }},
    /* 15 remote flag */
    {[](DoorContext& d, Line l) { d.localMode = NumericValue(l) != 1; },
     [](Ctx d) { return std::string(d.localMode ? "0" : "1"); }},
    /* 16 seconds left */
    {[](DoorContext& d, Line l) { d.timeLeftAtStart = MinutesOf(l); },
     [](Ctx d) { return Decimal(int64_t{d.minutesLeft} * 60); }},
    /* 17 */ drop::Kept,
    /* 18 */ drop::Kept,
    /* 19 */ drop::Kept,
    /* 20 speed: the line goes back as the board wrote it */
    {[](DoorContext& d, Line l) { d.baudRate = SpeedOf(l); },
     [](Ctx d) {
       const std::string& asRead = drop::ImageLine(d.dropImage.file, 20);
       if (SpeedOf(asRead) == d.baudRate) return asRead;
       return d.baudRate == "LOCAL" ? std::string("KB") : d.baudRate;
     }},
    /* 21 */
    {[](DoorContext& d, Line l) {
       d.comPortText = l;
       d.comPort = Int16Value(l);
     },
     [](Ctx d) { return Decimal(d.comPort); }},
    /* 22 */ drop::Kept,
    /* 23 sysop name; a file without it gives the line 13 text */
    {nullptr,
     [](Ctx d) {
       const DropFileImage& image = d.dropImage.file;
       return drop::ImageLine(image, image.lines.size() >= 23 ? 23 : 13);
     }},
    /* 24 logon, seconds after midnight */
    {[](DoorContext& d, Line l) { d.logonSeconds = std::chrono::seconds{Int32Value(l)}; },
     [](Ctx d) { return Decimal(int64_t{d.logonSeconds.count()}); }},
    /* 25 seconds on so far */
    {[](DoorContext& d, Line l) { d.minutesOnline = MinutesOf(l); },
     [](Ctx d) { return Decimal(int64_t{d.minutesOnline} * 60); }},
    /* 26 */ Real<&D::uploadKBytes, kSignBlank>,
    /* 27 */ Int16<&D::uploads, kSignBlank>,
    /* 28 */ Real<&D::downloadKBytes, kSignBlank>,
    /* 29 */ Int16<&D::downloads, kSignBlank>,
    /* 30 */ drop::Kept,
};
static_assert(std::size(kLines) == 30);

}  // namespace

void ReadChainTxt(CallState& call) {
  DoorContext& d = call.door;
  d.dropImage.format = FormatReadBy(ReadChainTxt);
  call.locations.readers = 130;
  platform::TextInput in(d.dropFilePath);
  DropFileImage& image = d.dropImage.file;
  image = {d.dropFilePath, {}, {}, {}};
  std::span<const LineSlot> lines(kLines);
  drop::ReadSlots(in, d, image, lines.first(kRequiredLines));
  if (!in.AtEnd()) drop::ReadSlots(in, d, image, lines.subspan(kRequiredLines));
  drop::ReadLinesAfterFormat(in, image);
  d.displayOn = true;
  d.nodeNumber = 1;
  // The file names no logon minute, and the time accounting counts the time
  // on line from it: without one, line 25 would go back as the seconds
  // since midnight. Take it as now less the time on line the file gives.
  const platform::LocalTime now = call.platform.clock->Now();
  const int nowMinute = now.hour * 60 + now.minute;
  d.logonMinute = static_cast<int16_t>(((nowMinute - d.minutesOnline % 1440) % 1440 + 1440) % 1440);
}

LocalLogonSource ChainTxtLocalLogon(const DoorContext& d) {
  return {"line 20 " + LineIs(drop::ImageLine(d.dropImage.file, 20))};
}

void WriteChainTxt(CallState& call) {
  const DoorContext& d = call.door;
  const DropFileImage& image = d.dropImage.file;
  drop::WriteLines(call.platform, d.dropFilePath,
                   drop::WithLinesAfterFormat(drop::SlotLines(d, image, kLines), image));
}

}  // namespace hatchwork
