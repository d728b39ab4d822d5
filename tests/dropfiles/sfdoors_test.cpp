/*
 * Checks how SFDOORS.DAT, a text file of 32 lines, is read into the door context and written back.
 * Most tests start from one set of lines, change a few of them, read, run the door and compare the
 * lines written. Some lines come back as the text that was read, while others are made anew from
 * the parsed value, so odd spellings and numbers out of range may return in another form. Files
 * that are short or missing end in a numbered error at the reader's location, 120.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "caller/door_context.h"
#include "caller/errors.h"
#include "drop_file_fixture.h"
#include "dropfiles/drop_io.h"
#include "dropfiles/dropfiles.h"

namespace hatchwork {
namespace {

using hatchwork::testing::Fixture;
using hatchwork::testing::JoinLines;
using hatchwork::testing::ReadFile;

const std::vector<std::string> kRemote = {"23",
                                          "JOHN Q PUBLIC",
                                          "SWORDFISH",
                                          "JOHN",
                                          "2400",
                                          "2",
                                          "45",
                                          "1440",
                                          "C:\\SF\\",
                                          "FALSE",
                                          "50",
                                          "4",
                                          "19",
                                          "60",
                                          "33300",
                                          "32400",
                                          "FALSE",
                                          "FALSE",
                                          "FALSE",
                                          "0",
                                          "FALSE",
                                          "0",
                                          "FALSE",
                                          "2",
                                          "0",
                                          "0",
                                          "0",
                                          "256",
                                          "120",
                                          "850",
                                          "206-555-1212",
                                          "SEATTLE, WA"};

class Sfdoors : public testing::LineDropFileTest {
 protected:
  // Hands the base class the file name, the reader and the lines that its ReadWith and ReadError
  // helpers work with.
  Sfdoors() : LineDropFileTest("SFDOORS.DAT", ReadSfdoors, kRemote) {}
};

TEST_F(Sfdoors, RemoteCallComesBackAsTheBoardWroteIt) {
  // The last member is the time of day in seconds, 75870 for 21:04:30, and has to agree with the
  // hour, minute and second before it.
  sim.SetStartTime({1993, 3, 7, 21, 4, 30, 21 * 3600 + 4 * 60 + 30});
  Read(Fixture("dropfiles/sfdoors/SFDOORS.DAT"));
  const DoorContext& d = call.door;
  EXPECT_EQ(d.dropImage.format, FormatReadBy(ReadSfdoors));
  EXPECT_EQ(d.userRecord, 23);
  EXPECT_EQ(d.userName, "JOHN Q PUBLIC");
  EXPECT_EQ(d.password, "SWORDFISH");
  EXPECT_EQ(d.firstName, "JOHN");
  EXPECT_EQ(d.baudRate, "2400");
  EXPECT_EQ(d.comPortText, "2");
  EXPECT_EQ(d.comPort, 2);
  EXPECT_EQ(d.timeLeftAtStart, 45);
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 8), "1440");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 9), "C:\\SF\\");
  EXPECT_TRUE(d.ansiDetected);
  EXPECT_TRUE(d.ansiEnabled);
  EXPECT_EQ(d.securityLevel, 50);
  EXPECT_EQ(d.uploads, 4);
  EXPECT_EQ(d.downloads, 19);
  EXPECT_EQ(d.minutesAllowed, 60);
  EXPECT_EQ(d.logonSeconds, std::chrono::seconds{33300});
  // 33300 seconds are 9 hours and 900 seconds, which makes 9:15.
  EXPECT_EQ(d.logonTime, "9:15");
  EXPECT_EQ(d.logonMinute, 21 * 60 + 4);  // from the clock; the file's logon time does not change it
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 16), "32400");
  EXPECT_TRUE(d.errorCorrected);
  EXPECT_EQ(d.nodeNumber, 2);
  EXPECT_EQ(d.dailyDownloadK, 256);
  EXPECT_EQ(d.uploadKBytes, 120);
  EXPECT_EQ(d.downloadKBytes, 850);
  EXPECT_EQ(d.homePhone, "206-555-1212");
  EXPECT_EQ(d.city, "SEATTLE, WA");
  EXPECT_TRUE(d.displayOn);
  EXPECT_EQ(d.timesOn, 1);
  // The date is that of the simulated clock set above.
  EXPECT_EQ(d.lastCallDate, "03-07-93");
  EXPECT_EQ(call.locations.readers, 120);

  RunDoor(30);
  WriteSfdoors(call);
  EXPECT_EQ(ReadFile("SFDOORS.DAT"), Fixture("dropfiles/sfdoors/SFDOORS.expected"));
}

TEST_F(Sfdoors, SysopAtTheKeyboard) {
  Read(Fixture("dropfiles/sfdoors/SFDOORS.local"));
  const DoorContext& d = call.door;
  EXPECT_EQ(d.baudRate, "LOCAL");
  EXPECT_EQ(d.comPort, 0);
  EXPECT_EQ(d.userName, "SYSOP");
  EXPECT_TRUE(d.ansiDetected);     // " true " counts for the graphics line...
  EXPECT_FALSE(d.errorCorrected);  // ...but not for the error-correction line
  // Minutes are not padded, so ten o'clock is "10:0".
  EXPECT_EQ(d.logonTime, "10:0");
  EXPECT_EQ(d.uploadKBytes, 0.5);  // written back as ".5"

  RunDoor(55);
  WriteSfdoors(call);
  EXPECT_EQ(ReadFile("SFDOORS.DAT"), Fixture("dropfiles/sfdoors/SFDOORS.local.expected"));
}

// Zero, "00", "LOCAL" and an empty line all mean a local logon and are written as "0". Any other
// text here is kept as it stands, blanks and letters included.
TEST_F(Sfdoors, SpeedLine) {
  struct Case {
    std::string line, baudRate, written;
  } cases[] = {{"0", "LOCAL", "0"},           {"00", "LOCAL", "0"},
               {"LOCAL", "LOCAL", "0"},       {"", "LOCAL", "0"},
               {"2400", "2400", "2400"},      {" 14400 ", " 14400 ", " 14400 "},
               {"38400N", "38400N", "38400N"}};
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.line + "]");
    // Clears what the case before left in the context.
    call.door = {};
    ReadWith({{5, c.line}});
    EXPECT_EQ(call.door.baudRate, c.baudRate);
    EXPECT_EQ(LocalLogonLine(call.door),
              c.baudRate == "LOCAL" ? "SFDOORS.DAT line 5 names no connect speed (a local logon)" : "");
    RunDoor(45);
    WriteSfdoors(call);
    EXPECT_EQ(WrittenLines().at(4), c.written);
  }
}

TEST_F(Sfdoors, TrueFalseLines) {
  struct Case {
    std::string graphics, corrected;
    bool ansi, errorCorrected;
    std::string writtenCorrected;
  } cases[] = {
      {"TRUE", "TRUE", true, true, "TRUE"},      {" true ", "true", true, true, "TRUE"},
      {"FALSE", " TRUE", false, false, "FALSE"}, {"YES", "", false, false, "FALSE"},
      {"TRUE!", "True", false, true, "TRUE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.graphics + "/" + c.corrected);
    call.door = {};
    ReadWith({{10, c.graphics}, {21, c.corrected}});
    EXPECT_EQ(call.door.ansiEnabled, c.ansi);
    EXPECT_EQ(call.door.ansiDetected, c.ansi);
    EXPECT_EQ(call.door.errorCorrected, c.errorCorrected);
    RunDoor(45);
    WriteSfdoors(call);
    auto lines = WrittenLines();
    EXPECT_EQ(lines.at(9), c.graphics);
    EXPECT_EQ(lines.at(20), c.writtenCorrected);
  }
}

// Hours are the seconds divided by 3600 and minutes are the rest divided by 60, both cut toward
// zero: 32700 gives 9 and 300 / 60 = 5, and -3700 gives -1 and -100 / 60 = -1. The eleven-digit
// number is first held at 2147483647, which is 596523 hours and 847 seconds, or 14 minutes.
TEST_F(Sfdoors, LogonTimeFromSeconds) {
  struct Case {
    std::string seconds, logonTime;
  } cases[] = {{"36000", "10:0"}, {"32700", "9:5"},   {"86399", "23:59"},          {"0", "0:0"},
               {"-", "0:0"},      {"-3700", "-1:-1"}, {"99999999999", "596523:14"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    call.door = {};
    ReadWith({{15, c.seconds}});
    EXPECT_EQ(call.door.logonTime, c.logonTime);
    EXPECT_EQ(call.door.logonMinute, 600);  // the clock's 10:00
  }
}

TEST_F(Sfdoors, NumbersOutsideTheirFieldsAreHeldAtTheLimits) {
  ReadWith({{1, "1e9"},
            {11, "99999999999"},
            {8, "-99999999999"},
            {12, "  12abc"},
            {24, "-"},
            {25, "40000"},
            {27, "junk"},
            {29, "1.25"}});
  const DoorContext& d = call.door;
  EXPECT_EQ(d.userRecord, 32767);
  EXPECT_EQ(d.securityLevel, 2147483647);
  EXPECT_EQ(d.uploads, 12);
  EXPECT_EQ(d.nodeNumber, 0);
  RunDoor(45);
  WriteSfdoors(call);
  auto lines = WrittenLines();
  // An ASSERT, because the checks below index the vector without a bounds check.
  ASSERT_EQ(lines.size(), 32u);
  EXPECT_EQ(lines[0], "32767");
  EXPECT_EQ(lines[7], "-2147483648");
  EXPECT_EQ(lines[10], "2147483647");
  EXPECT_EQ(lines[11], "12");
  EXPECT_EQ(lines[23], "0");
  EXPECT_EQ(lines[24], "32767");
  EXPECT_EQ(lines[26], "0");  // never passed on
  EXPECT_EQ(lines[28], "1.25");
}

TEST_F(Sfdoors, ShortFilesGoToTheReaderTrap) {
  auto lines = kRemote;
  // Leaves 31 lines, one fewer than the reader needs.
  lines.pop_back();
  for (const std::string& bytes : {JoinLines(lines), std::string()}) {
    SCOPED_TRACE(bytes.size());
    // Cleared so that the 120 checked below must have been set by this read.
    call.locations = {};
    EXPECT_EQ(ReadError(bytes), 62);
    EXPECT_EQ(call.locations.readers, 120);
  }

  call.locations = {};
  // A missing file gives 53 and not 62, but at the same location as a short one.
  EXPECT_EQ(ReadErrorAt("NONE.DAT"), 53);
  EXPECT_EQ(call.locations.readers, 120);
}

}  // namespace
}  // namespace hatchwork
