/*
 * Checks the helpers that drop-file readers and writers build on: fields in fixed records, file
 * writes, line reading and date texts. Records are plain strings addressed by byte offsets from 0.
 * Tests that touch files create a TempDir before using relative names.
 */
#include "dropfiles/drop_io.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/dos_error.h"
#include "support/temp_dir.h"

namespace hatchwork {
namespace {

using hatchwork::testing::ReadFile;
using hatchwork::testing::TempDir;
using hatchwork::testing::WriteFile;
using std::chrono::operator""y;

TEST(DropRecordFields, LittleEndianSignedAndSafePastTheEnd) {
  // The length is given because the data holds zero bytes. Offset 4 reads 80 00 00 80 as
  // 0x80000080, which is INT32_MIN + 0x80.
  std::string r("\x34\x12\xff\xff\x80\x00\x00\x80\xfe", 9);
  EXPECT_EQ(drop::GetInt16(r, 0), 0x1234);
  EXPECT_EQ(drop::GetInt16(r, 2), -1);
  EXPECT_EQ(drop::GetInt32(r, 4), INT32_MIN + 0x80);
  EXPECT_EQ(drop::GetByte(r, 8), 0xfe);
  EXPECT_EQ(drop::GetInt16(r, 8), 0xfe);  // the missing byte counts as 0
  EXPECT_EQ(drop::GetInt32(r, 100), 0);
  // Text past the end of the record is filled with blanks, unlike numbers, whose missing bytes are
  // 0.
  EXPECT_EQ(drop::GetText(r, 7, 4), std::string("\x80\xfe  ", 4));

  std::string w(6, '.');
  drop::PutInt16(w, 0, -2);
  drop::PutInt32(w, 2, 0x01020304);
  EXPECT_EQ(w, std::string("\xfe\xff\x04\x03\x02\x01", 6));
  drop::PutInt32(w, 4, -1);  // the bytes past the end are dropped
  EXPECT_EQ(w, std::string("\xfe\xff\x04\x03\xff\xff", 6));
  // A text field is cut or padded with blanks to its width, so old bytes do not show through.
  drop::PutText(w, 0, 3, "ABCDEF");
  drop::PutText(w, 3, 3, "Z");
  EXPECT_EQ(w, "ABCZ  ");
}

// A flag takes two characters: "-1" is true, while " 0" and "00" are false. Writing changes just
// those two, so the "001" at the end stays.
TEST(DropRecordFields, Flag2) {
  std::string r = "-1 0001";
  EXPECT_TRUE(drop::GetFlag2(r, 0));
  EXPECT_FALSE(drop::GetFlag2(r, 2));
  EXPECT_FALSE(drop::GetFlag2(r, 4));
  drop::PutFlag2(r, 0, false);
  drop::PutFlag2(r, 2, true);
  EXPECT_EQ(r, " 0-1001");
}

// Writes outside a call: no file events to tell.
const platform::Platform kNoPlatform{};

TEST(DropFileWrites, RecordOneKeepsTheRestOfTheFile) {
  TempDir dir;
  WriteFile("USERS.SYS", "old record" + std::string("\0tail", 5));
  // The ten new bytes replace the first ten and the five after them stay. The lower-case name must
  // find the existing upper-case file.
  drop::WriteRecordOne(kNoPlatform, "users.sys", "NEW RECORD");
  EXPECT_EQ(ReadFile("USERS.SYS"), "NEW RECORD" + std::string("\0tail", 5));

  WriteFile("short", "ab");
  drop::WriteRecordOne(kNoPlatform, "short", "12345");
  EXPECT_EQ(ReadFile("short"), "12345");

  drop::WriteRecordOne(kNoPlatform, "new", "xyz");
  EXPECT_EQ(ReadFile("new"), "xyz");

  try {
    drop::WriteRecordOne(kNoPlatform, "no-such-dir/file", "xyz");
    ADD_FAILURE() << "no error";
  } catch (const DoorError& e) {
    EXPECT_EQ(e.number(), 76);
  }
}

TEST(DropFileWrites, LinesEndInCrLf) {
  TempDir dir;
  // The old text is longer than the new, which shows that WriteLines replaces the whole file where
  // WriteRecordOne would leave a tail.
  WriteFile("DOOR.SYS", "something longer that was there before\n");
  drop::WriteLines(kNoPlatform, "door.sys", {"COM1:", "", "x y"});
  EXPECT_EQ(ReadFile("DOOR.SYS"), "COM1:\r\n\r\nx y\r\n");
}

TEST(DropTextHelpers, ReadLinesMidTextAndLogonMinute) {
  TempDir dir;
  WriteFile("t", "one\r\ntwo\nthree");
  {
    platform::TextInput in("t");
    EXPECT_EQ(drop::ReadLines(in, 3), (std::vector<std::string>{"one", "two", "three"}));
  }
  {
    platform::TextInput in("t");
    try {
      drop::ReadLines(in, 4);
      ADD_FAILURE() << "no error";
    } catch (const DoorError& e) {
      EXPECT_EQ(e.number(), 62);
    }
  }

  // Positions count from 1. A text that is too short gives what there is, and a start of 0 gives
  // nothing.
  EXPECT_EQ(drop::MidText("12/31/93", 4, 2), "31");
  EXPECT_EQ(drop::MidText("12/3", 4, 2), "3");
  EXPECT_EQ(drop::MidText("12", 4, 2), "");
  EXPECT_EQ(drop::MidText("12", 0, 2), "");

  struct Case {
    const char* time;
    int minute;
  };
  // The result is hours times 60 plus minutes, so 14:05 gives 845. A lone "7" counts as both hour
  // and minute: 7 * 60 + 7 = 427.
  for (const Case& c : {Case{"14:05", 845}, Case{"00:00", 0}, Case{"23:59", 1439}, Case{"9:30", 570},
                        Case{"", 0}, Case{"ab:cd", 0}, Case{"7", 427}}) {
    EXPECT_EQ(drop::LogonMinute(c.time), c.minute) << c.time;
  }
}

// Years 80 to 99 belong to the 1900s and 00 to 79 to the 2000s. Both separators must be the same,
// and a day that does not exist, such as 02/29/93, gives an empty date.
TEST(DropDates, TwoDigitYearsAndOnlyRealDays) {
  struct Case {
    const char* text;
    Date monthDayYear, yearMonthDay;
  } cases[] = {
      {"12/31/93", 1993y / 12 / 31, {}},
      {"01-15-60", 2060y / 1 / 15, {}},
      {" 02/29/00 ", 2000y / 2 / 29, {}},
      {"01/01/80", 1980y / 1 / 1, {}},
      {"12/31/79", 2079y / 12 / 31, {}},
      {"931231", {}, 1993y / 12 / 31},
      {"000229", {}, 2000y / 2 / 29},
      {"02/29/93", {}, {}},
      {"13/01/93", {}, {}},
      {"00/10/93", {}, {}},
      {"12/31-93", {}, {}},
      {"1/2/1993", {}, {}},
      {"ab/cd/ef", {}, {}},
      {"930230", {}, {}},
      {"9312 1", {}, {}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(drop::MonthDayYearDate(c.text), c.monthDayYear);
    EXPECT_EQ(drop::YearMonthDayDate(c.text), c.yearMonthDay);
  }
  EXPECT_EQ(drop::MonthDayYearText(2005y / 3 / 7, '/'), "03/07/05");
  EXPECT_EQ(drop::MonthDayYearText(1993y / 12 / 31, '-'), "12-31-93");
  EXPECT_EQ(drop::MonthDayYearText(std::nullopt, '/'), "");
}

}  // namespace
}  // namespace hatchwork
