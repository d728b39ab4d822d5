// CALLINFO.BBS: 30 lines, then up to 6 that newer boards add. All 36 are
// written back, the missing ones from their start values, then any lines
// after them as read.
#include <iterator>
#include <span>
#include <string>
#include <string_view>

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
using D = DoorContext;
using Line = const std::string&;
using Ctx = const DoorContext&;

// Line 2 holds a one-digit code for the connect speed.
constexpr struct {
  std::string_view code, speed;
} kSpeedCodes[] = {{"0", "2400"}, {"1", "300"}, {"2", "1200"}, {"3", "9600"}, {"4", "19200"}, {"5", "LOCAL"}};

// The match is on the whole untrimmed line, so "3" gives 9600 but " 3" is taken as the speed text
// itself. Code 5 turns localMode on; no other code turns it off.
void ReadSpeedCode(DoorContext& d, Line l) {
  for (const auto& c : kSpeedCodes) {
    if (l == c.code) {
      d.baudRate = c.speed;
      if (c.code == "5") d.localMode = true;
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
  d.localMode = true;
  d.baudRate = "LOCAL";
}

std::string Trimmed(int64_t value) { return TrimmedNumberText(value); }

}  // namespace

LocalLogonSource CallinfoLocalLogon(const DoorContext& d) {
  if (d.comPort == 0) return {"line 29 " + LineIs(d.comPortText)};
  const std::string& connectType = drop::ImageLine(d.dropImage.file, 28);
  if (UpperCase(Trim(connectType)) == "LOCAL") return {"line 28 " + LineIs(connectType)};
  return {"line 2 is 5"};
}

namespace {

constexpr size_t kRequiredLines = 30;

// Lines 1 to 36 as read and as written back; lines 31 to 36 are optional.
constexpr LineSlot kLines[] = {
    /* 1 */ Text<&D::userName>,
    /* 2 */ {ReadSpeedCode, SpeedCode},
    /* 3 */ Text<&D::city>,
    /* 4 */ Int32<&D::securityLevel>,
    /* 5 */
    {[](DoorContext& d, Line l) { d.timeLeftAtStart = Int16Value(l); },
     [](Ctx d) { return Trimmed(int64_t{d.minutesLeft}); }},
    /* 6 */
    {[](DoorContext& d, Line l) {
       // The raw text is kept for writing back, while the test ignores blanks at the ends but not
       // case: "color" leaves ANSI off.
       d.graphicsText = l;
       d.ansiEnabled = Trim(l) == "COLOR";
     },
     [](Ctx d) { return d.graphicsText; }},
    /* 7 */ Text<&D::password>,
    /* 8 */
    {[](DoorContext& d, Line l) {
       d.userRecord = Int16Value(l);
       d.isSysop = d.userRecord == 1;
     },
     [](Ctx d) { return Trimmed(int64_t{d.userRecord}); }},
    /* 9 */ Int16<&D::minutesOnline>,
    /* 10 */ drop::Kept,
    /* 11 */
    {[](DoorContext& d, Line l) {
       // The minute is worked out from the shortened text, so logonTime has to be set first.
       d.logonTime = Trim(LeftText(l, 5));
       d.logonMinute = drop::LogonMinute(d.logonTime);
     },
     nullptr},
    /* 12 */ drop::Kept,
    /* 13 */ Int16<&D::filesToday>,
    /* 14 */ Real<&D::maxDailyDownloadK>,
    /* 15 */ Real<&D::dailyDownloadK>,
    /* 16 */ drop::KeptReal<>,
    /* 17 */ Text<&D::homePhone>,
    /* 18 MM/DD/YY */
    {[](DoorContext& d, Line l) {
       // 03/09/94 becomes 03-09-94 in the record only; with no writer here, the file gets its
       // slashes back.
       d.lastCallDate = std::string(LeftText(l, 8));
       for (char& c : d.lastCallDate)
         if (c == '/') c = '-';
     },
     nullptr},
    /* 19 */ Text<&D::expertMode>,
    /* 20 */ Text<&D::defaultProtocol>,
    /* 21 */ drop::DateLine<&D::lastScanDate>,
    /* 22 */ Int16<&D::timesOn>,
    /* 23 */ Int16<&D::pageLength>,
    /* 24 */ drop::Kept,
    /* 25 */ Int16<&D::uploads>,
    /* 26 */ Int16<&D::downloads>,
    /* 27 */ drop::Kept,
    /* 28 */
    {[](DoorContext& d, Line l) {
       if (UpperCase(Trim(l)) == "LOCAL") {
         d.baudRate = "LOCAL";
         d.localMode = true;
       }
     },
     nullptr},
    /* 29 */ {ReadPort, [](Ctx d) { return d.comPortText; }},
    /* 30 */ drop::Kept,
    /* 31 */ Text<&D::portSpeed>,
    /* 32 */ drop::Kept,
    /* 33 modem type (its MNP test needs line 34, see ReadCallinfo) */
    drop::Kept,
    /* 34 */ drop::Kept,
    /* 35 */ Int16<&D::nodeNumber>,
    /* 36 */ drop::Kept,
};
// A slot belongs to its line by position alone, so a dropped or extra entry would shift every
// later line. The count catches that, but not two entries swapped.
static_assert(std::size(kLines) == 36);

}  // namespace

void ReadCallinfo(CallState& call) {
  DoorContext& d = call.door;
  d.dropImage.format = FormatReadBy(ReadCallinfo);
  call.locations.readers = 20;
  platform::TextInput in(d.dropFilePath);
  if (in.Length() < 12) throw ReaderEnd{"Error reading " + d.dropFilePath, 3};
  DropFileImage& image = d.dropImage.file;
  image = {d.dropFilePath, {}, {}, {}};
  std::span<const LineSlot> lines(kLines);
  drop::ReadSlots(in, d, image, lines.first(kRequiredLines));
  d.nodeNumber = 1;
  for (const LineSlot& slot : lines.subspan(kRequiredLines)) {
    if (in.AtEnd()) break;
    image.lines.push_back(in.ReadLine());
    drop::TakeLine(d, slot, image.lines.back());
    // The modem type counts only when the file goes on after it.
    if (image.lines.size() == 33 && !in.AtEnd() && image.lines.back().find("MNP") != std::string::npos)
      d.errorCorrected = true;
  }
  drop::ReadLinesAfterFormat(in, image);
  d.displayOn = true;
}

void WriteCallinfo(CallState& call) {
  const DoorContext& d = call.door;
  const DropFileImage& image = d.dropImage.file;
  drop::WriteLines(call.platform, d.dropFilePath,
                   drop::WithLinesAfterFormat(drop::SlotLines(d, image, kLines), image));
}

}  // namespace hatchwork
