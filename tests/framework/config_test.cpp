#include "framework/config.h"

#include <gtest/gtest.h>

#include "framework/context/door_context.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/memory/sim.h"
#include "support/temp_dir.h"

namespace hatchwork {
namespace {

using hatchwork::testing::TempDir;
using hatchwork::testing::WriteFile;

TEST(ConfigFile, PreparesLinesOneToFourAndKeepsTheRestRaw) {
  TempDir dir;
  platform::SimPlatform sim;
  sim.Install();
  sim.environment["PCBDRIVE"] = "c:";
  sim.environment["PCBDIR"] = "\\pcb";
  ResetDoorContext();
  WriteFile("t.cfg",
            "  %pcbdrive%%pcbdir%\\pcboard.sys %PCBDIR% \r\n  My Board  \r\nx\r\ny\r\n"
            " records.txt \r\nform,\"1\".txt\r\n20\r\nbull.txt\r\nninth\r\n");
  OpenConfigFile("T.CFG");
  ReadFrameworkConfig();
  EXPECT_EQ(Door().dropFilePath, "c:\\pcb\\PCBOARD.SYS %PCBDIR%");
  EXPECT_EQ(Door().boardName, "My Board");
  EXPECT_EQ(ReadConfigLine(), " records.txt ");
  EXPECT_EQ(ReadConfigLine(), "form,\"1\".txt");
  CloseConfigFile();
  EXPECT_FALSE(ConfigFileOpen());
}

TEST(ConfigFile, ShortFileFailsWithInputPastEnd) {
  TempDir dir;
  platform::SimPlatform sim;
  sim.Install();
  WriteFile("t.cfg", "DOOR.SYS\r\nBoard\r\n3\r\n");
  OpenConfigFile("t.cfg");
  try {
    ReadFrameworkConfig();
    FAIL() << "no error";
  } catch (const DoorError& e) {
    EXPECT_EQ(e.number(), 62);
  }
  CloseConfigFile();
}

}  // namespace
}  // namespace hatchwork

namespace hatchwork {
namespace {

TEST(ConfigFile, LongLinesAndAnyBytesArePassedThrough) {
  hatchwork::testing::TempDir dir;
  platform::SimPlatform sim;
  sim.Install();
  std::string longLine(platform::kMaxLineLength, 'x');
  std::string binary("a\0b\xe9\xff", 5);
  hatchwork::testing::WriteFile("t.cfg", "door.sys\r\n" + longLine + "\r\n3\r\n4\r\n" + binary);
  OpenConfigFile("t.cfg");
  ReadFrameworkConfig();
  EXPECT_EQ(Door().dropFilePath, "DOOR.SYS");
  EXPECT_EQ(Door().boardName, longLine);
  EXPECT_EQ(ReadConfigLine(), binary);  // last line without a line end
  EXPECT_THROW(ReadConfigLine(), DoorError);
  CloseConfigFile();
}

TEST(ConfigFile, MissingFileIsFileNotFound) {
  hatchwork::testing::TempDir dir;
  try {
    OpenConfigFile("none.cfg");
    FAIL();
  } catch (const DoorError& e) {
    EXPECT_EQ(e.number(), 53);
  }
}

}  // namespace
}  // namespace hatchwork
