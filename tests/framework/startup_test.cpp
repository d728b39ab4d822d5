/*
 * Exercises a door's start-up on a simulated machine. A test writes a configuration file and a
 * drop file, sets the simulated command line, environment, console or DOS version, runs StartDoor
 * and looks at what came of it. Where the start is expected to end the program, it runs inside
 * EndStatus, which turns the exit into a status to compare. Results are read from the shared
 * session, the simulator's records and the files on disk, so loops over cases clear by hand what
 * the previous case could leave. The last tests cover PlanCall, which returns problems as values,
 * and Begin, which acts on them.
 */
#include "framework/startup.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "caller/door_context.h"
#include "dropfiles/dropfiles.h"
#include "framework/config.h"
#include "framework/door_sim.h"
#include "framework/events.h"
#include "framework/exit.h"
#include "framework/input.h"
#include "framework/reset.h"
#include "framework/session.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace hatchwork::testing {
namespace {

using platform::ExtendedKey;
namespace scan = platform::scan;

// Each element gets its own CR LF, the last one too, so n elements give n terminated lines and an
// empty vector gives an empty file.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Undoes Lines(). An empty line comes back as an empty string, but text after the last CR LF is
// dropped: "a\r\nb" gives just "a". Line counts taken from the result therefore count terminated
// lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// A 52-line DOOR.SYS for port, with minutes left.
std::string DoorSys(const std::string& port, int minutesLeft) {
  std::vector<std::string> l(52, "0");
  l[0] = port;
  l[1] = "2400";
  l[2] = "8";
  l[3] = "1";
  l[4] = "19200";
  l[5] = "Y";
  l[6] = "N";
  l[7] = "N";
  l[8] = "N";
  l[9] = "JOHN CALLER";
  l[10] = "SPRINGFIELD";
  l[14] = "10";
  l[16] = "12/21/92";
  l[18] = std::to_string(minutesLeft);
  l[19] = "NG";
  l[43] = "10:00";
  return Lines(l);
}

// Gives each test a temporary directory, a named product and the command line "door.cfg". Tests
// that call ResetAll() set again the Door() fields they depend on, such as displayOn or
// productName.
class StartDoorTest : public DoorSim {
 protected:
  StartDoorTest() {
    CloseConfigFile(CurrentSession());
    Door().displayOn = false;
    Door().productName = "Tollbooth";
    Door().productVersion = " v3.1";
    sim.commandTail = "door.cfg";
  }
  // The destructor body runs before the members are destroyed, so a configuration file left open
  // by StartDoor is closed while dir still exists.
  ~StartDoorTest() override { CloseConfigFile(CurrentSession()); }

  void Configure(const std::string& dropFile, const std::string& board = "Test Board") {
    WriteFile("door.cfg", Lines({dropFile, "  " + board + "  ", " three ", "four", "records.txt", "form.txt",
                                 "20", "bulletin.txt"}));
  }

  // Joins rows 1 to 25 with a newline after each, so a search for a phrase succeeds only if the
  // phrase stands whole on one row.
  std::string ScreenText() const {
    std::string text;
    for (int row = 1; row <= 25; ++row) text += Row(row) + "\n";
    return text;
  }

  // The existence check comes first, so a test that logged no error gets false and ReadFile is not
  // asked for a missing file.
  bool ErrorLogged(const std::string& part) const {
    return platform::FileExists("HATCHW.ERR") && ReadFile("HATCHW.ERR").find(part) != std::string::npos;
  }

