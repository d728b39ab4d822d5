/*
 * Turns drop-file content into values and back, in two forms: binary records addressed by offset
 * and text files handled line by line. For text, a table of slots drives both directions:
 * ReadSlots or TakeLine fills the door record while the image keeps the lines, and SlotLines later
 * combines the two. WithLinesAfterFormat then appends the extra lines, and WriteLines replaces the
 * file. Line positions in the image must match slot positions, since the writer finds each old
 * line by its number.
 */
#include "dropfiles/drop_io.h"

#include "caller/convert.h"
#include "caller/door_context.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace hatchwork::drop {

void WriteLines(const platform::Platform& platform, std::string_view dosPath,
                const std::vector<std::string>& lines) {
  size_t size = 0;
  for (const auto& l : lines) size += l.size() + 2;
  std::string bytes;
  bytes.reserve(size);
  for (const auto& l : lines) {
    bytes += l;
    bytes += platform::kCrLf;
  }
  platform::ReplaceFile(platform, dosPath, bytes);
}

void WriteRecordOne(const platform::Platform& platform, std::string_view dosPath, std::string_view record) {
  std::string bytes;
  try {
    bytes = platform::ReadWholeFile(dosPath);
  } catch (const DoorError& e) {
    // Any other read error goes on to the caller, so a file that exists but could not be read is
    // not replaced by the record alone.
    if (e.number() != 53) throw;  // a missing file is simply created
  }
  // Growth happens only for a file shorter than the record. With a 128-byte record, a 200-byte
  // file keeps bytes 128 to 199.
  if (bytes.size() < record.size()) bytes.resize(record.size());
  bytes.replace(0, record.size(), record);
  platform::ReplaceFile(platform, dosPath, bytes);
}

uint8_t GetByte(std::string_view record, size_t offset) {
  return offset < record.size() ? static_cast<uint8_t>(record[offset]) : 0;
}

int16_t GetInt16(std::string_view record, size_t offset) {
  // Bytes FE FF combine to 0xFFFE, which the signed cast turns into -2. If only the low byte lies
  // inside the record, the high one counts as 0, so a lone FF gives 255, not -1.
  uint16_t v = static_cast<uint16_t>(GetByte(record, offset) | GetByte(record, offset + 1) << 8);
  return static_cast<int16_t>(v);
}

int32_t GetInt32(std::string_view record, size_t offset) {
  uint32_t v = 0;
  // Starts at the highest byte, so each shift makes room for the next lower one; unsigned
  // arithmetic keeps the top bit from overflowing a signed value.
  for (int i = 3; i >= 0; --i) v = v << 8 | GetByte(record, offset + static_cast<size_t>(i));
  return static_cast<int32_t>(v);
}

std::string GetText(std::string_view record, size_t offset, size_t width) {
  // This test must precede substr, which throws when the offset is beyond the end.
  if (offset >= record.size()) return std::string(width, ' ');
  std::string text(record.substr(offset, width));
  text.resize(width, ' ');
  return text;
}

void PutByte(std::string& record, size_t offset, uint8_t value) {
  if (offset < record.size()) record[offset] = static_cast<char>(value);
}

void PutInt16(std::string& record, size_t offset, int16_t value) {
  uint16_t v = static_cast<uint16_t>(value);
  PutByte(record, offset, static_cast<uint8_t>(v & 0xff));
  PutByte(record, offset + 1, static_cast<uint8_t>(v >> 8));
}

void PutInt32(std::string& record, size_t offset, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (size_t i = 0; i < 4; ++i) PutByte(record, offset + i, static_cast<uint8_t>(v >> (8 * i)));
}

void PutText(std::string& record, size_t offset, size_t width, std::string_view text) {
  std::string field(text.substr(0, width));
  // The blanks also wipe what the field held before: "Al" put over "Peter" at width 5 leaves "Al"
  // and three blanks.
  field.resize(width, ' ');
  for (size_t i = 0; i < width; ++i) PutByte(record, offset + i, static_cast<uint8_t>(field[i]));
}

bool GetFlag2(std::string_view record, size_t offset) { return GetText(record, offset, 2) == "-1"; }

void PutFlag2(std::string& record, size_t offset, bool on) { PutText(record, offset, 2, on ? "-1" : " 0"); }

namespace {

// The number of two digits at text[at]; -1 when they are not digits.
int TwoDigits(std::string_view text, size_t at) {
  // -100 is low enough that one bad character always makes the sum negative: "9x" gives 90 - 100 =
  // -10. The index is not checked here, so callers test the text's length first.
  const auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -100; };
  const int value = digit(at) * 10 + digit(at + 1);
  return value < 0 ? -1 : value;
}

Date DateOf(int yy, int month, int day) {
  // Rejects the -1 of TwoDigits before the casts to unsigned below.
  if (yy < 0 || month < 0 || day < 0) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{yy < 80 ? 2000 + yy : 1900 + yy},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  return date.ok() ? Date{date} : std::nullopt;
}

}  // namespace

