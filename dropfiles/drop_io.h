// What every drop-file unit shares: text files of CR LF lines written in
// one atomic step, and the fields of fixed-size binary records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace hatchwork::drop {

// Writes the lines, each ended by CR LF, replacing the file in one step.
void WriteLines(std::string_view dosPath, const std::vector<std::string>& lines);

// Puts record as the first bytes of the file; a longer file keeps every
// byte after it. The file is replaced in one step.
void WriteRecordOne(std::string_view dosPath, std::string_view record);

// Fields of a binary record (offsets from 0). Reads past the record's end
// give 0 or blanks; writes past it are dropped.
int16_t GetInt16(std::string_view record, size_t offset);   // little-endian, signed
int32_t GetInt32(std::string_view record, size_t offset);
uint8_t GetByte(std::string_view record, size_t offset);
std::string GetText(std::string_view record, size_t offset, size_t width);  // as stored
void PutInt16(std::string& record, size_t offset, int16_t value);
void PutInt32(std::string& record, size_t offset, int32_t value);
void PutByte(std::string& record, size_t offset, uint8_t value);
// Cut to width or padded with blanks on the right.
void PutText(std::string& record, size_t offset, size_t width, std::string_view text);

// flag2: "-1" is on; written as the decimal form of the value ("-1", " 0").
int16_t GetFlag2(std::string_view record, size_t offset);  // -1 or 0
void PutFlag2(std::string& record, size_t offset, int16_t value);

// Reads count whole lines; a file with fewer lines fails with 62.
std::vector<std::string> ReadLines(platform::TextInput& in, size_t count);

// Characters start to start + length - 1 (1-based); shorter, or empty,
// where the text ends first.
std::string MidText(std::string_view text, size_t start, size_t length);

// Minute of the day from a logon time text such as "14:05": the numeric
// value of its first two characters times 60 plus that of its last two.
int16_t LogonMinute(std::string_view logonTime);

}  // namespace hatchwork::drop
