/*
 * Runs ExitDoor on a simulated call and checks the closing screens, the drop file written back and
 * the release of the line. The Leaving fixture sets up the call, and a test then changes Door()
 * before calling Exit, which turns the ProgramEnd thrown by ExitDoor into a status. The format in
 * dropImage picks the writer, and dropFilePath says where it writes. What the caller receives is
 * read from sim.sends, what the sysop sees from sim.screen, and files from the temporary
 * directory.
 */
#include "framework/exit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "caller/door_context.h"
#include "caller/errors.h"
#include "dropfiles/dropfiles.h"
#include "framework/reset.h"
#include "framework/session.h"
#include "platform/memory/sim.h"
#include "platform/screen.h"
#include "support/temp_dir.h"

namespace hatchwork {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Counts CR LF pairs, moving 2 bytes on after each one. A bare line feed does not count, so a
// writer with the wrong line ends fails the test.
size_t LinesIn(const std::string& bytes) {
  size_t n = 0;
  for (size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2)) ++n;
  return n;
}

const std::string E = "\x1b";

// A call ready to leave, remote by default. Relative drop file paths in the tests land in dir. The
// constructor fills in the names and flags, so a test that needs other values must set them after
// building this.
struct Leaving {
  TempDir dir;
  platform::SimPlatform sim;
  explicit Leaving(bool remote = true) {
    sim.Install();
    ResetAll();
    DoorContext& d = Door();
    d.productName = "Tollbooth";
    // The blanks at both ends must be gone from the closing screen, which shows "My Board" and
    // centres on those 8 characters.
    d.boardName = "  My Board  ";
    d.displayOn = true;
    d.ansiDetected = true;
    d.ansiEnabled = true;
    d.outputRow = 1;
    d.outputColumn = 1;
    d.localMode = !remote;
    if (remote) sim.Open(platform::LineSettings{});
    sim.screen.SetWindow(1, 23);
  }
  // ExitDoor does not return but throws ProgramEnd, which carries the exit status. If it does
  // return, the test fails here and -1 keeps the caller's own comparison from passing.
  int Exit(const std::string& mode) {
    try {
      ExitDoor(CurrentSession(), mode);
    } catch (const ProgramEnd& end) {
      return end.status;
    }
    ADD_FAILURE() << "ExitDoor returned";
    return -1;
  }
};

TEST(ExitDoor, ClosingScreensReachTheCallerExactly) {
  Leaving leave;
  EXPECT_EQ(leave.Exit("y"), exit_status::kNormal);
  // The sends are compared one by one, so how the output is divided matters as well as its bytes.
  // The first text is 20 + 9 = 29 wide and (80 - 29) / 2 = 25.5 gives 26 blanks; the second is 18
  // + 8 + 9 = 35 wide and 22.5 gives 22.
  const std::vector<std::string> expected = {
      "\r\n\r\n",
      E + "[3;1f" + E + "[1;33;40m" + std::string(26, ' ') + "Thank you for using " + E + "[1;31;40m" +
          "Tollbooth" + E + "[0m" + E + "[1;33;40m",
      "\r\n",
      "\r\n",
      E + "[5;1f" + E + "[1;36;40m" + std::string(22, ' ') + "Please wait while " + E + "[1;35;40m" +
          "My Board" + E + "[0m" + E + "[1;36;40m reloads.",
      E + "[5;60f" + E + "[1;37;40m ",
      "\r\n",
      "\r\n\r\n",
  };
  EXPECT_EQ(leave.sim.sends, expected);
  EXPECT_EQ(leave.sim.closes, 1);
}