  TempDir dir;
};

// What follows the slash is the interrupt line, after any %NAME% is replaced from the environment.
// One digit counts: "/15" gives 1. A missing slash, a letter, or a variable holding "abc" gives 0,
// and 2000 characters before "/4" do not hide the 4.
TEST_F(StartDoorTest, TheCommandLineGivesThePathAndTheInterruptLine) {
  struct Case {
    std::string tail, irq;
    int16_t want;
  };
  const std::vector<Case> cases = {
      {"door.cfg /%irq%", "7", 7},
      {"DOOR.CFG /X", "7", 0},
      {"DOOR.CFG %IRQ%", "7", 0},
      {"  door.cfg /15", "", 1},
      {"door.cfg", "7", 0},
      {"door.cfg /%IRQ%", "abc", 0},
      {"door.cfg " + std::string(2000, 'x') + "/4", "", 4},
  };
  // This name is no known drop file, so StartDoor ends with kStartupFailure, but by then comIrq
  // has been taken from the command line. No drop file is needed for these cases.
  Configure("C:\\BBS\\NOTADROP.TXT");
  for (const Case& c : cases) {
    CloseConfigFile(CurrentSession());
    // No case wants -1, so a case passes only if StartDoor really stored a value, 0 included.
    Door().comIrq = -1;
    sim.commandTail = c.tail;
    sim.environment["IRQ"] = c.irq;
    EXPECT_EQ(EndStatus([] { StartDoor(CurrentSession()); }), exit_status::kStartupFailure) << c.tail;
    EXPECT_EQ(Door().comIrq, c.want) << c.tail;
  }
  EXPECT_FALSE(platform::FileExists("HATCHW.ERR"));
}

// Three paths that match no reader: an unknown name, an environment value in lower case, and an
// empty line. The second shows that matching is done on upper case and that an inserted value is
// not converted to it, so "pcboard.sys" from the environment is not recognised.
TEST_F(StartDoorTest, AnUnknownDropFileIsAConfigurationError) {
  for (const std::string path : {"C:\\BBS\\NOTADROP.TXT", "%PCBDIR%", ""}) {
    CloseConfigFile(CurrentSession());
    // A fresh screen for each pass, otherwise the message drawn for the previous path would
    // satisfy the searches below.
    sim.screen = platform::ScreenModel();
    sim.environment["PCBDIR"] = "c:\\pcb\\pcboard.sys";  // inserted as it is: not upper case
    Configure(path);
    EXPECT_EQ(EndStatus([] { StartDoor(CurrentSession()); }), exit_status::kStartupFailure) << path;
    const std::string screen = ScreenText();
    EXPECT_NE(screen.find("Configuration error!  You must specify the path to one of the following:"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("USER.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,"), std::string::npos);
    EXPECT_NE(screen.find("DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT or DOOR32.SYS."), std::string::npos);
    // The same location is expected in the plan's kUnknownDropFile problem further down.
    EXPECT_EQ(Locations().core, 19);
  }
  EXPECT_TRUE(sim.sent.empty());
  EXPECT_TRUE(sim.opens.empty());
}

// Blanks around the path are trimmed but a tab is not: the setting is refused and the message
// names the line and the place. DOOR.SYS exists here, so the refusal comes from the tab and not
// from a missing file.
TEST_F(StartDoorTest, ATabAfterTheDropFilePathIsNamedOnStandardError) {
  WriteFile("DOOR.SYS", "whatever");
  Configure("DOOR.SYS\t");
  sim.commandTail = "door.cfg";
  EXPECT_EQ(EndStatus([] { StartDoor(CurrentSession()); }), exit_status::kStartupFailure);
  ASSERT_EQ(sim.standardError.size(), 1u);
  EXPECT_NE(sim.standardError[0].find("line 1 (drop-file path): a tab at the end"), std::string::npos)
      << sim.standardError[0];
  EXPECT_FALSE(platform::FileExists("HATCHW.ERR"));
  EXPECT_EQ(ReadFile("DOOR.SYS"), "whatever");
  EXPECT_TRUE(sim.sent.empty());
  EXPECT_TRUE(sim.opens.empty());
}

TEST_F(StartDoorTest, NoConfigurationPathShowsTheBannerAndEnds) {
  for (const std::string tail : {"", "    "}) {
    sim.screen = platform::ScreenModel();
    sim.commandTail = tail;
    EXPECT_EQ(EndStatus([] { StartDoor(CurrentSession()); }), exit_status::kStartupFailure);
    // Index 19 is column 20, and the message is 41 characters long, so it fills columns 20 to 60,
    // the middle of an 80-column row.
    EXPECT_EQ(Row(20).substr(19, 41), "No Configuration file has been specified!");
    // The big letters start at column 20 and stay within rows 8 to 15.
    bool lit = false;
    for (int row = 8; row <= 15; ++row) lit = lit || sim.screen.GetCell(row, 20).ch == 219;
    EXPECT_TRUE(lit);
    for (int col = 1; col < 20; ++col) EXPECT_NE(sim.screen.GetCell(10, col).ch, 219);
    EXPECT_EQ(RowTrimmed(7), "");
  }
  EXPECT_FALSE(platform::FileExists("HATCHW.ERR"));
}

// Unlike a refusal, a file that cannot be opened is a run-time error: the status is kError and
// HATCHW.ERR gets the error number and location. With no blank before the slash, "/5" is taken as
// the path and not as an interrupt line.
TEST_F(StartDoorTest, AMissingConfigurationFileGoesToTheFrameworkTrap) {
  sim.commandTail = "/5";  // no blank: the whole line is the path
  EXPECT_EQ(EndStatus([] { StartDoor(CurrentSession()); }), exit_status::kError);
  // The search text stops after the tens of seconds, so the last digit of the simulated clock is
  // left open.
  EXPECT_TRUE(ErrorLogged("Hatchwork: ERROR #  53  in Line 10  ON 12-21-1992 AT 10:00:0"))
      << ReadFile("HATCHW.ERR");
  EXPECT_NE(ScreenText().find("File not found"), std::string::npos);
  bool lit = false;
  for (int row = 8; row <= 15; ++row) lit = lit || sim.screen.GetCell(row, 15).ch == 219;
  EXPECT_TRUE(lit);
}

// The start-up reads four lines, so the fourth read meets the end of the file and is reported as
// error 62 at the same location 10 as a failed open.
TEST_F(StartDoorTest, AConfigurationFileOfThreeLinesIsInputPastEnd) {
  WriteFile("door.cfg", Lines({"C:\\DOOR.SYS", "Board", "three"}));
  EXPECT_EQ(EndStatus([] { StartDoor(CurrentSession()); }), exit_status::kError);
  EXPECT_TRUE(ErrorLogged("ERROR #  62  in Line 10 ")) << ReadFile("HATCHW.ERR");
}

// No configuration file is written here. If the DOS check came after the file was opened, the
// missing door.cfg would end the start with kError instead of kStartupFailure.
TEST_F(StartDoorTest, OldDosGetsItsMessageAndNothingIsTouched) {
  for (int major : {2, 0}) {
    sim.screen = platform::ScreenModel();
    sim.dosMajor = major;
    EXPECT_EQ(EndStatus([] { StartDoor(CurrentSession()); }), exit_status::kStartupFailure);
    EXPECT_EQ(RowTrimmed(2), "This program requires the use of DOS 3.x and above!!");
    EXPECT_GE(sim.screen.Beeps(), 2);
  }
  EXPECT_FALSE(ConfigFileOpen(CurrentSession()));
  EXPECT_TRUE(sim.opens.empty());
}

TEST_F(StartDoorTest, TheReaderIsChosenByTheEndOfThePath) {
  struct Case {
    std::string line1;
    std::string location;  // of the reader that met the missing file (53 or 76)
  };
  const std::vector<Case> cases = {
      {"C:\\BBS\\PCBOARD.SYS", " 50 "},  {"c:\\bbs\\users.sys", " 80 "},    {"C:\\XUSERS.SYS", " 80 "},
      {"C:\\BBS\\DOOR.SYS", " 30 "},     {"C:\\BBS\\CALLINFO.BBS", " 20 "}, {"C:\\BBS\\CHAIN.TXT", " 130 "},
      {"C:\\DORINFO1.DEF", " 40 "},      {"DORINFO.DEF", " 40 "},           {"C:\\SFDOORS.DAT", " 120 "},
      {"C:\\BBS\\USERINFO.DAT", " 30 "}, {"C:\\BBS\\DOOR32.SYS", " 140 "},
  };
  for (const Case& c : cases) {
    CloseConfigFile(CurrentSession());
    // Without this, the location logged by the previous case could make the present one pass.
    if (platform::FileExists("HATCHW.ERR")) platform::DeleteFile("HATCHW.ERR");
    Configure(c.line1);
    EXPECT_EQ(EndStatus([] { StartDoor(CurrentSession()); }), exit_status::kError) << c.line1;
    EXPECT_TRUE(ErrorLogged(" in Line" + c.location)) << c.line1 << ": " << ReadFile("HATCHW.ERR");
  }
}

TEST_F(StartDoorTest, ThePathIsTrimmedUpperCasedAndTheEnvironmentInsertedAsItIs) {
  sim.environment["PCBDIR"] = "C:\\PCB\\";
  Configure("  %pcbdir%\\pcboard.sys  ");
  EXPECT_EQ(EndStatus([] { StartDoor(CurrentSession()); }), exit_status::kError);
  // The double backslash is expected: the variable ends in one and the configured path adds
  // another, and nothing joins them. The lower-case %pcbdir% still finds PCBDIR.
  EXPECT_EQ(Door().dropFilePath, "C:\\PCB\\\\PCBOARD.SYS");
  EXPECT_EQ(Door().boardName, "Test Board");
  EXPECT_TRUE(ErrorLogged(" in Line 50 "));
}

TEST_F(StartDoorTest, ALocalCallOpensNoLineAndLeavesTheConfigurationAfterLine4) {
  WriteFile("DOOR.SYS", DoorSys("LOCAL", 45));
  Configure("door.sys");
  // Moves the clock off zero, so the 0.5 checks below prove that the start times were stored and
  // not just left at 0.
  sim.Advance(0.5);
  StartDoor(CurrentSession());
  DoorContext& door = Door();
  EXPECT_TRUE(door.localMode);
  EXPECT_EQ(door.userName, "JOHN CALLER");
  // DOOR.SYS and the simulated clock both say 10:00, which is 10 * 60 = 600 minutes after
  // midnight.
  EXPECT_EQ(door.doorStartMinute, 600);
  EXPECT_DOUBLE_EQ(door.lastKeyTime, 0.5);  // the monotonic clock at the start
  EXPECT_DOUBLE_EQ(door.doorStartMonotonic, 0.5);
  EXPECT_DOUBLE_EQ(door.doorStartSecond, 0.5);
  EXPECT_EQ(door.timeAdjust, 0);
  EXPECT_TRUE(sim.opens.empty());
  EXPECT_TRUE(EventArmed(CurrentSession(), EventKind::kHotKeys));
  EXPECT_TRUE(EventArmed(CurrentSession(), EventKind::kTimeWatch));
  EXPECT_FALSE(EventArmed(CurrentSession(), EventKind::kCarrier));
  EXPECT_EQ(ReadConfigLine(CurrentSession()), "records.txt");
  // Both screens cleared, the status line drawn.
  EXPECT_NE(Row(24).find("JOHN CALLER"), std::string::npos);
  EXPECT_EQ(Door().minutesLeft, 45);
}

TEST_F(StartDoorTest, ARemoteCallOpensTheLineAndArmsTheCarrier) {
  WriteFile("DOOR.SYS", DoorSys("COM2:", 45));
  Configure("door.sys");
  sim.commandTail = "door.cfg /3";
  StartDoor(CurrentSession());
  EXPECT_FALSE(Door().localMode);
  ASSERT_EQ(sim.opens.size(), 1u);
  const platform::LineSettings& s = sim.opens[0];
  EXPECT_EQ(s.port, 2);
  EXPECT_EQ(s.irq, 3);
  EXPECT_EQ(s.dataBits, 8);
  EXPECT_EQ(s.parity, 0);
  EXPECT_EQ(s.speed, 0);
  EXPECT_EQ(s.flowControl, 3);
  EXPECT_TRUE(EventArmed(CurrentSession(), EventKind::kCarrier));
  // A form feed is the whole of what the caller has been sent when StartDoor returns.
  EXPECT_EQ(sim.sent, "\x0c");
}

TEST_F(StartDoorTest, Door32SysNamesTheLineItself) {
  struct Case {
    std::string commType, handle;
    bool opened;
    int handleWanted;
    bool telnet;
  } cases[] = {
      {"2", "7", true, 7, true},    {"2", "-1", true, -1, true},  {"1", "3", true, 3, false},
      {"0", "0", false, -1, false}, {"0", "9", false, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commType + " " + c.handle);
    ResetAll();
    // The simulator's record of opened lines is emptied by hand, since the size check below
    // expects the present case's opening alone.
    sim.opens.clear();
    WriteFile("door32.sys", Lines({c.commType, c.handle, "38400", "Mystic BBS 1.12", "12", "Jane Caller",
                                   "JC", "20", "45", "1", "3"}));
    Configure("door32.sys");
    StartDoor(CurrentSession());
    EXPECT_EQ(Door().localMode, !c.opened);
    EXPECT_EQ(EventArmed(CurrentSession(), EventKind::kCarrier), c.opened);
    ASSERT_EQ(sim.opens.size(), c.opened ? 1u : 0u);
    // A local case opens nothing, so there is no sim.opens[0] to look at, and its handleWanted and
    // telnet values go unchecked.
    if (!c.opened) continue;
    const platform::LineSettings& s = sim.opens[0];
    EXPECT_EQ(s.port, 1);  // so that HATCHWORK_COM1 can still name another line
    EXPECT_TRUE(s.lineFromDropFile);
    EXPECT_EQ(s.handle, c.handleWanted);
    EXPECT_EQ(s.telnet, c.telnet);
    EXPECT_EQ(s.flowControl, 3);
  }
}

TEST_F(StartDoorTest, TheIdleReopeningOpensTheLineDoor32SysNamed) {
  WriteFile("door32.sys",
            Lines({"2", "7", "38400", "Mystic BBS 1.12", "12", "Jane Caller", "JC", "20", "45", "1", "3"}));
  Configure("door32.sys");
  StartDoor(CurrentSession());
  // The clock has not been moved in this test, so second 80 is 80 seconds into the call. The key
  // is also what lets GetInput return, as no time limit is given.
  sim.KeysAt(80, "x");  // past the first idle window
  GetInput(CurrentSession(), 1, 0, 10, 0);
  // More than one opening proves the line was re-initialised. The loop then checks the first
  // opening and the later ones alike, so a reopening that lost the drop file's handle or telnet
  // flag would show.
  ASSERT_GT(sim.opens.size(), 1u);
  for (const platform::LineSettings& s : sim.opens) {
    EXPECT_TRUE(s.lineFromDropFile);
    EXPECT_EQ(s.handle, 7);
    EXPECT_TRUE(s.telnet);
  }
}

// HATCHWORK_LINE names the caller's line: every drop file that would make
// the call local makes a remote call on it, the line is opened again on the
// same setting after the idle window, and the drop file goes back exactly
// as the same file's local call writes it.
TEST_F(StartDoorTest, ANamedLineMakesALocalDropFileARemoteCall) {
  std::string callinfo = Fixture("dropfiles/callinfo/CALLINFO.BBS");
  const size_t port = callinfo.find("COM2:\r\n");
  ASSERT_NE(port, std::string::npos);
  // Five characters, "COM2:", are replaced and the CR LF after them stays, so the later lines keep
  // their numbers.
  callinfo.replace(port, 5, "1");  // a port without "COM": a local logon
  struct Case {
    const char* name;
    std::string file, text;
  };
  const Case cases[] = {
      {"DOOR.SYS COM0:", "DOOR.SYS", DoorSys("COM0:", 45)},
      {"DOOR32.SYS comm type 0", "door32.sys",
       Lines({"0", "0", "38400", "WWIV 5.9", "12", "Jane Caller", "JC", "20", "2700", "1", "3"})},
      {"CALLINFO.BBS port 1", "CALLINFO.BBS", callinfo},
  };
  // Runs a whole call, from StartDoor to ExitDoor, and returns the bytes of the drop file as the
  // exit left it. Running it once without and once with the setting gives two files to compare.
  auto writtenBack = [&](const Case& c, const std::string& line) {
    ResetAll();
    CloseConfigFile(CurrentSession());
    Door().displayOn = false;
    sim.opens.clear();
    // An empty argument means that the variable is absent, not that it is set to nothing, so the
    // value of the previous run has to be erased.
    sim.environment.erase("HATCHWORK_LINE");
    if (!line.empty()) sim.environment["HATCHWORK_LINE"] = line;
    WriteFile(c.file, c.text);
    Configure(c.file);
    EndStatus([] {
      StartDoor(CurrentSession());
      ExitDoor(CurrentSession(), "N");
    });
    return ReadFile(c.file);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string local = writtenBack(c, "");
    // The door's fields can still be read here because writtenBack resets them at its start and
    // not at its end.
    EXPECT_TRUE(Door().localMode) << "without the setting the call stays local";
    EXPECT_TRUE(sim.opens.empty());

    EXPECT_EQ(writtenBack(c, "fd:0"), local) << "the drop file's fields as read";
    // The field keeps what the drop file said although a line was opened, which is how the file
    // written back can equal the local one.
    EXPECT_EQ(Door().baudRate, "LOCAL");
    ASSERT_EQ(sim.opens.size(), 1u);
    EXPECT_EQ(sim.opens[0].namedLine, "fd:0");

    // Third run of the case, this time stopping short of the exit. It relies on two things left by
    // the second run: door.cfg still names this file and HATCHWORK_LINE is still fd:0. The drop
    // file is written again because the exit has rewritten it.
    ResetAll();
    CloseConfigFile(CurrentSession());
    sim.opens.clear();
    WriteFile(c.file, c.text);
    StartDoor(CurrentSession());
    EXPECT_FALSE(Door().localMode);
    EXPECT_TRUE(EventArmed(CurrentSession(), EventKind::kCarrier));
    const size_t opened = sim.opens.size();
    // Counted from the present time, because the cases share one clock and an absolute 80 could
    // already be past.
    sim.KeysAt(sim.Monotonic() + 80, "x");  // past the first idle window
    GetInput(CurrentSession(), 1, 0, 10, 0);
    ASSERT_GT(sim.opens.size(), opened) << "the idle re-initialisation runs for the named line";
    for (const platform::LineSettings& s : sim.opens) EXPECT_EQ(s.namedLine, "fd:0");
    EXPECT_FALSE(Door().localMode);
    CloseConfigFile(CurrentSession());
  }
}

// Two files make up one call: comPort comes from "COM1:" in DOOR.SYS, while the name and the local
// mode come from USERINFO.DAT. The path and format kept for the call are those of USERINFO.DAT.
TEST_F(StartDoorTest, UserinfoDatIsReadOverTheDoorSysBesideIt) {
  WriteFile("DOOR.SYS", DoorSys("COM1:", 45));
  WriteFile("USERINFO.DAT", Lines({"ALIAS USER", "LOCAL", "x", "Y", "N", "10:00", "x", "20", "x", "0", "0",
                                   "x", "0", "x", "ALIAS", "x", "0", "0"}));
  Configure("userinfo.dat");
  StartDoor(CurrentSession());
  EXPECT_EQ(Door().userName, "ALIAS USER");
  EXPECT_EQ(Door().comPort, 1);
  EXPECT_TRUE(Door().localMode);  // USERINFO.DAT's speed decides
  EXPECT_EQ(Door().dropFilePath, "USERINFO.DAT");
  EXPECT_EQ(Door().dropImage.format, FormatReadBy(ReadUserinfo));
}

// A file that exists but ends early is a refusal with kStartupFailure and no HATCHW.ERR, whereas a
// missing drop file goes through the error trap with kError. The short file must stay as it was.
TEST_F(StartDoorTest, AShortDropFileEndsWithTheReadersMessage) {
  WriteFile("DOOR.SYS", "COM1:\r\n");
  Configure("door.sys");
  EXPECT_EQ(EndStatus([] { StartDoor(CurrentSession()); }), exit_status::kStartupFailure);
  EXPECT_NE(ScreenText().find("Error reading DOOR.SYS"), std::string::npos) << ScreenText();
  EXPECT_FALSE(platform::FileExists("HATCHW.ERR"));
  EXPECT_EQ(ReadFile("DOOR.SYS"), "COM1:\r\n");
}

// Every way the start-up refuses a call: what it says and where. The local
// screen may have nobody at it and the board may discard standard error, so
// the line also goes to the node's tolbo.log, and nothing else is written.
TEST_F(StartDoorTest, EveryRefusalIsSeenWithoutAConsoleAndLogged) {
  // One way to be refused: arrange() sets it up, and status and said are the expected exit status
  // and full line, with the product name in lower case in front.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    int status;
    std::string said;
    bool alwaysStandardError;  // a setting to mend: said there with a console too
  };
  std::string blankSpeed = Fixture("dropfiles/pcboard/PCBOARD.SYS");
  // Five characters are overwritten by five blanks, so the length of the file and the position of
  // the later fields do not change.
  blankSpeed.replace(18, 5, "     ");
  const Case cases[] = {
      {"configuration error", [&] { Configure("C:\\BBS\\NOTADROP.TXT"); }, exit_status::kStartupFailure,
       "tollbooth: configuration error: line 1 names \"C:\\BBS\\NOTADROP.TXT\"; it must be the path to one "
       "of "
       "the following: USER.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT, DORINFOx.DEF, "
       "SFDOORS.DAT, CHAIN.TXT or DOOR32.SYS.",
       false},
      {"empty DOOR.SYS",
       [&] {
         WriteFile("DOOR.SYS", "");
         Configure("DOOR.SYS");
       },
       exit_status::kStartupFailure, "tollbooth: Error reading DOOR.SYS: the file is empty or too short",
       false},
      {"3-line DOOR32.SYS",
       [&] {
         WriteFile("DOOR32.SYS", Lines({"2", "7", "38400"}));
         Configure("DOOR32.SYS");
       },
       exit_status::kStartupFailure, "tollbooth: Error reading DOOR32.SYS: the file is empty or too short",
       false},
      {"PCBOARD.SYS with no connect speed",
       [&] {
         WriteFile("PCBOARD.SYS", blankSpeed);
         Configure("PCBOARD.SYS");
       },
       exit_status::kStartupFailure, "tollbooth: PCBOARD.SYS holds no call (no connect speed)", false},
      {"missing drop file", [&] { Configure("C:\\BBS\\DOOR.SYS"); }, exit_status::kError,
       "tollbooth: C:\\BBS\\DOOR.SYS cannot be read: Path not found (error 76)", false},
      {"missing configuration file", [&] { sim.commandTail = "nothere.cfg"; }, exit_status::kError,
       "tollbooth: start-up failed: File not found (error 53) in line 10, reading the configuration file "
       "NOTHERE.CFG",
       false},
      {"no configuration path", [&] { sim.commandTail = "  "; }, exit_status::kStartupFailure,
       "tollbooth: no configuration file has been specified: the board must start tollbooth CONFIG, CONFIG "
       "the "
       "door's configuration file",
       false},
      {"old DOS", [&] { sim.dosMajor = 2; }, exit_status::kStartupFailure,
       "tollbooth: this program requires the use of DOS 3.x and above", false},
      {"control character in a setting",
       [&] {
         WriteFile("DOOR.SYS", DoorSys("COM1:", 45));
         Configure("DOOR.SYS\t");
       },
       exit_status::kStartupFailure,
       "tollbooth: door.cfg line 1 (drop-file path): a tab at the end of the line; remove it", true},
  };
  const std::vector<std::string> dropFiles = {"DOOR.SYS", "DOOR32.SYS", "PCBOARD.SYS"};
  // The cases run twice. Without a console the line goes to standard error and to tolbo.log; with
  // one, standard error stays empty unless the case has alwaysStandardError, but the log line is
  // still required.
  for (const bool console : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (console ? ", console" : ", headless"));
      ResetAll();
      CloseConfigFile(CurrentSession());
      for (const std::string& name : dropFiles)
        if (platform::FileExists(name)) platform::DeleteFile(name);
      for (const char* name : {"tolbo.log", "HATCHW.ERR"})
        if (platform::FileExists(name)) platform::DeleteFile(name);
      sim.standardError.clear();
      // The defaults are restored before arrange(), which may replace them: the old-DOS case sets
      // dosMajor to 2 and two others change the command line. Done after it, they would undo the
      // case.
      sim.commandTail = "door.cfg";
      sim.dosMajor = 6;
      sim.consoleShown = console;
      Door().productName = "Tollbooth";
      c.arrange();
      // Taken after arrange(), so it holds the drop files the case itself wrote. They are compared
      // byte for byte after the refusal.
      std::map<std::string, std::string> before;
      for (const std::string& name : dropFiles)
        if (platform::FileExists(name)) before[name] = ReadFile(name);
      EXPECT_EQ(EndStatus([] { StartDoor(CurrentSession()); }), c.status);

      if (!console || c.alwaysStandardError) {
        ASSERT_EQ(sim.standardError.size(), 1u);
        EXPECT_EQ(sim.standardError[0], c.said);
      } else {
        // The message is built only when the check fails, that is when the list has an element, so
        // the index 0 exists.
        EXPECT_TRUE(sim.standardError.empty()) << sim.standardError[0];
      }
      ASSERT_TRUE(platform::FileExists("tolbo.log"));
      const std::vector<std::string> logged = SplitLines(ReadFile("tolbo.log"));
      ASSERT_EQ(logged.size(), 1u) << ReadFile("tolbo.log");
      // The date and the time of day, then the line.
      EXPECT_EQ(logged[0].substr(0, 14), "12-21-1992 10:") << logged[0];
      // In "12-21-1992 10:MM:SS text", index 16 is the second colon and index 19 the blank, and
      // the text begins at 20. The minutes and seconds are skipped because the simulated clock may
      // have moved during earlier cases.
      EXPECT_EQ(logged[0].substr(16, 1) + logged[0].substr(19, 1), ": ") << logged[0];
      EXPECT_EQ(logged[0].substr(20), c.said);
      for (const auto& [name, bytes] : before) EXPECT_EQ(ReadFile(name), bytes) << name << " is left alone";
      // The error report belongs to run-time errors: the missing drop file and the missing
      // configuration file have one, the plain refusals do not.
      EXPECT_EQ(platform::FileExists("HATCHW.ERR"), c.status == exit_status::kError);
      EXPECT_TRUE(sim.opens.empty());
      EXPECT_TRUE(sim.sent.empty());
    }
  }
}

