/*
 * Checks ReadDoorSys and WriteDoorSys against a fifty-two line fixture, mostly by replacing one
 * line, reading, and looking at the field and at the line written back. Some lines are written
 * from the door record and others from the text kept in dropImage, and the tests pin down which is
 * which. Time is the case to watch: the reader fills timeLeftAtStart, but the writer takes
 * minutesLeft, so tests that compare that line set it between the two calls. Later tests cover odd
 * bytes, dates, files that are too short or absent, and pseudo-random lines.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "caller/door_context.h"
#include "caller/errors.h"
#include "drop_file_fixture.h"
#include "dropfiles/drop_io.h"
#include "dropfiles/dropfiles.h"
#include "platform/files.h"

namespace hatchwork {
namespace {

using std::chrono::operator""y;

using hatchwork::testing::Fixture;
using hatchwork::testing::JoinLines;
using hatchwork::testing::ReadFile;
using hatchwork::testing::SplitLines;
using hatchwork::testing::WriteFile;

// Holds the fixture split into lines, so that a case can change one line and know the other
// fifty-one. Tests that loop over cases call SetUp again to begin the next one.
class DoorSysFile : public testing::DropFileTest {
 protected:
  void SetUp() override {
    DropFileTest::SetUp();
    // The tests use the lower-case name on disk, so this path and "door.sys" must reach the same
    // file.
    call.door.dropFilePath = "DOOR.SYS";
    fixture = SplitLines(Fixture("dropfiles/doorsys/DOOR.SYS"));
    // Tests index these lines up to the last, so a fixture of another length has to fail here
    // first.
    ASSERT_EQ(fixture.size(), 52u);
  }

  // The fixture with line n (1-based) replaced.
  void WriteWithLine(size_t n, const std::string& text) {
    // Works on a copy, because later cases and some expectations still need the unchanged fixture.
    // n runs from 1 to 52.
    std::vector<std::string> lines = fixture;
    lines[n - 1] = text;
    WriteFile("door.sys", JoinLines(lines));
  }

  std::vector<std::string> fixture;
};

TEST_F(DoorSysFile, ReadsEveryLine) {
  WriteFile("door.sys", Fixture("dropfiles/doorsys/DOOR.SYS"));
  ReadDoorSys(call);
  const DoorContext& d = call.door;
  EXPECT_EQ(d.dropImage.format, FormatReadBy(ReadDoorSys));
  EXPECT_EQ(d.comPortText, "COM2:");
  EXPECT_EQ(d.comPort, 2);
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 2), "14400");
  EXPECT_EQ(d.baudRate, "14400");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 3), "8");
  EXPECT_EQ(d.dataBits, 8);
  EXPECT_EQ(d.nodeNumber, 1);
  EXPECT_EQ(d.portSpeed, "38400");
  EXPECT_TRUE(d.displayOn);
  EXPECT_FALSE(d.printerOn);
  EXPECT_FALSE(d.pageBell);
  EXPECT_TRUE(d.callerAlarm);
  EXPECT_EQ(d.userName, "JOHN Q PUBLIC");
  EXPECT_EQ(d.city, "SPRINGFIELD, IL");
  EXPECT_EQ(d.homePhone, "217-555-0123");
  EXPECT_EQ(d.dataPhone, "217-555-0199");
  EXPECT_EQ(d.password, "SECRET");
  EXPECT_EQ(d.securityLevel, 20);
  EXPECT_EQ(d.timesOn, 42);
  EXPECT_EQ(d.lastCallDate, "12-20-92");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 18), "3420");
  EXPECT_EQ(d.timeLeftAtStart, 57);
  EXPECT_EQ(d.graphicsText, "GR");
  EXPECT_TRUE(d.ansiEnabled);
  EXPECT_EQ(d.pageLength, 23);
  EXPECT_EQ(d.expertMode, "N");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 23), "1,2,3");
  EXPECT_EQ(d.conferenceText, "1");
  EXPECT_EQ(d.expirationDate, Date{1993y / 12 / 31});
  EXPECT_EQ(d.userRecord, 2);
  EXPECT_FALSE(d.isSysop);
  EXPECT_EQ(d.defaultProtocol, "Z");
  EXPECT_EQ(d.uploads, 5);
  EXPECT_EQ(d.downloads, 17);
  EXPECT_EQ(d.dailyDownloadK, 120);
  EXPECT_EQ(d.maxDailyDownloadK, 1024);
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 32), "01/15/60");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 33), "C:\\BBS\\");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 34), "C:\\BBS\\GEN\\");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 35), "SAM SYSOP");
  EXPECT_EQ(d.aliasName, "JQP");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 37), "03:00");
  EXPECT_TRUE(d.errorCorrected);
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 39), "Y");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 40), "Y");
  EXPECT_TRUE(d.recordLockingOn);
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 41), "7");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 42), "0");
  EXPECT_EQ(d.lastScanDate, Date{1992y / 12 / 19});
  EXPECT_EQ(d.logonTime, "14:05");
  // 14 * 60 + 5 = 845 minutes after midnight.
  EXPECT_EQ(d.logonMinute, 845);
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 45), "13:40");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 46), "10");
  EXPECT_EQ(d.filesToday, 2);
  EXPECT_EQ(d.uploadKBytes, 256);
  EXPECT_EQ(d.downloadKBytes, 1210);
  EXPECT_EQ(d.userComment, "Pays by check");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 51), "3");
  EXPECT_EQ(d.messagesLeft, 4);
}

// A board's own lines after line 52 go back after the door's 52, as read.
TEST_F(DoorSysFile, WritesTheFiftyTwoLinesBackThenTheBoardsOwn) {
  // No extra lines, one, and three with an empty line and outer blanks, which must not be dropped
  // or trimmed.
  const std::vector<std::string> boards[] = {{}, {"line 53 from a newer board"}, {"", "  two  ", "x"}};
  for (const std::vector<std::string>& after : boards) {
    SCOPED_TRACE(after.size());
    SetUp();
    WriteFile("door.sys", Fixture("dropfiles/doorsys/DOOR.SYS") + (after.empty() ? "" : JoinLines(after)));
    ReadDoorSys(call);
    // Both values differ from what was read, printer off and 57 minutes, so the comparison shows
    // that the writer takes them from the door record.
    call.door.printerOn = true;
    call.door.minutesLeft = 50;
    WriteDoorSys(call);
    EXPECT_EQ(ReadFile("door.sys"),
              Fixture("dropfiles/doorsys/DOOR.SYS.after") + (after.empty() ? "" : JoinLines(after)));
  }
}

// WWIV writes the port without its colon: a local logon, which names
// its line for the refusal; the line goes back as the board wrote it.
TEST_F(DoorSysFile, APortWithoutItsColonIsALocalLogon) {
  WriteFile("door.sys", Fixture("dropfiles/doorsys/DOOR.wwiv"));
  ReadDoorSys(call);
  EXPECT_EQ(call.door.comPort, 0);
  EXPECT_EQ(call.door.baudRate, "LOCAL");
  EXPECT_TRUE(call.door.localMode);
  EXPECT_EQ(LocalLogonLine(call.door), "DOOR.SYS line 1 is COM1 (a local logon)");
  call.door.printerOn = true;
  call.door.minutesLeft = 50;
  WriteDoorSys(call);
  std::vector<std::string> expected = SplitLines(Fixture("dropfiles/doorsys/DOOR.SYS.after"));
  expected[0] = "COM1";
  EXPECT_EQ(ReadFile("door.sys"), JoinLines(expected));
}

TEST_F(DoorSysFile, PortLineDecidesPortAndLocalLogon) {
  struct Case {
    std::string line;
    int port;
    std::string baudRate;
    bool localMode;
    std::string localLogon;  // the line that made it one
  };
  // A port needs capitals, a digit other than 0 and a colon with nothing but blanks after it. This
  // is stricter than CALLINFO.BBS, where COM1 without a colon is a port. Any other text gives port
  // 0 and a local logon.
  const Case cases[] = {
      {"COM2:", 2, "14400", false, ""},
      {"COM4:", 4, "14400", false, ""},
      {" COM1: ", 1, "14400", false, ""},
      {"COM1", 0, "LOCAL", true, "DOOR.SYS line 1 is COM1 (a local logon)"},
      {"COM2", 0, "LOCAL", true, "DOOR.SYS line 1 is COM2 (a local logon)"},
      {"COM0:", 0, "LOCAL", true, "DOOR.SYS line 1 is COM0: (a local logon)"},
      {"COM0", 0, "LOCAL", true, "DOOR.SYS line 1 is COM0 (a local logon)"},
      {"COM5", 0, "LOCAL", true, "DOOR.SYS line 1 is COM5 (a local logon)"},
      {"com1:", 0, "LOCAL", true, "DOOR.SYS line 1 is com1: (a local logon)"},
      {"COM1:X", 0, "LOCAL", true, "DOOR.SYS line 1 is COM1:X (a local logon)"},
      {"", 0, "LOCAL", true, "DOOR.SYS line 1 is empty (a local logon)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetUp();
    WriteWithLine(1, c.line);
    ReadDoorSys(call);
    EXPECT_EQ(call.door.comPort, c.port);
    EXPECT_EQ(call.door.baudRate, c.baudRate);
    EXPECT_EQ(call.door.localMode, c.localMode);
    EXPECT_EQ(LocalLogonLine(call.door), c.localLogon);
    EXPECT_EQ(drop::ImageLine(call.door.dropImage.file, 2), "14400");
    WriteDoorSys(call);
    EXPECT_EQ(SplitLines(ReadFile("door.sys"))[0], call.door.comPortText);
    EXPECT_EQ(SplitLines(ReadFile("door.sys"))[1], "14400");
  }
}

TEST_F(DoorSysFile, NumbersAreSaturatedAndWrittenWithoutTheirBlank) {
  struct Case {
    size_t line;
    std::string text;
    // Returns double so that one table can hold 16-bit, 32-bit and floating fields. A double
    // represents the 32-bit limits exactly, so comparing with == is sound.
    std::function<double(const DoorContext&)> field;
    double value;
    std::string written;  // "" when the line is not written from the field
  };
  // Whole-number fields are held at their type's limits, while the kilobyte fields are doubles and
  // keep 1e9. Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Text after the
  // number is ignored, so "2400 BAUD,N,8,1" reads as 2400.
  const Case cases[] = {
      {15, "99999999999", [](const DoorContext& d) { return d.securityLevel; }, 2147483647, "2147483647"},
      {15, "-99999999999", [](const DoorContext& d) { return d.securityLevel; }, -2147483647.0 - 1,
       "-2147483648"},
      {16, "1e9", [](const DoorContext& d) { return d.timesOn; }, 32767, "32767"},
      {16, "-", [](const DoorContext& d) { return d.timesOn; }, 0, "0"},
      {21, "  12abc", [](const DoorContext& d) { return d.pageLength; }, 12, "12"},
      {28, "-99999", [](const DoorContext& d) { return d.uploads; }, -32768, "-32768"},
      {4, "2.5", [](const DoorContext& d) { return d.nodeNumber; }, 2, "2"},
      {4, "3.5", [](const DoorContext& d) { return d.nodeNumber; }, 4, "4"},
      {30, "1e9", [](const DoorContext& d) { return d.dailyDownloadK; }, 1e9, "1000000000"},
      {31, "0.5", [](const DoorContext& d) { return d.maxDailyDownloadK; }, 0.5, ".5"},
      {52, "2400 BAUD,N,8,1", [](const DoorContext& d) { return d.messagesLeft; }, 2400, "2400"},
      {19, "99999", [](const DoorContext& d) { return d.timeLeftAtStart; }, 32767, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.line) + ": " + c.text);
    SetUp();
    WriteWithLine(c.line, c.text);
    ReadDoorSys(call);
    EXPECT_EQ(c.field(call.door), c.value);
    if (c.written.empty()) continue;
    WriteDoorSys(call);
    EXPECT_EQ(SplitLines(ReadFile("door.sys"))[c.line - 1], c.written);
  }
}

TEST_F(DoorSysFile, OddLineEndsAndBytesReadLikeAnOrdinaryFile) {
  std::vector<std::string> lines = fixture;
  // The length is given because construction from a plain literal would stop at the zero byte: 4 +
  // 1 + 8 = 13 characters.
  lines[49] = std::string("Pays\0by check", 13);
  lines[32] = std::string(platform::kMaxLineLength, 'x');
  // LF only, and no line end after the last line.
  std::string text = JoinLines(lines, "\n");
  text.pop_back();
  WriteFile("door.sys", text);
  ReadDoorSys(call);
  EXPECT_EQ(call.door.userComment, lines[49]);
  EXPECT_EQ(drop::ImageLine(call.door.dropImage.file, 33), lines[32]);
  EXPECT_EQ(call.door.messagesLeft, 4);
  call.door.minutesLeft = 57;
  WriteDoorSys(call);
  std::vector<std::string> back = SplitLines(ReadFile("door.sys"));
  ASSERT_EQ(back.size(), 52u);
  EXPECT_EQ(back[49], lines[49]);
  EXPECT_EQ(back[32], lines[32]);
}

TEST_F(DoorSysFile, FlagsAndMarksWrittenAsTheDoorLeavesThem) {
  WriteFile("door.sys", Fixture("dropfiles/doorsys/DOOR.SYS"));
  ReadDoorSys(call);
  DoorContext& d = call.door;
  d.displayOn = false;
  d.callerAlarm = false;
  d.pageBell = true;
  d.errorCorrected = false;
  d.minutesLeft = 0;
  WriteDoorSys(call);
  std::vector<std::string> back = SplitLines(ReadFile("door.sys"));
  EXPECT_EQ(back[5], "N");
  EXPECT_EQ(back[7], "Y");
  EXPECT_EQ(back[8], "N");
  EXPECT_EQ(back[18], "0");
  EXPECT_EQ(back[37], "N");
}

// The dates go back as the board wrote them until the door changes one.
TEST_F(DoorSysFile, DatesGoBackAsReadUnlessTheDoorChangedThem) {
  // An unchanged date returns as its original text, which keeps dashes, zeros and even a word that
  // is no date. A changed one is formatted anew as month/day/year with two-digit parts, so June
  // 30, 2001 becomes 06/30/01.
  struct Case {
    std::string expiration;
    Date changedTo;  // none: left as read
    std::string written;
  } cases[] = {
      {"12/31/93", {}, "12/31/93"},         {"12-31-93", {}, "12-31-93"},
      {"00/00/00", {}, "00/00/00"},         {"12/31/93", 2001y / 6 / 30, "06/30/01"},
      {"never", 1999y / 1 / 2, "01/02/99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expiration);
    SetUp();
    WriteWithLine(25, c.expiration);
    ReadDoorSys(call);
    // An empty Date tests false, so those rows leave the field as the reader set it.
    if (c.changedTo) call.door.expirationDate = c.changedTo;
    WriteDoorSys(call);
    const std::vector<std::string> back = SplitLines(ReadFile("door.sys"));
    EXPECT_EQ(back[24], c.written);
    EXPECT_EQ(back[42], fixture[42]);
  }
}

TEST_F(DoorSysFile, ShortAndMissingFiles) {
  // 7 + 4 = 11 bytes, one short of the twelve the reader asks for, so it ends with the message.
  WriteFile("door.sys", "COM1:\r\n300\r");  // 11 bytes
  ReaderEnd end = EndOf(ReadDoorSys);
  EXPECT_EQ(end.message, "Error reading DOOR.SYS");
  EXPECT_EQ(end.waitUnits, 3);

  struct Case {
    const char* what;
    std::function<void()> arrange;
    int number;
  };
  // The first row adds the missing line feed. At twelve bytes the length check passes, and the
  // reader fails later for want of lines with 62, just as with 51 lines. An absent file gives 53.
  const Case cases[] = {
      {"12 bytes", [] { WriteFile("door.sys", "COM1:\r\n300\r\n"); }, 62},
      {"51 lines",
       [this] {
         std::vector<std::string> lines = fixture;
         lines.pop_back();
         WriteFile("door.sys", JoinLines(lines));
       },
       62},
      {"missing", [] {}, 53},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The location is cleared so that each case has to set its own 30.
    call.locations = {};
    // The case before leaves its file behind, and the "missing" row needs it gone.
    std::remove("door.sys");
    c.arrange();
    EXPECT_EQ(FailureOf(ReadDoorSys), std::make_pair(c.number, 30));
  }
}

TEST_F(DoorSysFile, JunkLinesReadAndWriteBack) {
  // A fixed seed makes the same junk on every run, so a failure can be repeated.
  uint32_t seed = 777;
  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> lines;
    for (int i = 0; i < 52; ++i) {
      std::string line;
      // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
      seed = seed * 1103515245u + 12345u;
      // The top six bits give a length from 0 to 63. The high bits are used because the low bits
      // of such a generator repeat after short periods.
      size_t n = seed >> 26;
      for (size_t k = 0; k < n; ++k) {
        seed = seed * 1103515245u + 12345u;
        char c = static_cast<char>(seed >> 24);
        // A CR or LF inside a line would split it and upset the count of fifty-two.
        line += (c == '\r' || c == '\n') ? 'x' : c;
      }
      lines.push_back(line);
    }
    call.door = {};
    // Clearing the door record also cleared the path, so it has to be set again before the read.
    call.door.dropFilePath = "DOOR.SYS";
    WriteFile("door.sys", JoinLines(lines) + std::string(12, 'p'));
    ReadDoorSys(call);
    WriteDoorSys(call);
    // The 52 lines, then the bytes after them as a line of their own.
    const std::vector<std::string> written = SplitLines(ReadFile("door.sys"));
    ASSERT_EQ(written.size(), 53u);
    EXPECT_EQ(written[52], std::string(12, 'p'));
  }
}

}  // namespace
}  // namespace hatchwork
