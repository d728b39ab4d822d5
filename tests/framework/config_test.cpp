#include "framework/config.h"

#include <gtest/gtest.h>

#include "framework/context/door_context.h"
#include "platform/dos_error.h"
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
