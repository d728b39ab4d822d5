#include "framework/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "caller/door_context.h"
#include "caller/errors.h"
#include "framework/reset.h"
#include "framework/session.h"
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
  ResetAll();
  WriteFile("t.cfg",
            "  %pcbdrive%%pcbdir%\\pcboard.sys %PCBDIR% \r\n  My Board  \r\nx\r\ny\r\n"
            " records.txt \r\nform,\"1\".txt\r\n20\r\nbull.txt\r\nninth\r\n");
  // The name differs in case from the file written above and must still find it.
  OpenConfigFile(CurrentSession(), "T.CFG");
  ReadFrameworkConfig(CurrentSession());
  EXPECT_EQ(Door().dropFilePath, "c:\\pcb\\PCBOARD.SYS %PCBDIR%");
  EXPECT_EQ(Door().boardName, "My Board");
  EXPECT_EQ(ReadConfigLine(CurrentSession()), " records.txt ");
  EXPECT_EQ(ReadConfigLine(CurrentSession()), "form,\"1\".txt");
  CloseConfigFile(CurrentSession());
  EXPECT_FALSE(ConfigFileOpen(CurrentSession()));
}

// ReadFrameworkConfig needs four lines even though it stores just two of them here; the missing
// fourth gives error 62.
TEST(ConfigFile, ShortFileFailsWithInputPastEnd) {
  TempDir dir;
  platform::SimPlatform sim;
  sim.Install();
  WriteFile("t.cfg", "DOOR.SYS\r\nBoard\r\n3\r\n");
  OpenConfigFile(CurrentSession(), "t.cfg");
  try {
    ReadFrameworkConfig(CurrentSession());
    FAIL() << "no error";
  } catch (const DoorError& e) {
    EXPECT_EQ(e.number(), 62);
  }
  CloseConfigFile(CurrentSession());
}

