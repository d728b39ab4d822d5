/*
 * Checks USERINFO.DAT, which is read on top of the DOOR.SYS beside it. DOOR.SYS is read first;
 * ReadUserinfo then replaces some values, keeps its own lines in dropImage.file and leaves the
 * DOOR.SYS lines in dropImage.beside. On the way out the DOOR.SYS is updated through WriteDoorSys,
 * and USERINFO.DAT must stay as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "caller/door_context.h"
#include "caller/errors.h"
#include "drop_file_fixture.h"
#include "dropfiles/drop_io.h"
#include "dropfiles/dropfiles.h"

namespace hatchwork {
namespace {

using hatchwork::testing::Fixture;
using hatchwork::testing::ReadFile;
using hatchwork::testing::WriteFile;

std::string Ui(const std::string& name) { return Fixture("dropfiles/userinfo/" + name); }

// A node directory with DOOR.SYS and USERINFO.DAT, read the way start-up
// reads them: the DOOR.SYS beside first, then USERINFO.DAT.
class UserinfoFile : public testing::DropFileTest {
 protected:
  void SetUp() override {
    DropFileTest::SetUp();
    std::filesystem::create_directories("bbs");
    WriteFile("bbs/DOOR.SYS", Ui("DOOR.SYS"));
    WriteFile("bbs/USERINFO.DAT", Ui("USERINFO.DAT"));
  }

  // Leaves dropFilePath on USERINFO.DAT, so a test that goes on to write must point it back to
  // DOOR.SYS.
  void ReadBoth() {
    call.door.dropFilePath = "BBS\\DOOR.SYS";
    ReadDoorSys(call);
    call.door.dropFilePath = "BBS\\USERINFO.DAT";
    ReadUserinfo(call);
  }
};

TEST_F(UserinfoFile, ReplacesTheDoorSysValues) {
  ReadBoth();
  const DoorContext& d = call.door;
  EXPECT_EQ(d.dropImage.format, FormatReadBy(ReadUserinfo));
  // From DOOR.SYS.
  EXPECT_EQ(d.comPort, 1);
  // The speed from DOOR.SYS stays in its image even though baudRate itself is replaced by LOCAL
  // below.
  EXPECT_EQ(drop::ImageLine(d.dropImage.beside, 2), "14400");
  EXPECT_EQ(d.securityLevel, 20);
  // From USERINFO.DAT.
  EXPECT_EQ(d.userName, "JOHN Q PUBLIC");
  EXPECT_EQ(d.baudRate, "LOCAL");
  EXPECT_EQ(LocalLogonLine(d), "USERINFO.DAT line 2 is LOCAL (a local logon)");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 3), "8");
  EXPECT_EQ(drop::ImageLine(d.dropImage.beside, 39), "ANSI");
  EXPECT_TRUE(d.errorCorrected);
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 6), "14:05:33");
  EXPECT_EQ(d.logonTime, "14:05");
  EXPECT_EQ(d.logonMinute, 845);
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 7), "12-20-92");
  EXPECT_EQ(d.timeLeftAtStart, 20);
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 9), "SPRINGFIELD");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 10), "23");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 11), "42");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 12), "N");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 13), "2");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 14), "Z");
  EXPECT_EQ(d.aliasName, "JQP");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 16), "Y");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 17), "1048576");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 18), "4096");
}

// The minutes left are the one value changed here, and they have to reach DOOR.SYS though
// USERINFO.DAT was the last file read.
TEST_F(UserinfoFile, ExitWritesOnlyTheDoorSysBeside) {
  ReadBoth();
  call.door.minutesLeft = 15;
  call.door.dropFilePath = "BBS\\DOOR.SYS";
  WriteDoorSys(call);
  EXPECT_EQ(ReadFile("bbs/DOOR.SYS"), Ui("DOOR.SYS.after"));
  EXPECT_EQ(ReadFile("bbs/USERINFO.DAT"), Ui("USERINFO.DAT"));
}

// Text lines keep their blanks, which is why " LOCAL" doesn't match LOCAL. The time left, "1e9",
// is held at 32767, and " 9:30" is still understood as 9 * 60 + 30 = 570 minutes.
TEST_F(UserinfoFile, LinesAreTakenAsReadAndNumbersSaturate) {
  WriteFile("bbs/USERINFO.DAT",
            " JOHN Q PUBLIC \r\n LOCAL\r\n8\r\nANSI\r\nN\r\n 9:30\r\nx\r\n1e9\r\n9\r\n-40000\r\n"
            "11\r\n12\r\n13\r\n14\r\n JQP \r\n16\r\n99999999999\r\n-1.5\r\n");
  ReadBoth();
  const DoorContext& d = call.door;
  EXPECT_EQ(d.userName, " JOHN Q PUBLIC ");
  EXPECT_EQ(d.baudRate, " LOCAL");  // not a local logon
  EXPECT_FALSE(d.errorCorrected);
  EXPECT_EQ(d.logonTime, "9:30");
  EXPECT_EQ(d.logonMinute, 9 * 60 + 30);
  EXPECT_EQ(d.timeLeftAtStart, 32767);
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 10), "-40000");  // held as read: nothing takes it
  EXPECT_EQ(d.aliasName, " JQP ");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 17), "99999999999");
  EXPECT_EQ(drop::ImageLine(d.dropImage.file, 18), "-1.5");
}

TEST_F(UserinfoFile, ShortOrMissingFilesFailAtTheReadersLocation) {
  struct Case {
    const char* what;
    std::string contents;  // empty: no file
    // Tells an empty file from a missing one, since contents is "" for both: the first gives 62,
    // the second 53.
    bool present;
  };
  std::string ui = Ui("USERINFO.DAT");
  const Case cases[] = {
      {"17 lines", ui.substr(0, ui.rfind("4096")), true},
      {"empty", "", true},
      {"missing", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Brings back the USERINFO.DAT that the case before replaced or removed.
    SetUp();
    if (c.present)
      WriteFile("bbs/USERINFO.DAT", c.contents);
    else
      std::filesystem::remove("bbs/USERINFO.DAT");
    call.door.dropFilePath = "BBS\\USERINFO.DAT";
    // Location 75 is expected in all three cases, so the error number alone tells a missing file
    // from a short one.
    EXPECT_EQ(FailureOf(ReadUserinfo), std::make_pair(c.present ? 62 : 53, 75));
  }
}

}  // namespace
}  // namespace hatchwork
