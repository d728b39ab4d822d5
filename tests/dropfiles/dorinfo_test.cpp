/*
 * Takes a twelve-line drop file through ReadDorinfo into call.door and back out through
 * WriteDorinfo. A test puts the file in the test directory and runs the reader, then checks the
 * fields, the error, or the bytes the writer leaves. Before a write, RunDoor sets the local mode
 * and the minutes left that the writer needs. Loops over cases reset call.door first, because the
 * file image and fields of the previous case live there.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "caller/door_context.h"
#include "caller/errors.h"
#include "drop_file_fixture.h"
#include "dropfiles/drop_io.h"
#include "dropfiles/dropfiles.h"
#include "platform/files.h"

namespace hatchwork {
namespace {

using hatchwork::testing::Fixture;
using hatchwork::testing::JoinLines;
using hatchwork::testing::ReadFile;
using hatchwork::testing::WriteFile;

// Indexes into this list count from 0, so lines[3] is the port, lines[4] the speed, lines[10] the
// security level and lines[11] the minutes. The writer puts a blank before a number that is not
// negative, so tests comparing its output replace "100" by " 100".
const std::vector<std::string> kRemote = {"The Beacon BBS",  "JOHN", "SYSOP", "COM1",
                                          "2400 BAUD,N,8,1", " 0",   "MARY",  "SMITH",
                                          "SPRINGFIELD, IL", "1",    "100",   "45"};

class Dorinfo : public testing::LineDropFileTest {
 protected:
  Dorinfo() : LineDropFileTest("DORINFO1.DEF", ReadDorinfo, kRemote) {}
};

TEST_F(Dorinfo, RemoteCallReadsAndComesBackAsTheBoardWroteIt) {
  Read(Fixture("dropfiles/dorinfo/DORINFO1.DEF"));
  const DoorContext& d = call.door;
  EXPECT_EQ(d.dropImage.format, FormatReadBy(ReadDorinfo));
  // The two trailing blanks must survive in the image, since the writer has to give the line back
  // byte for byte.
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 1), "The Beacon BBS  ");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 2), "JOHN");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 3), "SYSOP");
  EXPECT_EQ(d.comPortText, "COM2");
  EXPECT_EQ(d.comPort, 2);
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 5), "2400 BAUD,N,8,1");
  EXPECT_EQ(d.baudRate, "2400");
  EXPECT_EQ(d.portSpeed, "2400");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 6), " 0");
  EXPECT_EQ(d.userName, "MARY SMITH");
  EXPECT_EQ(d.firstName, "MARY");
  EXPECT_EQ(d.lastName, "SMITH");
  EXPECT_EQ(d.city, "SPRINGFIELD, IL");
  EXPECT_EQ(d.graphicsText, "1");
  EXPECT_TRUE(d.ansiEnabled);
  EXPECT_EQ(d.securityLevel, 100);
  EXPECT_EQ(d.timeLeftAtStart, 45);
  EXPECT_FALSE(d.isSysop);
  EXPECT_EQ(d.nodeNumber, 1);
  EXPECT_TRUE(d.displayOn);
  // Values the file does not carry: the clock (the simulation starts at 10:00:00) and fixed ones.
  EXPECT_EQ(d.logonTime, "10:00");
  EXPECT_EQ(d.logonMinute, 600);
  EXPECT_EQ(d.timesOn, 1);
  EXPECT_EQ(d.lastCallDate, "01-01-80");
  // Asking the image for a line the file did not have gives an empty string.
  EXPECT_TRUE(drop::ImageLine(d.dropImage.file, 13).empty());
  EXPECT_EQ(call.locations.readers, 40);

  RunDoor(30);
  WriteDorinfo(call);
  EXPECT_EQ(ReadFile("DORINFO1.DEF"), Fixture("dropfiles/dorinfo/DORINFO1.expected"));
}

TEST_F(Dorinfo, SysopAtTheKeyboardOnNodeThree) {
  // Bare LF line ends, a 13th line and no line end after it.
  ReadNamed("DORINFO3.DEF", Fixture("dropfiles/dorinfo/DORINFO3.DEF"));
  const DoorContext& d = call.door;
  EXPECT_EQ(d.comPort, 1);
  EXPECT_TRUE(d.isSysop);
  EXPECT_TRUE(d.localMode);
  EXPECT_EQ(d.baudRate, "LOCAL");
  EXPECT_EQ(d.portSpeed, "LOCAL");
  EXPECT_FALSE(d.ansiEnabled);
  EXPECT_EQ(d.nodeNumber, 3);
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 13), "EXTRA");
  EXPECT_EQ(d.timeLeftAtStart, 60);

  RunDoor(55);
  call.door.securityLevel = 300;  // raised by the sysop's keys
  WriteDorinfo(call);
  EXPECT_EQ(ReadFile("DORINFO3.DEF"), Fixture("dropfiles/dorinfo/DORINFO3.expected"));
}

TEST_F(Dorinfo, PortAndSpeedLines) {
  struct Case {
    std::string port, speedLine;
    int16_t comPort;
    std::string baudRate, writtenPort;
  } cases[] = {
      {"COM1", "9600 BAUD,N,8,1", 1, "9600", "COM1"},
      {"COM3", "9600 BAUD,N,8,1", 3, "9600", "COM3"},
      {"COM4", "14400 BAUD,N,8,1", 4, "14400", "COM4"},
      {"COM0", "2400 BAUD,N,8,1", 1, "LOCAL", "COM0"},  // the port wins over the speed
      {"COM0", "0", 1, "LOCAL", "COM0"},
      {"COM5", "2400 BAUD,N,8,1", 1, "2400", "COM5"},  // a port the format does not know
      {"com2", "2400 BAUD,N,8,1", 1, "2400", "com2"},  // compared exactly
      {"COM2:", "2400 BAUD,N,8,1", 1, "2400", "COM2:"},
      {"", "2400 BAUD,N,8,1", 1, "2400", ""},
      {"COM2", "2400", 2, "", "COM2"},             // no blank: no speed, still a remote call
      {"COM2", "LOCAL BAUD", 2, "LOCAL", "COM0"},  // a local logon goes back as COM0
  };
  // Each row is read, checked and written back. The reader calls a logon local when the port is
  // COM0 or the speed text is LOCAL, and a port it does not know falls back to 1 while its text is
  // kept for the writer.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port + " / " + c.speedLine);
    call.door = {};
    auto lines = kRemote;
    lines[3] = c.port;
    lines[4] = c.speedLine;
    Read(JoinLines(lines));
    EXPECT_EQ(call.door.comPort, c.comPort);
    EXPECT_EQ(call.door.baudRate, c.baudRate);
    // Only COM0 makes the caller the sysop; the LOCAL BAUD row is a local logon without being one.
    EXPECT_EQ(call.door.isSysop, c.port == "COM0");
    const std::string localLine = c.port == "COM0" ? "line 4 is COM0" : "line 5 is " + c.speedLine;
    EXPECT_EQ(LocalLogonLine(call.door),
              c.baudRate == "LOCAL" ? "DORINFO1.DEF " + localLine + " (a local logon)" : "");
    RunDoor(10);
    WriteDorinfo(call);
    // The expected file starts again from the ordinary lines: the speed line returns as read, even
    // where the port line changes to COM0, and only the two numbers are formatted anew.
    lines = kRemote;
    lines[3] = c.writtenPort;
    lines[4] = c.speedLine;
    lines[10] = " 100";
    lines[11] = " 10";
    EXPECT_EQ(ReadFile("DORINFO1.DEF"), JoinLines(lines));
  }
}

// The node is the digit right after DORINFO in the file name. Without a digit, or with a letter or
// 0 there, it is 1; NODE7\DORINFO.DEF shows that a digit in the directory does not count.
TEST_F(Dorinfo, NodeNumberFromTheName) {
  std::filesystem::create_directories(dir / "NODE7");
  struct Case {
    std::string path;
    int16_t node;
  } cases[] = {
      {"DORINFO1.DEF", 1},       {"DORINFO3.DEF", 3}, {"NODE7\\DORINFO9.DEF", 9}, {"DORINFO.DEF", 1},
      {"NODE7\\DORINFO.DEF", 1}, {"DORINFOA.DEF", 1}, {"DORINFO0.DEF", 1},        {"DORINFO", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    call.door = {};
    // The file is created under forward slashes while dropFilePath keeps the backslash, so the
    // reader has to cope with the DOS form itself. Read() would not do here, as it uses one name
    // for both.
    std::string real = c.path;
    for (char& ch : real)
      if (ch == '\\') ch = '/';
    WriteFile(real, JoinLines(kRemote));
    call.door.dropFilePath = c.path;
    ReadDorinfo(call);
    EXPECT_EQ(call.door.nodeNumber, c.node);
  }
}

// ANSI is off only for a single 0, with or without blanks before it. A blank after it, a second 0
// or an empty line turns ANSI on.
TEST_F(Dorinfo, GraphicsLine) {
  struct Case {
    std::string line;
    bool ansi;
  } cases[] = {{"0", false}, {"  0", false}, {"0 ", true}, {"1", true},
               {"2", true},  {"", true},     {"00", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.line + "]");
    call.door = {};
    // LinesWith counts from 1, so 10 is the line at index 9.
    Read(LinesWith({{10, c.line}}));
    EXPECT_EQ(call.door.ansiEnabled, c.ansi);
    EXPECT_EQ(call.door.graphicsText, c.line);
  }
}

TEST_F(Dorinfo, NumbersOutsideTheirFieldsAreHeldAtTheLimits) {
  struct Case {
    std::string level, minutes;
    int32_t securityLevel;
    int16_t timeLeft;
    std::string writtenLevel;
  } cases[] = {
      {"99999999999", "1e9", 2147483647, 32767, " 2147483647"},
      {"-99999999999", "-1e9", -2147483647 - 1, -32768, "-2147483648"},
      {"-", "  12abc", 0, 12, " 0"},
      {"junk", "", 0, 0, " 0"},
      {"  20.5", "59.5", 20, 60, " 20"},  // halves go to the even neighbour
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level + " / " + c.minutes);
    call.door = {};
    auto lines = kRemote;
    lines[10] = c.level;
    lines[11] = c.minutes;
    Read(JoinLines(lines));
    EXPECT_EQ(call.door.securityLevel, c.securityLevel);
    EXPECT_EQ(call.door.timeLeftAtStart, c.timeLeft);
    RunDoor(7);
    WriteDorinfo(call);
    // The level is written from the limited field and not from the text that was read. A minus
    // sign takes the place of the leading blank.
    lines[10] = c.writtenLevel;
    lines[11] = " 7";
    EXPECT_EQ(ReadFile("DORINFO1.DEF"), JoinLines(lines));
  }
}

TEST_F(Dorinfo, OddBytesInLinesAreKept) {
  std::string longName(platform::kMaxLineLength, 'X');
  auto lines = kRemote;
  lines[6] = longName;
  // The explicit length keeps the zero byte and the B; without it the string would end after the
  // A.
  lines[8] = std::string("A\0B", 3);
  Read(JoinLines(lines));
  EXPECT_EQ(call.door.firstName, longName);
  EXPECT_EQ(call.door.city, std::string("A\0B", 3));
  RunDoor(45);
  WriteDorinfo(call);
  lines[10] = " 100";
  lines[11] = " 45";
  EXPECT_EQ(ReadFile("DORINFO1.DEF"), JoinLines(lines));
}

TEST_F(Dorinfo, ThirteenthLineWrittenOnlyWhenItHoldsSomething) {
  // An empty 13th line is read but must not come back, so the expected file has twelve lines
  // again.
  auto lines = kRemote;
  lines.push_back("");
  Read(JoinLines(lines));
  RunDoor(45);
  WriteDorinfo(call);
  lines.pop_back();
  lines[10] = " 100";
  lines[11] = " 45";
  EXPECT_EQ(ReadFile("DORINFO1.DEF"), JoinLines(lines));
}

TEST_F(Dorinfo, FileShorterThanTwelveBytesEndsWithAMessage) {
  // The second text is 11 bytes long with its line ends, one short of the limit.
  for (std::string bytes : {std::string(), std::string("BBS\r\nJOHN\r\n")}) {
    SCOPED_TRACE(bytes.size());
    call.door = {};
    ReaderEnd end = EndOf([&] { Read(bytes); });
    EXPECT_EQ(end.message, "Error reading DORINFO1.DEF");
    EXPECT_EQ(end.waitUnits, 3);
    // The format is recorded although the read ended early, so the reader must set it before it
    // checks the size.
    EXPECT_EQ(call.door.dropImage.format, FormatReadBy(ReadDorinfo));
    EXPECT_EQ(ReadFile("DORINFO1.DEF"), bytes);  // nothing written
  }
}

TEST_F(Dorinfo, TooFewLinesOrNoFileGoToTheReaderTrap) {
  auto lines = kRemote;
  lines.pop_back();
  WriteFile("DORINFO1.DEF", JoinLines(lines));  // 11 lines, well over 12 bytes
  EXPECT_EQ(ReadErrorAt("DORINFO1.DEF"), 62);
  EXPECT_EQ(call.locations.readers, 40);

  // Clearing the location proves that the second 40 comes from the second read. It is set even
  // when the file cannot be opened.
  call.locations = {};
  EXPECT_EQ(ReadErrorAt("DORINFO2.DEF"), 53);
  EXPECT_EQ(call.locations.readers, 40);
}

}  // namespace
}  // namespace hatchwork
