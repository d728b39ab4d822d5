// What every drop-file unit shares: text files of CR LF lines written in
// one atomic step, and the fields of fixed-size binary records.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "caller/convert.h"
#include "caller/door_context.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace hatchwork::drop {

// Writes the lines, each ended by CR LF, replacing the file in one step.
void WriteLines(const platform::Platform& platform, std::string_view dosPath,
                const std::vector<std::string>& lines);

// Puts record as the first bytes of the file; a longer file keeps every
// byte after it. The file is replaced in one step.
void WriteRecordOne(const platform::Platform& platform, std::string_view dosPath, std::string_view record);

// Fields of a binary record (offsets from 0). Reads past the record's end
// give 0 or blanks; writes past it are dropped.
int16_t GetInt16(std::string_view record, size_t offset);  // little-endian, signed
int32_t GetInt32(std::string_view record, size_t offset);
uint8_t GetByte(std::string_view record, size_t offset);
std::string GetText(std::string_view record, size_t offset, size_t width);  // as stored
void PutInt16(std::string& record, size_t offset, int16_t value);
void PutInt32(std::string& record, size_t offset, int32_t value);
void PutByte(std::string& record, size_t offset, uint8_t value);
// Cut to width or padded with blanks on the right.
void PutText(std::string& record, size_t offset, size_t width, std::string_view text);

// flag2: "-1" is on; written as "-1" or " 0".
bool GetFlag2(std::string_view record, size_t offset);
void PutFlag2(std::string& record, size_t offset, bool on);

// Keeps every line after the format's own in image.linesAfterFormat. More
// than kMaxLinesAfterFormat bytes of them is a broken file (23), refused
// before it is held whole.
void ReadLinesAfterFormat(platform::TextInput& in, DropFileImage& image);
inline constexpr size_t kMaxLinesAfterFormat = 1 << 20;
// The writer's lines, then those kept after the format's own.
std::vector<std::string> WithLinesAfterFormat(std::vector<std::string> lines, const DropFileImage& image);

// The image read from path (the configured file's or the one beside it);
// the configured file's when neither was.
const DropFileImage& ImageAt(const DropImage& images, std::string_view path);

// Line n (1-based) of the image as read; empty past its end.
const std::string& ImageLine(const DropFileImage& image, size_t n);

// Dates with two-digit years as the formats keep them: 80 to 99 are 1980
// to 1999, 00 to 79 are 2000 to 2079. Blanks around them are dropped;
// anything else, or a day the calendar has not, is no date.
Date MonthDayYearDate(std::string_view text);  // MM/DD/YY or MM-DD-YY
Date YearMonthDayDate(std::string_view text);  // YYMMDD
// MM/DD/YY with the separator given; empty for no date.
std::string MonthDayYearText(const Date& date, char separator);

// Reads count whole lines; a file with fewer lines fails with 62.
std::vector<std::string> ReadLines(platform::TextInput& in, size_t count);

// Characters start to start + length - 1 (1-based); shorter, or empty,
// where the text ends first.
std::string MidText(std::string_view text, size_t start, size_t length);

// ---- Line files: one value per line, the same table for reading and
// writing, so a line can never move between the two.

// One line of a text drop file: how the reader takes it into the record and
// what the writer puts back in its place. A line without a writer goes back
// as read (through keep when the format writes it in a normal form): the
// record holds no copy of it.
struct LineSlot {
  void (*read)(DoorContext& door, const std::string& line);
  std::string (*write)(const DoorContext& door);
  std::string (*keep)(const std::string& asRead) = nullptr;
  // A line the writer patches: what goes back, from the record and the
  // line as read.
  std::string (*patch)(const DoorContext& door, const std::string& asRead) = nullptr;
};

// The plain lines: one field and its codec, so a table reads as the file's
// layout. Lines that compute something keep their own pair of functions.
//   Text<&DoorContext::city>         the line as it is, written back as held
//   TrimmedText<&DoorContext::userName>  blanks removed at both ends on reading
//   Int16<&DoorContext::timesOn>     numeric value; written without a blank
//   Int32<...>, Real<...>            the same for the wider fields
//   YesNo<&DoorContext::pageBell>    "Y" is on, anything else off; written Y or N
//   SlashDate<&DoorContext::lastCallDate>  MM/DD/YY, held as MM-DD-YY
//   DateLine<&DoorContext::expirationDate>  MM/DD/YY as a date; the line
//                                    goes back as read while it gives the
//                                    record's date
// Numbers take a NumberStyle: kTrimmed ("5", "-1") or kSignBlank (" 5").
enum class NumberStyle { kTrimmed, kSignBlank };

