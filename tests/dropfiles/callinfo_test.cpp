/*
 * Checks ReadCallinfo and WriteCallinfo with whole fixture files and with small edited sets of
 * lines. A typical test feeds bytes through Read or ReadWith, inspects call.door, sets the door's
 * time values with RunDoor, then writes and compares the file on disk. The read has to come first,
 * because lines go back as the board wrote them and the writer can know that text only from what
 * the reader kept. Loops over cases clear call.door before each read. The last two tests cover
 * failures: a message for a file under twelve bytes, an error number for one that lacks lines or
 * is absent.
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

using std::chrono::operator""y;

using hatchwork::testing::Fixture;
using hatchwork::testing::JoinLines;
using hatchwork::testing::ReadFile;

// The 30 required lines of a remote call at 2400.
const std::vector<std::string> kRequired = {"JOHN Q PUBLIC",
                                            "0",
                                            "SEATTLE, WA",
                                            "50",
                                            "45",
                                            "COLOR",
                                            "SWORDFISH",
                                            "23",
                                            "12",
                                            "1",
                                            "14:50",
                                            "0",
                                            "2",
                                            "1024",
                                            "256",
                                            "0",
                                            "206-555-1212",
                                            "10/04/93",
                                            "N",
                                            "Z",
                                            "10/01/93",
                                            "37",
                                            "24",
                                            "9999",
                                            "4",
                                            "19",
                                            "8",
                                            "REMOTE",
                                            "COM1",
                                            "01/15/60"};

class Callinfo : public testing::LineDropFileTest {
 protected:
  // gtest builds a new fixture object for each test when the tests run, which is after kRequired
  // has been initialized.
  Callinfo() : LineDropFileTest("CALLINFO.BBS", ReadCallinfo, kRequired) {}
};

TEST_F(Callinfo, RemoteCallWithAllLinesComesBackAsTheBoardWroteIt) {
  Read(Fixture("dropfiles/callinfo/CALLINFO.BBS"));
  const DoorContext& d = call.door;
  EXPECT_EQ(d.dropImage.format, FormatReadBy(ReadCallinfo));
  EXPECT_EQ(d.userName, "JOHN Q PUBLIC");
  EXPECT_EQ(d.baudRate, "9600");
  EXPECT_EQ(d.city, "SEATTLE, WA");
  EXPECT_EQ(d.securityLevel, 50);
  EXPECT_EQ(d.timeLeftAtStart, 45);
  EXPECT_TRUE(d.ansiEnabled);
  EXPECT_EQ(d.password, "SWORDFISH");
  EXPECT_EQ(d.userRecord, 23);
  EXPECT_FALSE(d.isSysop);
  EXPECT_EQ(d.minutesOnline, 12);
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 11), "14:50");
  EXPECT_EQ(d.logonTime, "14:50");
  EXPECT_EQ(d.logonMinute, 890);
  EXPECT_EQ(d.filesToday, 2);
  EXPECT_EQ(d.maxDailyDownloadK, 1024);
  EXPECT_EQ(d.dailyDownloadK, 256.5);
  EXPECT_EQ(d.homePhone, "206-555-1212");
  // The image keeps the board's slashes while lastCallDate holds the same date with dashes, so
  // code that needs the original text has to take it from the image.
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 18), "10/04/93");
  EXPECT_EQ(d.lastCallDate, "10-04-93");
  EXPECT_EQ(d.expertMode, "N");
  EXPECT_EQ(d.defaultProtocol, "Z");
  EXPECT_EQ(d.lastScanDate, Date{1993y / 10 / 1});
  EXPECT_EQ(d.timesOn, 37);
  EXPECT_EQ(d.pageLength, 24);
  EXPECT_EQ(d.uploads, 4);
  EXPECT_EQ(d.downloads, 19);
  EXPECT_EQ(d.comPortText, "COM2:");
  EXPECT_EQ(d.comPort, 2);
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 30), "01/15/60");
  EXPECT_EQ(d.portSpeed, "19200");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 33), "V.42BIS/MNP");
  EXPECT_TRUE(d.errorCorrected);
  EXPECT_EQ(d.nodeNumber, 2);
  EXPECT_TRUE(d.displayOn);
  EXPECT_EQ(call.locations.readers, 20);

  // The caller had 45 minutes left and 12 on line, so 45 - 15 = 30 and 12 + 15 = 27 are what the
  // writer should see.
  RunDoor(30, 27);  // 15 minutes in the door
  WriteCallinfo(call);
  // Comparing the whole file also catches a changed line end or a line that was lost, which checks
  // on single fields would miss.
  EXPECT_EQ(ReadFile("CALLINFO.BBS"), Fixture("dropfiles/callinfo/CALLINFO.expected"));
}

TEST_F(Callinfo, LocalLogonWithOnlyTheRequiredLinesIsWrittenWithAllThirtySix) {
  Read(Fixture("dropfiles/callinfo/CALLINFO.local"));
  const DoorContext& d = call.door;
  EXPECT_EQ(d.baudRate, "LOCAL");
  EXPECT_TRUE(d.localMode);
  EXPECT_EQ(d.comPort, 0);
  EXPECT_TRUE(d.isSysop);
  EXPECT_FALSE(d.ansiEnabled);
  // With no line past the thirtieth, the node comes out as 1 and portSpeed stays empty.
  EXPECT_EQ(d.nodeNumber, 1);
  // 545 minutes after midnight is 09:05.
  EXPECT_EQ(d.logonMinute, 545);
  EXPECT_TRUE(d.portSpeed.empty());

  RunDoor(55, 5);
  WriteCallinfo(call);
  EXPECT_EQ(ReadFile("CALLINFO.BBS"), Fixture("dropfiles/callinfo/CALLINFO.local.expected"));
}

TEST_F(Callinfo, SpeedCodes) {
  // Codes 0 to 5 are matched as exact text. Anything else becomes the baud rate as it stands, so "
  // 3" with its blank is not 9600, and "14400" passes through unchanged.
  struct Case {
    std::string code, baudRate;
  } cases[] = {{"0", "2400"},  {"1", "300"}, {"2", "1200"}, {"3", "9600"}, {"4", "19200"},
               {"5", "LOCAL"}, {"6", "6"},   {"", ""},      {" 3", " 3"},  {"14400", "14400"}};
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.code + "]");
    // A new door record for each case keeps a field that the reader leaves alone from passing on
    // the last case's value.
    call.door = {};
    ReadWith({{2, c.code}});
    EXPECT_EQ(call.door.baudRate, c.baudRate);
    EXPECT_EQ(call.door.localMode, c.code == "5");
    RunDoor(45, 12);
    WriteCallinfo(call);
    EXPECT_EQ(WrittenLines().at(1), c.code);  // a code not in the table goes back as it was
  }
}

TEST_F(Callinfo, PortAndConnectionLines) {
  struct Case {
    std::string connection, port;
    int16_t comPort;
    std::string baudRate;
    std::string localLogon;  // the line that made it one
  } cases[] = {
      {"REMOTE", "COM1", 1, "2400", ""},
      {"REMOTE", "COM3:", 3, "2400", ""},
      {"REMOTE", "COM4", 4, "2400", ""},
      {"REMOTE", "2", 0, "LOCAL", "CALLINFO.BBS line 29 is 2 (a local logon)"},  // a bare digit is local
      {"REMOTE", "com2", 0, "LOCAL", "CALLINFO.BBS line 29 is com2 (a local logon)"},
      {"REMOTE", " COM2", 0, "LOCAL", "CALLINFO.BBS line 29 is COM2 (a local logon)"},
      {"REMOTE", "COM5", 0, "LOCAL", "CALLINFO.BBS line 29 is COM5 (a local logon)"},
      {"REMOTE", "", 0, "LOCAL", "CALLINFO.BBS line 29 is empty (a local logon)"},
      {"  LoCaL ", "COM1", 1, "LOCAL", "CALLINFO.BBS line 28 is LoCaL (a local logon)"},
      {"LOCALLY", "COM1", 1, "2400", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.connection + " / " + c.port);
    call.door = {};
    ReadWith({{28, c.connection}, {29, c.port}});
    EXPECT_EQ(call.door.comPort, c.comPort);
    EXPECT_EQ(call.door.baudRate, c.baudRate);
    EXPECT_EQ(LocalLogonLine(call.door), c.localLogon);
    RunDoor(45, 12);
    WriteCallinfo(call);
    auto lines = WrittenLines();
    EXPECT_EQ(lines.at(1), c.baudRate == "LOCAL" ? "5" : "0");
    EXPECT_EQ(lines.at(27), c.connection);
    EXPECT_EQ(lines.at(28), c.port);
  }
}

// WWIV writes the port as a bare 1: a local logon by the format's rules,
// named by its line, and the line goes back as WWIV wrote it.
TEST_F(Callinfo, WwivsPortOfOneIsALocalLogonNamedByItsLine) {
  Read(Fixture("dropfiles/callinfo/CALLINFO.port1"));
  EXPECT_TRUE(call.door.localMode);
  EXPECT_EQ(call.door.comPort, 0);
  EXPECT_EQ(LocalLogonLine(call.door), "CALLINFO.BBS line 29 is 1 (a local logon)");
  RunDoor(30, 27);
  WriteCallinfo(call);
  EXPECT_EQ(WrittenLines().at(28), "1");
}

TEST_F(Callinfo, ModemTypeCountsOnlyWhenALineFollowsIt) {
  // The three added lines are 31 to 33, so MNP5 is the last line of the file. The image has it,
  // but the flag stays off.
  auto lines = kRequired;
  lines.insert(lines.end(), {"2400", "", "MNP5"});
  Read(JoinLines(lines));
  EXPECT_FALSE(call.door.errorCorrected);
  EXPECT_EQ(drop::ImageLine(call.door.dropImage.file, 33), "MNP5");
  EXPECT_EQ(call.door.nodeNumber, 1);

  call.door = {};
  lines.push_back("");
  Read(JoinLines(lines));
  EXPECT_TRUE(call.door.errorCorrected);

  call.door = {};
  lines[32] = "V.32 mnp";  // compared exactly
  Read(JoinLines(lines));
  EXPECT_FALSE(call.door.errorCorrected);
}

TEST_F(Callinfo, NumbersOutsideTheirFieldsAreHeldAtTheLimits) {
  ReadWith({{4, "99999999999"},
            {8, "1e9"},
            {13, "-"},
            {22, "  12abc"},
            {23, "-99999"},
            {14, "1e400"},
            {16, "0.25"},
            {11, "9"}});
  const DoorContext& d = call.door;
  EXPECT_EQ(d.securityLevel, 2147483647);
  EXPECT_EQ(d.userRecord, 32767);
  EXPECT_FALSE(d.isSysop);
  EXPECT_EQ(d.filesToday, 0);
  EXPECT_EQ(d.timesOn, 12);
  EXPECT_EQ(d.pageLength, -32768);
  EXPECT_GT(d.maxDailyDownloadK, 1e308);  // held finite
  EXPECT_EQ(d.logonMinute, 9 * 60 + 9);   // "9" is both its first and its last two characters
  RunDoor(45, 12);
  WriteCallinfo(call);
  auto lines = WrittenLines();
  // Thirty lines were read and thirty-six are written. The ASSERT ends the test before the
  // indexing below if the count is wrong.
  ASSERT_EQ(lines.size(), 36u);
  EXPECT_EQ(lines[3], "2147483647");
  EXPECT_EQ(lines[7], "32767");
  EXPECT_EQ(lines[12], "0");
  // A fraction below one is written without its leading zero.
  EXPECT_EQ(lines[15], ".25");
  EXPECT_EQ(lines[21], "12");
  EXPECT_EQ(lines[22], "-32768");
}

TEST_F(Callinfo, RecordOneIsTheSysop) {
  ReadWith({{8, "1"}});
  EXPECT_TRUE(call.door.isSysop);
  call.door = {};
  ReadWith({{8, " 1.2"}});  // rounds to 1
  EXPECT_TRUE(call.door.isSysop);
}

TEST_F(Callinfo, FileShorterThanTwelveBytesEndsWithAMessage) {
  // The second input is 4 + 2 + 1 + 2 = 9 bytes, still under the limit of twelve.
  for (std::string bytes : {std::string(), std::string("JOHN\r\n0\r\n")}) {
    SCOPED_TRACE(bytes.size());
    call.door = {};
    ReaderEnd end = EndOf([&] { Read(bytes); });
    EXPECT_EQ(end.message, "Error reading CALLINFO.BBS");
    EXPECT_EQ(end.waitUnits, 3);
    // The reader must end before anything is written, so the board's file is left as it was.
    EXPECT_EQ(ReadFile("CALLINFO.BBS"), bytes);
  }
}

TEST_F(Callinfo, TooFewLinesOrNoFileGoToTheReaderTrap) {
  auto lines = kRequired;
  // Twenty-nine lines pass the length check and fail only when the thirtieth is asked for, so the
  // result is an error number and not the message.
  lines.pop_back();
  EXPECT_EQ(ReadError(JoinLines(lines)), 62);
  EXPECT_EQ(call.locations.readers, 20);

  // Cleared so that the 20 checked below has to come from the second failure and not from the
  // first.
  call.locations = {};
  EXPECT_EQ(ReadErrorAt("NOWHERE\\CALLINFO.BBS"), 76);
  EXPECT_EQ(call.locations.readers, 20);
}

}  // namespace
}  // namespace hatchwork