Date MonthDayYearDate(std::string_view text) {
  const std::string date = Trim(text);
  // The length is tested first, so the indexing stays in range. Both separators must be the same:
  // "12/31-99" is no date.
  if (date.size() != 8 || date[2] != date[5] || (date[2] != '/' && date[2] != '-')) return std::nullopt;
  return DateOf(TwoDigits(date, 6), TwoDigits(date, 0), TwoDigits(date, 3));
}

Date YearMonthDayDate(std::string_view text) {
  const std::string date = Trim(text);
  if (date.size() != 6) return std::nullopt;
  return DateOf(TwoDigits(date, 0), TwoDigits(date, 2), TwoDigits(date, 4));
}

std::string MonthDayYearText(const Date& date, char separator) {
  if (!date) return {};
  const auto two = [](unsigned n) {
    return std::string{static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
  };
  return two(static_cast<unsigned>(date->month())) + separator + two(static_cast<unsigned>(date->day())) +
         separator + two(static_cast<unsigned>(static_cast<int>(date->year()) % 100));
}

std::vector<std::string> ReadLines(platform::TextInput& in, size_t count) {
  std::vector<std::string> lines;
  lines.reserve(count);
  for (size_t i = 0; i < count; ++i) lines.push_back(in.ReadLine());
  return lines;
}

std::string MidText(std::string_view text, size_t start, size_t length) {
  // Keeps start - 1 from wrapping at 0 and substr from throwing beyond the end.
  if (start < 1 || start > text.size()) return {};
  return std::string(text.substr(start - 1, length));
}

void ReadLinesAfterFormat(platform::TextInput& in, DropFileImage& image) {
  image.linesAfterFormat.clear();
  size_t bytes = 0;
  while (!in.AtEnd()) {
    image.linesAfterFormat.push_back(in.ReadLine());
    // The 2 stands for the line ending, so empty lines count towards the limit too.
    bytes += image.linesAfterFormat.back().size() + 2;
    if (bytes > kMaxLinesAfterFormat) {
      // Emptied before the error is raised, so no partial list stays in the image.
      image.linesAfterFormat.clear();
      RaiseError(23);
    }
  }
}

std::vector<std::string> WithLinesAfterFormat(std::vector<std::string> lines, const DropFileImage& image) {
  lines.insert(lines.end(), image.linesAfterFormat.begin(), image.linesAfterFormat.end());
  return lines;
}

const DropFileImage& ImageAt(const DropImage& images, std::string_view path) {
  return images.beside.path == path && images.file.path != path ? images.beside : images.file;
}

const std::string& ImageLine(const DropFileImage& image, size_t n) {
  // Static, because the function returns a reference that must outlive the call.
  static const std::string kNone;
  return n >= 1 && n <= image.lines.size() ? image.lines[n - 1] : kNone;
}

void TakeLine(DoorContext& door, const LineSlot& slot, const std::string& line) {
  if (slot.read != nullptr) slot.read(door, line);
}

void ReadSlots(platform::TextInput& in, DoorContext& door, DropFileImage& image,
               std::span<const LineSlot> slots) {
  for (const LineSlot& slot : slots) {
    // Lines are appended, so the image has to start empty for slot i to become line i + 1.
    image.lines.push_back(in.ReadLine());
    TakeLine(door, slot, image.lines.back());
  }
}

std::vector<std::string> SlotLines(const DoorContext& door, const DropFileImage& image,
                                   std::span<const LineSlot> slots) {
  std::vector<std::string> lines;
  lines.reserve(slots.size());
  for (size_t i = 0; i < slots.size(); ++i) {
    const LineSlot& slot = slots[i];
    const std::string& asRead = ImageLine(image, i + 1);
    // A patch wins over a writer, and a writer over keep. A line absent from the image reaches
    // patch or keep as empty text.
    if (slot.patch != nullptr)
      lines.push_back(slot.patch(door, asRead));
    else if (slot.write != nullptr)
      lines.push_back(slot.write(door));
    else
      lines.push_back(slot.keep != nullptr ? slot.keep(asRead) : asRead);
  }
  return lines;
}

int16_t LogonMinute(std::string_view logonTime) {
  return ToInt16(NumericValue(LeftText(logonTime, 2)) * 60 + NumericValue(RightText(logonTime, 2)));
}

std::string ClockHourMinute(const platform::LocalTime& now) { return platform::TimeText(now).substr(0, 5); }

std::string ClockShortDate(const platform::LocalTime& now) {
  std::string date = platform::DateText(now);  // MM-DD-YYYY
  // "12-31-1999" becomes "12-31-" plus "99", skipping the century.
  return date.substr(0, 6) + date.substr(8, 2);
}

}  // namespace hatchwork::drop