template <typename T>
std::string NumberLine(T value, NumberStyle style) {
  using Wide = std::conditional_t<std::is_floating_point_v<T>, double, int64_t>;
  return style == NumberStyle::kTrimmed ? TrimmedNumberText(static_cast<Wide>(value))
                                        : NumberText(static_cast<Wide>(value));
}

template <std::string DoorContext::*F>
constexpr LineSlot Text{[](DoorContext& d, const std::string& l) { d.*F = l; },
                        [](const DoorContext& d) { return d.*F; }};

template <std::string DoorContext::*F>
constexpr LineSlot TrimmedText{[](DoorContext& d, const std::string& l) { d.*F = Trim(l); },
                               [](const DoorContext& d) { return d.*F; }};

// A field of 16 bits or a minute count held in their range.
template <auto F, NumberStyle S = NumberStyle::kTrimmed>
constexpr LineSlot Int16{[](DoorContext& d, const std::string& l) { d.*F = Int16Value(l); },
                         [](const DoorContext& d) { return NumberLine(d.*F, S); }};

template <int32_t DoorContext::*F, NumberStyle S = NumberStyle::kTrimmed>
constexpr LineSlot Int32{[](DoorContext& d, const std::string& l) { d.*F = Int32Value(l); },
                         [](const DoorContext& d) { return NumberLine(d.*F, S); }};

template <double DoorContext::*F, NumberStyle S = NumberStyle::kTrimmed>
constexpr LineSlot Real{[](DoorContext& d, const std::string& l) { d.*F = NumericValue(l); },
                        [](const DoorContext& d) { return NumberLine(d.*F, S); }};

template <bool DoorContext::*F>
constexpr LineSlot YesNo{[](DoorContext& d, const std::string& l) { d.*F = l == "Y"; },
                         [](const DoorContext& d) { return std::string(d.*F ? "Y" : "N"); }};

template <std::string DoorContext::*F>
constexpr LineSlot SlashDate{[](DoorContext& d, const std::string& l) {
                               d.*F = MidText(l, 1, 2) + "-" + MidText(l, 4, 2) + "-" + MidText(l, 7, 2);
                             },
                             [](const DoorContext& d) { return d.*F; }};

template <Date DoorContext::*F>
constexpr LineSlot DateLine{[](DoorContext& d, const std::string& l) { d.*F = MonthDayYearDate(l); }, nullptr,
                            nullptr,
                            [](const DoorContext& d, const std::string& asRead) {
                              return MonthDayYearDate(asRead) == d.*F ? asRead : MonthDayYearText(d.*F, '/');
                            }};

// Lines the record does not hold: as read, or as read in the number form
// the format writes ("5" for " 5x").
constexpr LineSlot Kept{nullptr, nullptr};
template <NumberStyle S = NumberStyle::kTrimmed>
constexpr LineSlot KeptInt16{nullptr, nullptr,
                             [](const std::string& l) { return NumberLine(Int16Value(l), S); }};
template <NumberStyle S = NumberStyle::kTrimmed>
constexpr LineSlot KeptInt32{nullptr, nullptr,
                             [](const std::string& l) { return NumberLine(Int32Value(l), S); }};
template <NumberStyle S = NumberStyle::kTrimmed>
constexpr LineSlot KeptReal{nullptr, nullptr,
                            [](const std::string& l) { return NumberLine(NumericValue(l), S); }};

// Takes one line per slot, in order, into the image and the record; past
// the end of the file this throws 62.
void ReadSlots(platform::TextInput& in, DoorContext& door, DropFileImage& image,
               std::span<const LineSlot> slots);
// Takes one line already read into the record, as slot says.
void TakeLine(DoorContext& door, const LineSlot& slot, const std::string& line);
// The writer's lines, one per slot, in order: the record's values, and the
// image's lines where the record holds none.
std::vector<std::string> SlotLines(const DoorContext& door, const DropFileImage& image,
                                   std::span<const LineSlot> slots);

// Minute of the day from a logon time text: the numeric value of its first
// two characters times 60 plus that of its last two ("14:05" gives 845).
int16_t LogonMinute(std::string_view logonTime);

// A time of the clock as HH:MM and as MM-DD-YY.
std::string ClockHourMinute(const platform::LocalTime& now);
std::string ClockShortDate(const platform::LocalTime& now);

}  // namespace hatchwork::drop
