#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "caller/door_context.h"
#include "caller/errors.h"
#include "drop_file_fixture.h"
#include "dropfiles/dropfiles.h"
#include "platform/files.h"

namespace hatchwork {
namespace {

using hatchwork::testing::Fixture;
using hatchwork::testing::JoinLines;
using hatchwork::testing::ReadFile;
using hatchwork::testing::WriteFile;

const std::vector<std::string> kTelnet = {
    "2", "5", "115200", "Mystic BBS 1.12 A47", "27", "Jane Q Caller", "JQC", "20", "45", "1", "2"};

class Door32 : public testing::LineDropFileTest {
 protected:
  Door32() : LineDropFileTest("DOOR32.SYS", ReadDoor32Sys, kTelnet) {}
};

TEST_F(Door32, TelnetCallReadsAndComesBackWithTheDoorsLevelAndTime) {
  sim.SetStartTime({1993, 3, 7, 21, 4, 30, 21 * 3600 + 4 * 60 + 30});
  Read(Fixture("dropfiles/door32/DOOR32.telnet"));
  const DoorContext& d = call.door;
  EXPECT_EQ(d.dropImage.format, FormatReadBy(ReadDoor32Sys));
  EXPECT_EQ(d.door32CommType, 2);
  EXPECT_EQ(d.door32Handle, 5);
  EXPECT_EQ(d.baudRate, "115200");
  EXPECT_EQ(d.portSpeed, "115200");
  EXPECT_EQ(d.comPort, 1);
  EXPECT_FALSE(d.localMode);
  EXPECT_EQ(d.userRecord, 27);
  EXPECT_FALSE(d.isSysop);
  EXPECT_EQ(d.userName, "Jane Q Caller");
  EXPECT_EQ(d.firstName, "Jane");
  EXPECT_EQ(d.lastName, "Q Caller");
  EXPECT_EQ(d.aliasName, "JQC");
  EXPECT_EQ(d.securityLevel, 20);
  EXPECT_EQ(d.timeLeftAtStart, 45);
  EXPECT_TRUE(d.ansiEnabled);
  EXPECT_EQ(d.nodeNumber, 2);
  EXPECT_TRUE(d.displayOn);
  // The file has no logon time: the door's start is taken.
  EXPECT_EQ(d.logonTime, "21:04");
  EXPECT_EQ(d.logonMinute, 21 * 60 + 4);
  EXPECT_EQ(d.lastCallDate, "03-07-93");
  EXPECT_EQ(call.locations.readers, 140);

  RunDoor(12);
  call.door.securityLevel = 100;  // the upgrade
  WriteDoor32Sys(call);
  EXPECT_EQ(ReadFile("DOOR32.SYS"), Fixture("dropfiles/door32/DOOR32.telnet.after"));
}

TEST_F(Door32, SerialAndLocalCallsComeBackAsTheBoardWroteThem) {
  struct Case {
    const char* fixture;
    int16_t commType;
    bool localMode, isSysop, ansi;
    int16_t timeLeft, minutesLeft;
    std::string baudRate, userName, lastName;
  } cases[] = {
      // The sysop on a serial line; blanks around the speed are dropped.
      {"DOOR32.serial", 1, false, true, false, 1440, 1380, "57600", "Sam Sysop", "Sysop"},
      // Bare LF line ends, no line end after the last line, a name with
      // trailing blanks (kept in the file as read).
      {"DOOR32.local", 0, true, false, true, 60, 55, "LOCAL", "Local Tester", "Tester"},
      // Comm type 0 for a caller on standard input and output, and line 9
      // in seconds: still read as minutes, as the format has it.
      {"DOOR32.wwiv", 0, true, false, true, 2700, 2690, "LOCAL", "Jane Caller", "Caller"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    call.door = {};
    Read(Fixture(std::string("dropfiles/door32/") + c.fixture));
    const DoorContext& d = call.door;
    EXPECT_EQ(d.door32CommType, c.commType);
    EXPECT_EQ(d.baudRate, c.baudRate);
    EXPECT_EQ(d.localMode, c.localMode);
    EXPECT_EQ(d.isSysop, c.isSysop);
    EXPECT_EQ(d.ansiEnabled, c.ansi);
    EXPECT_EQ(d.userName, c.userName);
    EXPECT_EQ(d.lastName, c.lastName);
    EXPECT_EQ(d.timeLeftAtStart, c.timeLeft);
    RunDoor(c.minutesLeft);
    WriteDoor32Sys(call);
    EXPECT_EQ(ReadFile("DOOR32.SYS"), Fixture(std::string("dropfiles/door32/") + c.fixture + ".after"));
  }
}

TEST_F(Door32, EmulationAndCommTypeLines) {
  struct Case {
    std::string commType, emulation;
    bool localMode, ansi;
  } cases[] = {
      {"0", "0", true, false},   {"1", "0", false, false}, {"2", "1", false, true},
      {"2", "2", false, true},   {"2", "3", false, true},  {"2", "4", false, true},
      {" 2", " 1", false, true}, {"", "", true, false},    {"x", "ANSI", true, false},  // no number: 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.commType + "] [" + c.emulation + "]");
    call.door = {};
    ReadWith({{1, c.commType}, {10, c.emulation}});
    EXPECT_EQ(call.door.localMode, c.localMode);
    EXPECT_EQ(call.door.ansiEnabled, c.ansi);
    // Every line but 8 and 9 goes back as it came.
    RunDoor(45);
    WriteDoor32Sys(call);
    EXPECT_EQ(ReadFile("DOOR32.SYS"), LinesWith({{1, c.commType}, {10, c.emulation}}));
  }
}

// Only lines 8 and 9 are the door's to change: a node number out of range
// or not a number, and lines after the format's own, go back as read.
TEST_F(Door32, EveryOtherLineGoesBackAsRead) {
  struct Case {
    std::string node;
    int16_t nodeNumber;
    std::vector<std::string> after;  // lines past line 11
  } cases[] = {
      {"70000", 32767, {}}, {"99999", 32767, {}},   {"abc", 0, {}},           {"3.7", 4, {}},
      {" 2 ", 2, {}},       {"-40000", -32768, {}}, {"1", 1, {"WWIV extra"}}, {"1", 1, {"", "x", " 12 "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node + " +" + std::to_string(c.after.size()));
    call.door = {};
    std::vector<std::string> lines = kTelnet;
    lines[10] = c.node;
    lines.insert(lines.end(), c.after.begin(), c.after.end());
    Read(JoinLines(lines));
    EXPECT_EQ(call.door.nodeNumber, c.nodeNumber);
    RunDoor(30);
    call.door.securityLevel = 100;
    WriteDoor32Sys(call);
    lines[7] = "100";
    lines[8] = "30";
    EXPECT_EQ(ReadFile("DOOR32.SYS"), JoinLines(lines));
  }
}

TEST_F(Door32, HandleThatIsNotAnOpenDescriptorIsStillTakenAsWritten) {
  // Whether the handle is open is the line's question: the reader keeps the
  // number, whatever it is.
  for (const auto& [text, handle] : std::vector<std::pair<std::string, int32_t>>{
           {"-1", -1}, {"999", 999}, {"0", 0}, {"junk", 0}, {"99999999999", 2147483647}}) {
    SCOPED_TRACE(text);
    call.door = {};
    ReadWith({{2, text}});
    EXPECT_EQ(call.door.door32Handle, handle);
    EXPECT_FALSE(call.door.localMode);
  }
}

TEST_F(Door32, AShortFileEndsWithTheMessageOfTheOtherTextFormats) {
  std::vector<std::string> tenLines(kTelnet.begin(), kTelnet.end() - 1);
  for (const std::string& bytes : {std::string(), std::string("2\r\n5\r\n"), JoinLines(tenLines)}) {
    SCOPED_TRACE(bytes.size());
    call.door = {};
    ReaderEnd end = EndOf([&] { Read(bytes); });
    EXPECT_EQ(end.message, "Error reading DOOR32.SYS");
    EXPECT_EQ(end.waitUnits, 3);
    EXPECT_EQ(ReadFile("DOOR32.SYS"), bytes);  // nothing written
  }
}

TEST_F(Door32, AMissingFileGoesToTheReaderTrapAtItsOwnLocation) {
  EXPECT_EQ(ReadErrorAt("NODE9.SYS"), 53);
  EXPECT_EQ(call.locations.readers, 140);
}

TEST_F(Door32, OddBytesAndLongLinesAreKept) {
  std::string longName(platform::kMaxLineLength, 'X');  // the longest line a drop file may have
  std::string withNul("A\0B", 3);
  Read(LinesWith({{4, withNul}, {6, longName}, {7, ""}}));
  EXPECT_EQ(call.door.userName, longName);
  EXPECT_EQ(call.door.lastName, "");
  RunDoor(45);
  WriteDoor32Sys(call);
  EXPECT_EQ(ReadFile("DOOR32.SYS"), LinesWith({{4, withNul}, {6, longName}, {7, ""}}));
}

}  // namespace
}  // namespace hatchwork
