/*
 * Checks ReadChainTxt and WriteChainTxt, first through the shared line-file fixture and at the end
 * through a real session on a simulated clock. The file counts time in seconds where the door
 * record counts whole minutes, so many cases follow a value through the division on reading and
 * the multiplication on writing. Numbers are written with a blank in the sign position, which is
 * why expected texts such as " 0" start with one. The format accepts twenty-one lines or at least
 * thirty, and a write yields thirty plus whatever the board had after them.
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
#include "framework/session.h"
#include "framework/status.h"
#include "platform/memory/sim.h"

namespace hatchwork {
namespace {

using hatchwork::testing::Fixture;
using hatchwork::testing::JoinLines;
using hatchwork::testing::ReadFile;
using hatchwork::testing::WriteFile;

// The 21 required lines of a remote call.
const std::vector<std::string> kRequired = {
    "12", "THE WIZARD", "Joe Caller", "",  "27",   "M",        "0.00",   "12/20/92",   "80",   "25", "30",
    "0",  "0",          "1",          "1", "2700", "GFILES\\", "DATA\\", "921220.LOG", "2400", "1"};

class ChainTxt : public testing::LineDropFileTest {
 protected:
  ChainTxt() : LineDropFileTest("CHAIN.TXT", ReadChainTxt, kRequired) {}
};

TEST_F(ChainTxt, RemoteCallWithAllLinesComesBackAsTheBoardWroteIt) {
  Read(Fixture("dropfiles/chain/CHAIN.TXT"));
  const DoorContext& d = call.door;
  EXPECT_EQ(d.dropImage.format, FormatReadBy(ReadChainTxt));
  EXPECT_EQ(d.userRecord, 12);
  EXPECT_EQ(d.aliasName, "THE WIZARD");
  EXPECT_EQ(d.userName, "Joe Caller");
  EXPECT_EQ(d.firstName, "Joe");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 5), "27");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 6), "M");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 7), "0.00");
  EXPECT_EQ(d.lastCallDate, "12/20/92");  // kept as read
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 9), "80");
  EXPECT_EQ(d.pageLength, 25);
  EXPECT_EQ(d.securityLevel, 30);
  EXPECT_FALSE(d.isSysop);
  EXPECT_TRUE(d.ansiEnabled);
  EXPECT_FALSE(d.localMode);
  EXPECT_EQ(d.timeLeftAtStart, 45);
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 17), "C:\\WWIV\\GFILES\\");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 19), "921220.LOG");
  EXPECT_EQ(d.baudRate, "2400");
  EXPECT_EQ(d.comPort, 1);
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 22), "The Beacon BBS");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 23), "John Sysop");
  // Seconds after midnight: 14 * 3600 + 15 * 60 = 51300, or 14:15. This format fills logonSeconds
  // and leaves the text field logonTime empty.
  EXPECT_EQ(d.logonSeconds, std::chrono::seconds{51300});
  EXPECT_EQ(d.minutesOnline, 10);
  EXPECT_EQ(d.uploadKBytes, 120);
  EXPECT_EQ(d.uploads, 4);
  EXPECT_EQ(d.downloadKBytes, 850);
  EXPECT_EQ(d.downloads, 17);
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 30), "8N1");
  EXPECT_TRUE(d.displayOn);
  EXPECT_EQ(d.nodeNumber, 1);
  EXPECT_TRUE(d.logonTime.empty());
  EXPECT_EQ(call.locations.readers, 130);

  // Fifteen minutes come off the 45 left and go onto the 10 on line, giving 30 and 25.
  RunDoor(30, 25);  // 15 minutes in the door
  WriteChainTxt(call);
  EXPECT_EQ(ReadFile("CHAIN.TXT"), Fixture("dropfiles/chain/CHAIN.expected"));
}

// WWIV writes 37 lines: the seven after line 30 go back as it wrote them.
TEST_F(ChainTxt, TheSevenLinesWwivAddsComeBackAfterTheThirty) {
  Read(Fixture("dropfiles/chain/CHAIN.wwiv"));
  EXPECT_FALSE(call.door.localMode);
  EXPECT_EQ(call.door.timeLeftAtStart, 45);
  RunDoor(30, 25);
  WriteChainTxt(call);
  const std::vector<std::string> wwiv = testing::SplitLines(Fixture("dropfiles/chain/CHAIN.wwiv"));
  // Has to hold before the iterator arithmetic below, since begin() + 30 is undefined on a vector
  // with fewer than thirty lines.
  ASSERT_EQ(wwiv.size(), 37u);
  const std::vector<std::string> after(wwiv.begin() + 30, wwiv.end());
  EXPECT_EQ(ReadFile("CHAIN.TXT"), Fixture("dropfiles/chain/CHAIN.expected") + JoinLines(after));
}

TEST_F(ChainTxt, SysopAtTheKeyboardWithOnlyTheRequiredLines) {
  Read(Fixture("dropfiles/chain/CHAIN.local"));
  const DoorContext& d = call.door;
  EXPECT_EQ(d.baudRate, "LOCAL");
  EXPECT_TRUE(d.localMode);
  EXPECT_TRUE(d.isSysop);
  EXPECT_EQ(d.comPort, 0);
  EXPECT_EQ(d.userName, "SYSOP");
  EXPECT_TRUE(d.firstName.empty());  // a one-word name leaves it as it was
  EXPECT_FALSE(d.ansiEnabled);
  EXPECT_EQ(d.timeLeftAtStart, 60);
  // The optional lines are absent, so the logon time stays at zero.
  EXPECT_EQ(d.logonSeconds, std::chrono::seconds{0});
  EXPECT_TRUE(drop::ImageLine(d.dropImage.file, 22).empty());

  RunDoor(55, 5);
  WriteChainTxt(call);
  EXPECT_EQ(ReadFile("CHAIN.TXT"), Fixture("dropfiles/chain/CHAIN.local.expected"));
}

TEST_F(ChainTxt, SpeedLineComesBackAsItWasRead) {
  // KB in capitals marks a local call, alone or after other text, while "kb" is taken as a speed.
  // Blanks are trimmed for baudRate, but the line goes back with them.
  struct Case {
    std::string line, baudRate;
  } cases[] = {{"KB", "LOCAL"},       {"2400", "2400"}, {"  9600  ", "9600"},
               {"local KB", "LOCAL"}, {"kb", "kb"},     {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.line + "]");
    call.door = {};
    ReadWith({{20, c.line}});
    EXPECT_EQ(call.door.baudRate, c.baudRate);
    RunDoor(45, 0);
    WriteChainTxt(call);
    auto lines = WrittenLines();
    EXPECT_EQ(lines.at(19), c.line);
    EXPECT_EQ(lines.at(14), c.baudRate == "LOCAL" ? "0" : "1");  // the remote flag follows the call
  }
}

TEST_F(ChainTxt, FlagLines) {
  // The flags are compared as numbers and only 1 counts: " 01" turns ANSI on and "1.0" means
  // remote, while "2", "Y" and an empty line do not. The sysop number is checked the same way, so
  // 255 does not make the caller sysop.
  struct Case {
    std::string ansi, remote, sysop;
    bool ansiEnabled, localMode;
    int16_t sysopNumber;  // the sysop line's number: 1 is the sysop
  } cases[] = {
      {"1", "1", "0", true, false, 0},      {"0", "0", "1", false, true, 1},
      {" 01", "2", "255", true, true, 255}, {"", "", "", false, true, 0},
      {"Y", "1.0", "-1", false, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ansi + "/" + c.remote + "/" + c.sysop);
    call.door = {};
    ReadWith({{14, c.ansi}, {15, c.remote}, {13, c.sysop}, {12, "1"}});
    EXPECT_EQ(call.door.ansiEnabled, c.ansiEnabled);
    EXPECT_EQ(call.door.localMode, c.localMode);
    EXPECT_EQ(call.door.isSysop, c.sysopNumber == 1);
    RunDoor(45, 0);
    WriteChainTxt(call);
    auto lines = WrittenLines();
    EXPECT_EQ(lines.at(11), " 0");  // the co-sysop line is never passed on
    // A negative number has its minus sign where the others have the blank: -1 goes back as "-1"
    // and 255 as " 255".
    EXPECT_EQ(lines.at(12), (c.sysopNumber < 0 ? "" : " ") + std::to_string(c.sysopNumber));
    EXPECT_EQ(lines.at(13), c.ansiEnabled ? "1" : "0");
    EXPECT_EQ(lines.at(14), "1");  // a remote call at 2400, whatever was read
  }
}

// The sysop line goes back as the board wrote its number until the door
// says otherwise of the caller.
TEST_F(ChainTxt, SysopLineFollowsTheRecordOnlyWhenItChanged) {
  // While the flag still agrees with the number read, the number is kept: 255 is not the sysop, so
  // it survives. Once they disagree the line becomes 1 or 0. "01" agrees and still comes back as "
  // 1", because the number is written and not the text.
  struct Case {
    std::string read;
    bool isSysop;
    std::string written;
  } cases[] = {{"255", false, " 255"}, {"255", true, " 1"}, {"1", false, " 0"}, {"01", true, " 1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read);
    call.door = {};
    ReadWith({{13, c.read}});
    // Set between read and write, as a door would change it.
    call.door.isSysop = c.isSysop;
    RunDoor(45, 0);
    WriteChainTxt(call);
    EXPECT_EQ(WrittenLines().at(12), c.written);
  }
}

TEST_F(ChainTxt, SecondsBecomeWholeMinutes) {
  // The division by 60 cuts toward zero: 3599 gives 59 and -61 gives -1, where rounding down would
  // give -2. Results too large for 16 bits are held at 32767.
  struct Case {
    std::string seconds;
    int16_t minutes;
  } cases[] = {{"3599", 59},           {"3600", 60}, {"59", 0},       {"-61", -1}, {"1e9", 32767},
               {"99999999999", 32767}, {"-", 0},     {"  120abc", 2}, {"89.5", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    call.door = {};
    auto lines = kRequired;
    lines[15] = c.seconds;
    // All nine lines from 22 to 30 are needed, because a file that stops between them is refused.
    lines.insert(lines.end(), {"BBS", "SYSOP", "0", c.seconds, "0", "0", "0", "0", "8N1"});
    Read(JoinLines(lines));
    EXPECT_EQ(call.door.timeLeftAtStart, c.minutes);
    EXPECT_EQ(call.door.minutesOnline, c.minutes);
  }
}

TEST_F(ChainTxt, MinutesAreWrittenAsSecondsWithoutOverflow) {
  Read(JoinLines(kRequired));
  // 32767 * 60 = 1966020 does not fit in 16 bits, so the product has to be formed in a wider type.
  RunDoor(32767, 32767);
  // Written as a subtraction because 2147483648 does not fit in a 32-bit int before the minus is
  // applied.
  call.door.securityLevel = -2147483647 - 1;
  WriteChainTxt(call);
  auto lines = WrittenLines();
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_EQ(lines[10], "-2147483648");
  EXPECT_EQ(lines[15], " 1966020");
  EXPECT_EQ(lines[24], " 1966020");
}

TEST_F(ChainTxt, FullNameIsTrimmedBeforeTheFirstNameIsTaken) {
  // Only the outer blanks go. The two blanks inside the name stay, and the first name ends at the
  // first of them.
  ReadWith({{3, "  Joe  Q Caller  "}});
  EXPECT_EQ(call.door.userName, "Joe  Q Caller");
  EXPECT_EQ(call.door.firstName, "Joe");
}

TEST_F(ChainTxt, ShortFilesGoToTheReaderTrap) {
  auto lines = kRequired;
  lines.pop_back();
  EXPECT_EQ(ReadError(JoinLines(lines)), 62);  // 20 lines
  EXPECT_EQ(call.locations.readers, 130);

  lines = kRequired;
  // Twenty-one lines alone are accepted, but a twenty-second commits the file to all thirty.
  lines.push_back("The Beacon BBS");  // line 22 without 23 to 30
  call.locations = {};
  EXPECT_EQ(ReadError(JoinLines(lines)), 62);
  EXPECT_EQ(call.locations.readers, 130);

  EXPECT_EQ(ReadError(""), 62);  // no length check: an empty file is simply too short

  call.locations = {};
  EXPECT_EQ(ReadErrorAt("GONE.TXT"), 53);
  EXPECT_EQ(call.locations.readers, 130);
}

}  // namespace
}  // namespace hatchwork

namespace hatchwork {
namespace {

// The time on line written back counts on from what the file said, not
// from midnight.
TEST(ChainTxtTime, TimeOnLineCountsOnFromTheFile) {
  hatchwork::testing::TempDir dir;
  platform::SimPlatform sim;
  sim.Install();
  StartFreshSession();
  Session& session = CurrentSession();
  WriteFile("CHAIN.TXT", Fixture("dropfiles/chain/CHAIN.TXT"));
  session.door.dropFilePath = "CHAIN.TXT";
  session.door.doorStartMinute = 600;  // the simulated clock starts at 10:00
  ReadChainTxt(session);
  ASSERT_EQ(session.door.minutesOnline, 10);
  // Three minutes in seconds. The clock then reads minute 603, which is 603 - 600 = 3 minutes
  // after the door's start.
  sim.Advance(3 * 60);
  // Brings minutesOnline up to the clock. Without this call the writer would still have the 10
  // from the file.
  ComputeTimeValues(CurrentSession());
  EXPECT_EQ(session.door.minutesOnline, 13);
  WriteChainTxt(session);
  std::string bytes = ReadFile("CHAIN.TXT");
  // 13 * 60 = 780. The line ends on both sides make the search match a whole line and not part of
  // a longer number.
  EXPECT_NE(bytes.find("\r\n 780\r\n"), std::string::npos) << bytes;
}

}  // namespace
}  // namespace hatchwork