TEST(ExitDoor, MarginsHalvesToEvenAndLongNames) {
  struct Case {
    const char* name;
    std::string product, board;
    std::string first, second;  // the start of local rows 3 and 5
  };
  // Halves go to the even number: a board named X makes 28 columns and a margin of 26, while the
  // empty name makes 27, and 26.5 also gives 26. The 70 letter product is cut to 59, since 1 + 20
  // + 59 fills the 80 columns.
  const std::vector<Case> cases = {
      {"29 measured: 25.5 gives 26", "Tollbooth", "X", std::string(26, ' ') + "Thank you for using Tollbooth",
       std::string(26, ' ') + "Please wait while X reloads."},
      {"31 measured: 24.5 gives 24", "Tollbooth31", "",
       std::string(24, ' ') + "Thank you for using Tollbooth31",
       std::string(26, ' ') + "Please wait while  reloads."},
      {"too long for the line", std::string(70, 'P'), std::string(90, 'B'),
       " Thank you for using " + std::string(59, 'P'), " Please wait while " + std::string(60, 'B')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Leaving leave(false);
    Door().productName = c.product;
    Door().boardName = c.board;
    leave.Exit("Y");
    EXPECT_TRUE(leave.sim.sends.empty());
    // Only as many columns as the expected text has are compared, so what follows it on the row is
    // left open.
    EXPECT_EQ(leave.sim.screen.RowText(3).substr(0, c.first.size()), c.first);
    EXPECT_EQ(leave.sim.screen.RowText(5).substr(0, c.second.size()), c.second);
  }
  // The highlighted name in light red, the board's in light magenta.
  Leaving leave(false);
  leave.Exit("Y");
  // Columns count from 1: 26 blanks and the 20 characters of "Thank you for using " put the name's
  // first letter in column 47.
  EXPECT_EQ(leave.sim.screen.GetCell(3, 1 + 26 + 20).attr, platform::AttributeOf(12, 0));
  EXPECT_EQ(leave.sim.screen.GetCell(3, 1 + 26).attr, platform::AttributeOf(14, 0));
  EXPECT_EQ(leave.sim.screen.GetCell(5, 1 + 22 + 18).attr, platform::AttributeOf(13, 0));
}

TEST(ExitDoor, OnlyModeYShowsTheClosingScreens) {
  // The match is on the whole string, so a longer word or a leading blank does not count as Y. The
  // call is remote, so a closing screen would show up in sends.
  for (const char* mode : {"N", "", "yes", " Y"}) {
    Leaving leave;
    leave.Exit(mode);
    EXPECT_TRUE(leave.sim.sends.empty()) << '"' << mode << '"';
  }
}

TEST(ExitDoor, WithoutAReaderNothingIsWrittenAndTheLineIsLeftAlone) {
  Leaving leave(false);
  Door().dropFilePath = "";
  Door().displayOn = false;  // the message is the sysop's whatever the display
  // The message is expected at the cursor, so the cursor is parked on a known row first.
  leave.sim.screen.Locate(7, 1);
  EXPECT_EQ(leave.Exit("N"), exit_status::kNormal);
  EXPECT_EQ(leave.sim.screen.Beeps(), 1);
  EXPECT_EQ(leave.sim.screen.RowText(7).substr(0, 15), "Error writing  ");
  EXPECT_EQ(leave.sim.closes, 0);
  EXPECT_TRUE(leave.sim.opens.empty());
}

// Each writer leaves its own shape of file: the line files their number of
// lines, the PCBoard records their size. The format whose reader ran is the
// one written.
TEST(ExitDoor, WriterOfTheFormatRead) {
  struct Case {
    const char* name;
    void (*reader)(CallState&);
    size_t lines;  // 0: a binary record of `bytes`
    size_t bytes;
  };
  const std::vector<Case> cases = {
      {"CHAIN.TXT", ReadChainTxt, 30, 0},    {"SFDOORS.DAT", ReadSfdoors, 32, 0},
      {"DOOR.SYS", ReadDoorSys, 52, 0},      {"DORINFOx.DEF", ReadDorinfo, 12, 0},
      {"CALLINFO.BBS", ReadCallinfo, 36, 0}, {"PCBOARD.SYS", ReadPcboardSys, 0, 128},
      {"USERS.SYS", ReadUsersSys, 0, 258},   {"DOOR32.SYS", ReadDoor32Sys, 11, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Leaving leave;
    // The board wrote its files before the door started.
    WriteFile(leave.dir / "DROP.TXT", "");
    WriteFile(leave.dir / "PCBOARD.SYS", "");
    // The same file name serves each row, so the shape of the result can come only from the format
    // and not from the name.
    Door().dropFilePath = "DROP.TXT";
    Door().dropImage.format = FormatReadBy(c.reader);
    EXPECT_EQ(leave.Exit("N"), exit_status::kNormal);
    const std::string written = ReadFile(leave.dir / "DROP.TXT");
    if (c.lines != 0) {
      EXPECT_EQ(LinesIn(written), c.lines);
    } else {
      EXPECT_EQ(written.size(), c.bytes);
    }
    EXPECT_EQ(leave.sim.closes, 1);
    // The beep belongs to the error message shown when nothing can be written, so silence here
    // means a writer was found.
    EXPECT_EQ(leave.sim.screen.Beeps(), 0);
  }
}

// A call read from USERINFO.DAT is written back as a 52 line DOOR.SYS in the same directory. The
// file that was read keeps its bytes, and dropFilePath must still name it afterwards.
TEST(ExitDoor, UserinfoCallRewritesOnlyTheDoorSysBesideIt) {
  Leaving leave;
  std::filesystem::create_directory(leave.dir / "NODE1");
  WriteFile(leave.dir / "NODE1/USERINFO.DAT", "as the board wrote it\r\n");
  Door().dropImage.format = FormatReadBy(ReadUserinfo);
  Door().dropFilePath = "NODE1\\USERINFO.DAT";
  EXPECT_EQ(leave.Exit("N"), exit_status::kNormal);
  EXPECT_EQ(LinesIn(ReadFile(leave.dir / "NODE1/DOOR.SYS")), 52u);
  EXPECT_EQ(ReadFile(leave.dir / "NODE1/USERINFO.DAT"), "as the board wrote it\r\n");
  EXPECT_EQ(Door().dropFilePath, "NODE1\\USERINFO.DAT");
}

TEST(ExitDoor, LocalCallWritesTheDropFileWithoutTouchingAPort) {
  Leaving leave(false);
  Door().dropImage.format = FormatReadBy(ReadChainTxt);
  Door().dropFilePath = "CHAIN.TXT";
  EXPECT_EQ(leave.Exit("N"), exit_status::kNormal);
  EXPECT_EQ(LinesIn(ReadFile(leave.dir / "CHAIN.TXT")), 30u);
  EXPECT_EQ(leave.sim.closes, 0);
}

TEST(ExitDoor, AFailingWriterGoesToTheDoorTrap) {
  Leaving leave;
  Door().dropImage.format = FormatReadBy(ReadChainTxt);
  // The directory does not exist, so the writer fails on opening its file.
  Door().dropFilePath = "NOWHERE\\CHAIN.TXT";
  Locations().core = 9906;
  EXPECT_EQ(leave.Exit("N"), exit_status::kError);
  const std::string log = ReadFile(leave.dir / "HATCHW.ERR");
  EXPECT_EQ(log.substr(0, 32), "Hatchwork: ERROR #  76  in Line ");
  EXPECT_EQ(log.substr(32, 6), "0  ON ");
  EXPECT_EQ(leave.sim.closes, 1);  // released by the report
}

}  // namespace
}  // namespace hatchwork