TEST(ConfigFile, AControlCharacterInASettingIsSaidOnStandardErrorAndEndsTheStart) {
  struct Case {
    const char* name;
    std::string text;
    std::string said;  // empty: accepted
  };
  const std::string rest = "x\r\ny\r\nrecord.txt\r\nform.txt\r\n50\r\nbull.txt\r\n";
  // Columns count from 1: in "My \x1b[1mBoard" the escape follows three characters and is at
  // column 4. A control character with nothing but blanks behind it is reported as being at the
  // end of the line. The NUL is added as a std::string because a plain literal would stop there.
  const std::vector<Case> cases = {
      {"a tab after the drop-file path", "DOOR.SYS\t\r\nBoard\r\n" + rest,
       "line 1 (drop-file path): a tab at the end of the line; remove it"},
      {"a tab and blanks after it", "DOOR.SYS\t  \r\nBoard\r\n" + rest,
       "line 1 (drop-file path): a tab at the end of the line; remove it"},
      {"an escape in the board name", "DOOR.SYS\r\nMy \x1b[1mBoard\r\n" + rest,
       "line 2 (board name): an escape at column 4 of the line; remove it"},
      {"a NUL in the record file's path",
       "DOOR.SYS\r\nBoard\r\nx\r\ny\r\nrec" + std::string(1, '\0') + "ord.txt\r\n",
       "line 5 (record file): a NUL byte at column 4 of the line; remove it"},
      {"a tab after the bulletin", "DOOR.SYS\r\nBoard\r\nx\r\ny\r\nr\r\nf\r\n50\r\nbull.txt\t",
       "line 8 (bulletin): a tab at the end of the line; remove it"},
      {"a DEL in the level", "DOOR.SYS\r\nBoard\r\nx\r\ny\r\nr\r\nf\r\n5\x7f\r\nb\r\n",
       "line 7 (upgrade level): a DEL at the end of the line; remove it"},
      // What boards and DOS editors write is read as ever.
      {"CR LF and a final Ctrl-Z", "DOOR.SYS\r\nBoard\r\n" + rest + "\x1a", ""},
      {"LF alone, no end on the last line", "DOOR.SYS\nBoard\nx\ny\nrecord.txt\nform.txt\n50\nbull.txt", ""},
      {"Ctrl-Z padding after the last line", "DOOR.SYS\r\nBoard\r\nx\r\ny\r\nr\r\nf\r\n50\r\nb\x1a\x1a\x1a",
       ""},
      {"tabs in the unused lines", "DOOR.SYS\r\nBoard\r\n\tx\r\ny\t\r\nr\r\nf\r\n50\r\nb\r\n", ""},
      {"high bytes in a name", "DOOR.SYS\r\nB\x81rse \xe9\r\n" + rest, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    platform::SimPlatform sim;
    sim.Install();
    ResetAll();
    Door().productName = "Tollbooth";
    WriteFile("t.cfg", c.text);
    // Stays -1 unless a ProgramEnd is caught, which is how an accepted file is told from a refused
    // one.
    int status = -1;
    try {
      OpenConfigFile(CurrentSession(), "t.cfg");
      ReadFrameworkConfig(CurrentSession());
      for (const char* setting : {"record file", "form file", "upgrade level", "bulletin"})
        ReadConfigLine(CurrentSession(), setting);
    } catch (const ProgramEnd& end) {
      status = end.status;
    } catch (const DoorError& e) {
      ADD_FAILURE() << "error " << e.number();
    }
    CloseConfigFile(CurrentSession());
    if (c.said.empty()) {
      EXPECT_EQ(status, -1);
      EXPECT_TRUE(sim.standardError.empty());
      EXPECT_EQ(Door().dropFilePath, "DOOR.SYS");
    } else {
      EXPECT_EQ(status, exit_status::kStartupFailure);
      // An assertion that stops the test, because the next line indexes the first entry.
      ASSERT_EQ(sim.standardError.size(), 1u);
      // The prefix is the product name in lower case, followed by the file name.
      EXPECT_EQ(sim.standardError[0], "tollbooth: t.cfg " + c.said);
    }
  }
}

// One byte over kMaxLineLength is refused; a line of exactly that length is accepted in
// LongLinesAndAnyBytesArePassedThrough.
TEST(ConfigFile, ALineOverFourKilobytesIsABrokenFile) {
  TempDir dir;
  platform::SimPlatform sim;
  sim.Install();
  WriteFile("t.cfg", "DOOR.SYS\r\n" + std::string(platform::kMaxLineLength + 1, 'B') + "\r\nx\r\ny\r\n");
  OpenConfigFile(CurrentSession(), "t.cfg");
  try {
    ReadFrameworkConfig(CurrentSession());
    FAIL() << "no error";
  } catch (const DoorError& e) {
    EXPECT_EQ(e.number(), 23);
  }
  CloseConfigFile(CurrentSession());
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
  // The explicit length 5 keeps the NUL and what follows it; without it the string would be just
  // "a".
  std::string binary("a\0b\xe9\xff", 5);  // line 5 read unnamed: not a setting
  hatchwork::testing::WriteFile("t.cfg", "door.sys\r\n" + longLine + "\r\n3\r\n4\r\n" + binary);
  OpenConfigFile(CurrentSession(), "t.cfg");
  ReadFrameworkConfig(CurrentSession());
  EXPECT_EQ(Door().dropFilePath, "DOOR.SYS");
  EXPECT_EQ(Door().boardName, longLine);
  EXPECT_EQ(ReadConfigLine(CurrentSession()), binary);  // last line without a line end
  EXPECT_THROW(ReadConfigLine(CurrentSession()), DoorError);
  CloseConfigFile(CurrentSession());
}

TEST(ConfigFile, MissingFileIsFileNotFound) {
  hatchwork::testing::TempDir dir;
  try {
    OpenConfigFile(CurrentSession(), "none.cfg");
    FAIL();
  } catch (const DoorError& e) {
    EXPECT_EQ(e.number(), 53);
  }
}

}  // namespace
}  // namespace hatchwork