// Reading the configuration and the drop file outside a call's start (as
// the setup check does) logs nothing, even when a setting is refused.
TEST_F(StartDoorTest, RefusalsOutsideACallsStartAreNotLogged) {
  sim.consoleShown = false;
  Configure("DOOR.SYS\t");
  // The file is opened and read directly, without StartDoor. The tab is refused with the same
  // status and one line on standard error, so the missing log is the difference from a real start.
  OpenConfigFile(CurrentSession(), "door.cfg");
  EXPECT_EQ(EndStatus([] { ReadFrameworkConfig(CurrentSession()); }), exit_status::kStartupFailure);
  EXPECT_EQ(sim.standardError.size(), 1u);
  EXPECT_FALSE(platform::FileExists("tolbo.log"));
}

// A local logon that no console shows could never be used, and would hold
// the node until the caller's time ran out: it is refused at once, naming
// the drop-file line that made it local and the setting that fixes it.
TEST_F(StartDoorTest, ALocalLogonWithoutAConsoleIsRefusedAtOnce) {
  struct Case {
    std::string file, bytes;
    std::string line;  // what made it local
  };
  const std::string door32Tail = "38400\r\nWWIV\r\n3\r\nJane Caller\r\nJC\r\n20\r\n2700\r\n1\r\n1\r\n";
  const std::vector<Case> cases = {
      {"DOOR.SYS", DoorSys("COM0:", 45), "DOOR.SYS line 1 is COM0: (a local logon)"},
      {"DOOR.SYS", DoorSys("LOCAL", 45), "DOOR.SYS line 1 is LOCAL (a local logon)"},
      // The board's bytes reach no terminal as control characters.
      {"DOOR.SYS", DoorSys("COM\x1b[2J0:", 45), "DOOR.SYS line 1 is COM [2J0: (a local logon)"},
      {"DOOR32.SYS", "0\r\n-1\r\n" + door32Tail, "DOOR32.SYS line 1 is comm type 0 (a local logon)"},
      {"CALLINFO.BBS", Fixture("dropfiles/callinfo/CALLINFO.port1"),
       "CALLINFO.BBS line 29 is 1 (a local logon)"},
      {"CHAIN.TXT", Fixture("dropfiles/chain/CHAIN.local"), "CHAIN.TXT line 20 is KB (a local logon)"},
      {"DORINFO1.DEF", Fixture("dropfiles/dorinfo/DORINFO3.DEF"),
       "DORINFO1.DEF line 4 is COM0 (a local logon)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ResetAll();
    CloseConfigFile(CurrentSession());
    if (platform::FileExists("tolbo.log")) platform::DeleteFile("tolbo.log");
    sim.standardError.clear();
    sim.consoleShown = false;
    Door().productName = "Tollbooth";
    WriteFile(c.file, c.bytes);
    Configure(c.file);
    // The simulated clock runs on from case to case, so the time taken is measured as a
    // difference.
    const double started = sim.Elapsed();
    EXPECT_EQ(EndStatus([] { StartDoor(CurrentSession()); }), exit_status::kStartupFailure);
    EXPECT_LT(sim.Elapsed() - started, 1.0) << "no pause with nobody to see it";
    const std::string said =
        "tollbooth: " + c.line +
        " and no console shows the local screen: set HATCHWORK_LINE=fd:0 for a caller on "
        "the door's standard input and output (HATCHWORK_LINE names the caller's line), or "
        "have the board pass a remote call";
    ASSERT_EQ(sim.standardError.size(), 1u);
    EXPECT_EQ(sim.standardError[0], said);
    // "tollbooth: " is 11 characters long, so what remains is the refusal without the product
    // name.
    EXPECT_EQ(LocalLogonRefusal(CurrentSession()), said.substr(11)) << "the same words for the setup check";
    EXPECT_NE(ReadFile("tolbo.log").find(said), std::string::npos);
    EXPECT_EQ(ReadFile(c.file), c.bytes) << "the drop file is left alone";
    EXPECT_TRUE(sim.opens.empty());
    EXPECT_TRUE(sim.sent.empty());
    EXPECT_FALSE(platform::FileExists("HATCHW.ERR"));

    // With a console the sysop is there: the same file starts a local call.
    ResetAll();
    CloseConfigFile(CurrentSession());
    sim.consoleShown = true;
    StartDoor(CurrentSession());
    EXPECT_TRUE(Door().localMode);
    CloseConfigFile(CurrentSession());
  }
}

// Whole calls: start-up, then the door waiting at its menu until something
// ends the call; the DOOR.SYS written back carries the time left.
class CallEndTest : public StartDoorTest {
 protected:
  // The menu's question has a 240-second limit; a pause has none.
  std::optional<int> RunCall(const std::string& port, int minutesLeft, float timeLimit = 240) {
    WriteFile("DOOR.SYS", DoorSys(port, minutesLeft));
    Configure("door.sys");
    return EndStatus([timeLimit] {
      StartDoor(CurrentSession());
      // The loop has no end of its own: it stops when something inside GetInput ends the program
      // and EndStatus catches that. A test must therefore arrange an end, such as a key, a lost
      // carrier, little time left or no time limit, which leaves the idle limit to act.
      for (;;) GetInput(CurrentSession(), 1, timeLimit, 9, 7);
    });
  }
  // Counts from 1, like the lines of the drop file. A file with too few lines makes at() throw,
  // which fails the test instead of reading past the end.
  std::string DoorSysLine(int n) const { return SplitLines(ReadFile("DOOR.SYS")).at(n - 1); }
};

TEST_F(CallEndTest, F8ThrowsTheCallerOut) {
  sim.KeyAt(5, ExtendedKey(scan::kF3));
  sim.KeyAt(10, ExtendedKey(scan::kF8));
  EXPECT_EQ(RunCall("COM2:", 45), exit_status::kNormal);
  EXPECT_NE(sim.sent.find("Thank you for using Tollbooth"), std::string::npos);
  EXPECT_NE(sim.sent.find("Please wait while Test Board reloads."), std::string::npos);
  // Ten seconds in the door are no whole minute, so the 45 go back undiminished.
  EXPECT_EQ(DoorSysLine(19), "45");
  EXPECT_EQ(DoorSysLine(7), "Y");  // the printer toggled by F3
  EXPECT_EQ(SplitLines(ReadFile("DOOR.SYS")).size(), 52u);
  EXPECT_FALSE(sim.IsOpen());
}

// With one minute left the call is ended after 30 seconds. That is less than a whole minute used,
// so the board gets 1 back.
TEST_F(CallEndTest, TheTimeWatchThrowsTheCallerOut) {
  EXPECT_EQ(RunCall("COM2:", 1), exit_status::kNormal);
  EXPECT_DOUBLE_EQ(sim.Elapsed(), 30);
  EXPECT_NE(sim.sent.find("Sorry, but your time has expired!\a\r\n"), std::string::npos);
  EXPECT_NE(sim.sent.find("Thank you for using"), std::string::npos);
  EXPECT_EQ(DoorSysLine(19), "1");
}

TEST_F(CallEndTest, TheIdleLimitThrowsTheCallerOut) {
  // A limit of 0 means that the question itself does not time out, which leaves the idle limit to
  // end the call after 5 minutes: 60 - 5 = 55.
  EXPECT_EQ(RunCall("COM2:", 60, 0), exit_status::kNormal);
  EXPECT_NE(sim.sent.find("Keyboard timeout after 5.0 minutes . . ."), std::string::npos);
  EXPECT_NE(sim.sent.find("Thank you for using"), std::string::npos);
  EXPECT_EQ(DoorSysLine(19), "55");  // five minutes in the door
  EXPECT_EQ(sim.opens.size(), 7u);   // the start and the six re-initialisations
}

TEST_F(CallEndTest, ALostCarrierEndsTheCallWithoutClosingScreens) {
  sim.CarrierDropAt(100);
  EXPECT_EQ(RunCall("COM2:", 60), exit_status::kNormal);
  EXPECT_DOUBLE_EQ(sim.Elapsed(), 100);
  EXPECT_EQ(sim.sent.find("Thank you"), std::string::npos);
  // 100 seconds count as one whole minute, the other 40 being dropped: 60 - 1 = 59. The file is
  // written back even though the caller is gone.
  EXPECT_EQ(DoorSysLine(19), "59");
  EXPECT_EQ(DoorSysLine(1), "COM2:");
}

// Values beyond their fields are held at the field's limits: the call
// starts, runs and ends in order and the limits go back to the board.
TEST_F(CallEndTest, NumbersBeyondTheirFieldsAreSaturatedThroughAWholeCall) {
  // The file is changed line by line, index n being line n + 1. RunCall cannot be used here, since
  // it would write its own DOOR.SYS over these values.
  std::vector<std::string> lines = SplitLines(DoorSys("COM2:", 45));
  lines[14] = "1e30";         // security level, int32
  lines[18] = "99999999999";  // minutes left, int16
  lines[15] = "-99999";       // times on, int16
  WriteFile("DOOR.SYS", Lines(lines));
  Configure("door.sys");
  sim.KeyAt(10, ExtendedKey(scan::kF8));
  EXPECT_EQ(EndStatus([] {
              StartDoor(CurrentSession());
              for (;;) GetInput(CurrentSession(), 1, 240, 9, 7);
            }),
            exit_status::kNormal);
  EXPECT_EQ(Door().securityLevel, 2147483647);
  EXPECT_EQ(DoorSysLine(15), "2147483647");
  // The call lasts 10 seconds, so no minute is taken off and the held limit itself is what goes
  // back.
  EXPECT_EQ(DoorSysLine(19), "32767");
  EXPECT_EQ(DoorSysLine(16), "-32768");
}

}  // namespace
// The plan reads and chooses but touches nothing: every problem comes back
// as a value, with the text, error number and location the start-up would
// say and report, and nothing is said, opened, written, armed or drawn.
TEST_F(StartDoorTest, APlanGivesItsProblemsAsValuesAndTouchesNothing) {
  // What a StartProblem should hold. errorNumber is 0 for a refusal and the run-time error for a
  // failed read: 53, 62 or 76. location matches the number that the tests above find in
  // HATCHW.ERR, such as 10 for the configuration and 30 for DOOR.SYS.
  struct Want {
    StartProblemKind kind;
    std::string text;
    int16_t errorNumber;
    int16_t location;
  };
  struct Case {
    const char* what;
    std::function<void()> arrange;
    // Passed to PlanCall as an argument; sim.consoleShown is not set here.
    bool consoleShown;
    std::vector<Want> problems;
  };
  const std::string badCharset =
      "HATCHWORK_CHARSET=ebcdic is not a character set the door speaks: set cp437 (the default, bytes as "
      "they are), utf8 (for a board that passes the door's bytes to a UTF-8 terminal unchanged) or auto "
      "(UTF-8 when the caller's terminal decodes it)";
  const std::string localRefusal =
      "DOOR.SYS line 1 is LOCAL (a local logon) and no console shows the local screen: set "
      "HATCHWORK_LINE=fd:0 for a caller on the door's standard input and output (HATCHWORK_LINE names the "
      "caller's line), or have the board pass a remote call";
  const std::vector<Case> cases = {
      {"old DOS",
       [this] { sim.dosMajor = 2; },
       true,
       {{StartProblemKind::kDosTooOld, "this program requires the use of DOS 3.x and above", 0, 9907}}},
      {"no configuration path",
       [this] { sim.commandTail = "   "; },
       true,
       {{StartProblemKind::kNoConfigurationPath,
         "no configuration file has been specified: the board must start tollbooth CONFIG, CONFIG the "
         "door's configuration file",
         0, 9907}}},
      {"missing configuration file",
       [this] { sim.commandTail = "nothere.cfg"; },
       true,
       {{StartProblemKind::kConfigurationUnopened,
         "start-up failed: File not found (error 53) in line 10, reading the configuration file NOTHERE.CFG",
         53, 10}}},
      {"three configuration lines",
       [] {
         WriteFile("door.cfg", Lines({"C:\\DOOR.SYS", "Board", "three"}));
       },
       true,
       {{StartProblemKind::kConfigurationUnread,
         "start-up failed: Input Past End (error 62) in line 10, reading the configuration file DOOR.CFG", 62,
         10}}},
      {"tab after the board name",
       [this] { Configure("DOOR.SYS", "Test\tBoard"); },
       true,
       {{StartProblemKind::kSettingRefused,
         "door.cfg line 2 (board name): a tab at column 7 of the line; remove it", 0, 10}}},
      {"unknown drop file",
       [this] { Configure("C:\\BBS\\NOTADROP.TXT"); },
       true,
       {{StartProblemKind::kUnknownDropFile,
         "configuration error: line 1 names \"C:\\BBS\\NOTADROP.TXT\"; it must be the path to one of the "
         "following: USER.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT, DORINFOx.DEF, SFDOORS.DAT, "
         "CHAIN.TXT or DOOR32.SYS.",
         0, 19}}},
      {"short drop file",
       [this] {
         WriteFile("DOOR.SYS", "COM1:\r\n");
         Configure("DOOR.SYS");
       },
       true,
       {{StartProblemKind::kShortDropFile, "Error reading DOOR.SYS: the file is empty or too short", 0, 30}}},
      {"missing drop file",
       [this] { Configure("C:\\BBS\\DOOR.SYS"); },
       true,
       {{StartProblemKind::kReaderFailed, "C:\\BBS\\DOOR.SYS cannot be read: Path not found (error 76)", 76,
         30}}},
      {"local logon nobody sees, and a bad character set",
       [this] {
         WriteFile("DOOR.SYS", DoorSys("LOCAL", 45));
         Configure("DOOR.SYS");
         sim.environment["HATCHWORK_CHARSET"] = "ebcdic";
       },
       false,
       {{StartProblemKind::kLocalLogonUnseen, localRefusal, 0, 13},
        {StartProblemKind::kTerminalSettings, badCharset, 0, 13}}},
      {"local logon at a console",
       [this] {
         WriteFile("DOOR.SYS", DoorSys("LOCAL", 45));
         Configure("DOOR.SYS");
       },
       true,
       {}},
      {"remote call",
       [this] {
         WriteFile("DOOR.SYS", DoorSys("COM2:", 45));
         Configure("DOOR.SYS");
       },
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetAll();
    CloseConfigFile(CurrentSession());
    // Removed so that a case finds just the files it writes itself; a leftover door.cfg or
    // DOOR.SYS could hide a problem.
    for (const char* name : {"DOOR.SYS", "door.cfg"})
      if (platform::FileExists(name)) platform::DeleteFile(name);
    sim.screen = platform::ScreenModel();
    sim.standardError.clear();
    sim.commandTail = "door.cfg /%IRQ%";
    // Drops HATCHWORK_CHARSET as set by an earlier case, which would otherwise add a problem to
    // the cases after it. IRQ is put back for the command line's /%IRQ%.
    sim.environment.clear();
    sim.environment["IRQ"] = "5";
    sim.dosMajor = 6;
    Door().productName = "Tollbooth";
    c.arrange();
    // Taken after arrange() and before the plan is made, so a later difference can only come from
    // PlanCall.
    const std::string blank = ScreenText();

    const CallPlan plan = PlanCall(CurrentSession(), sim.commandTail, c.consoleShown);

    // Has to stop the test on a mismatch, because the loop below uses the same index in both
    // lists.
    ASSERT_EQ(plan.problems.size(), c.problems.size());
    for (size_t i = 0; i < c.problems.size(); ++i) {
      const StartProblem& got = plan.problems[i];
      const Want& want = c.problems[i];
      EXPECT_EQ(got.kind, want.kind) << i;
      EXPECT_EQ(got.text, want.text) << i;
      EXPECT_EQ(got.errorNumber, want.errorNumber) << i;
      EXPECT_EQ(got.location, want.location) << i;
    }
    if (c.problems.empty()) {
      // Holds because of how the two problem-free cases are paired: the local call has a console
      // and the remote one has none. A new problem-free case that breaks this pairing, such as a
      // remote call with a console, needs its own expected value.
      EXPECT_EQ(plan.local, c.consoleShown);
      if (!plan.local) {
        EXPECT_EQ(plan.line.port, 2);
        EXPECT_EQ(plan.line.irq, 5);
      }
      EXPECT_TRUE(ConfigFileOpen(CurrentSession())) << "lines 5 to 8 are the door's";
    }
    EXPECT_TRUE(sim.standardError.empty());
    EXPECT_TRUE(sim.opens.empty());
    EXPECT_TRUE(sim.sent.empty());
    EXPECT_FALSE(platform::FileExists("tolbo.log"));
    EXPECT_FALSE(platform::FileExists("HATCHW.ERR"));
    EXPECT_EQ(ScreenText(), blank);
    // Arming these belongs to a real start: after a plan, not even a local call has its hot keys
    // or time watch running.
    for (const EventKind kind : {EventKind::kHotKeys, EventKind::kTimeWatch, EventKind::kCarrier})
      EXPECT_FALSE(EventArmed(CurrentSession(), kind));
  }
}

// Begin acts on the plan's first problem as the start-up always has: the
// same refusal, status and error report whichever way the plan was made.
TEST_F(StartDoorTest, BeginEndsOnThePlansFirstProblem) {
  WriteFile("DOOR.SYS", DoorSys("LOCAL", 45));
  Configure("DOOR.SYS");
  sim.environment["HATCHWORK_CHARSET"] = "ebcdic";
  sim.consoleShown = false;
  // Made with no console, like sim.consoleShown above, so that the plan and the start see the same
  // conditions. It holds the unseen local logon first and the bad character set second.
  const CallPlan plan = PlanCall(CurrentSession(), sim.commandTail, false);
  ASSERT_EQ(plan.problems.size(), 2u);
  EXPECT_EQ(EndStatus([&] { Begin(CurrentSession(), plan); }), exit_status::kStartupFailure);
  // One line for two problems: the second is not said.
  ASSERT_EQ(sim.standardError.size(), 1u);
  // The text in the plan has no product name; the prefix is added when the refusal is said.
  EXPECT_EQ(sim.standardError[0], "tollbooth: " + plan.problems[0].text);
  EXPECT_TRUE(sim.opens.empty());
  EXPECT_FALSE(platform::FileExists("HATCHW.ERR"));
}

}  // namespace hatchwork::testing
