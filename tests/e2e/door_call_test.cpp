// Whole calls of the built door: the caller on a pty driven by the test,
// ZMODEM with a real rz, hang-ups, the board's SIGTERM, F8 from the sysop's
// console in tmux, a headless call.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "e2e/transfer_call.h"
#include "support/temp_dir.h"

namespace hatchwork::e2e {
namespace {

using hatchwork::testing::TempDir;
using hatchwork::testing::WriteFile;

class DoorCall : public ::testing::Test {
 protected:
  void SetUp() override {
    node = std::make_unique<Node>(dir.path());
    if (DoorNotLandedYet(*node)) GTEST_SKIP() << "the door's dialogue has not landed in this build";
    node = std::make_unique<Node>(dir.path());  // fresh files for the call itself
  }
  void ToMainMenu(Caller& caller) { PlayToMainMenu(caller); }
  void ChooseZmodem(Caller& caller) { PlayToZmodem(caller); }
  TempDir dir;
  std::unique_ptr<Node> node;
};

class WholeCall : public DoorCall, public ::testing::WithParamInterface<LineKind> {};

TEST_P(WholeCall, ZmodemDownloadUpgradesTheCaller) {
  Caller caller;
  Door door(*node, caller, GetParam());
  ToMainMenu(caller);
  ChooseZmodem(caller);
  std::string inbox = dir.path() + "/inbox";
  mkdir(inbox.c_str(), 0755);
  EXPECT_EQ(caller.ReceiveWithRz(inbox), 0);
  EXPECT_EQ(ReadText(inbox + "/form.txt"), node->form);
  EXPECT_EQ(FinishAfterDownload(caller, door), 0);
  EXPECT_EQ(RecordLine(dir.path(), 12), "20");
  EXPECT_EQ(RecordLine(dir.path(), 17), " 1");
  EXPECT_EQ(RecordLine(dir.path(), 18), " " + std::to_string(node->form.size() / 1024));
  EXPECT_NE(ReadText(dir.path() + "/TOLBO.Dat").find("JOHN DOE"), std::string::npos);
  EXPECT_FALSE(Exists(dir.path() + "/dszlog.log"));
  EXPECT_FALSE(Exists(dir.path() + "/HATCHW.ERR"));
}

INSTANTIATE_TEST_SUITE_P(LineKinds, WholeCall, ::testing::Values(LineKind::kDevicePath, LineKind::kStdio),
                         [](const auto& info) {
                           return info.param == LineKind::kStdio ? std::string("Fd0")
                                                                 : std::string("DevicePath");
                         });

TEST_F(DoorCall, CancelledTransferOffersRetryAndLeavesTheLevel) {
  Caller caller;
  Door door(*node, caller, LineKind::kStdio);
  ToMainMenu(caller);
  ChooseZmodem(caller);
  caller.Send(std::string(10, '\x18') + std::string(10, '\b'));  // the caller cancels
  ASSERT_TRUE(caller.Expect("There appears to have been a problem with the transfer of"))
      << caller.seen.substr(caller.matched);
  ASSERT_TRUE(caller.Expect("Please enter the letter of your choice now: >> "));
  caller.Send("n");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(RecordLine(dir.path(), 12), "record line 12");
  EXPECT_FALSE(Exists(dir.path() + "/TOLBO.Dat"));
}

TEST_F(DoorCall, HangUpInTheMiddleOfAScreen) {
  std::string before = ReadText(dir.path() + "/DOOR.SYS");
  Caller caller;
  Door door(*node, caller, LineKind::kDevicePath);
  ToMainMenu(caller);
  caller.Send("B");  // the help screen is on its way
  caller.HangUp();
  EXPECT_EQ(door.Wait(), 0) << "carrier lost ends the door through the exit";
  std::string after = ReadText(dir.path() + "/DOOR.SYS");
  EXPECT_EQ(after.substr(0, 6), "COM1:\r") << after;
  EXPECT_FALSE(Exists(dir.path() + "/HATCHW.ERR"));
}

TEST_F(DoorCall, BoardsSigtermCountsAsLostCarrier) {
  Caller caller;
  Door door(*node, caller, LineKind::kStdio);
  ToMainMenu(caller);
  kill(door.pid, SIGTERM);
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_FALSE(Exists(dir.path() + "/HATCHW.ERR"));
}

TEST_F(DoorCall, HeadlessCallLeavesByTheMenu) {
  Caller caller;
  // No HATCHWORK_CONSOLE and no terminal at all: headless on its own.
  Door door(*node, caller, LineKind::kStdio, {{"HATCHWORK_CONSOLE", ""}});
  ToMainMenu(caller);
  caller.Send("c");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_TRUE(caller.Expect("\x1b[2J")) << "the exit screen clears";
  EXPECT_FALSE(Exists(dir.path() + "/HATCHW.ERR"));
}

TEST_F(DoorCall, F8FromTheSysopsConsole) {
  Tmux tmux;
  if (!tmux.Available()) GTEST_SKIP() << "tmux is not installed";
  Caller caller;
  std::string command = "cd " + ShellQuote(dir.path()) +
                        " && PATH=" + ShellQuote(DszDirectory() + ":/usr/bin:/bin") +
                        " HATCHWORK_COM1=" + ShellQuote(caller.slavePath) + " " + ShellQuote(DoorProgram()) +
                        " tollbooth.cfg; echo $? > status; sleep 60";
  ASSERT_TRUE(tmux.Start(command));
  ASSERT_TRUE(caller.AnswerProbe()) << caller.seen;
  ASSERT_TRUE(tmux.WaitFor("Your SysOp requires Registration!")) << tmux.Capture();
  tmux.SendKeys("F8");
  EXPECT_TRUE(caller.Expect("Thank you for using ")) << caller.seen.substr(caller.matched);
  EXPECT_TRUE(caller.Expect("Please wait while "));
  for (int i = 0; i < 200 && !Exists(dir.path() + "/status"); ++i) usleep(50000);
  EXPECT_EQ(ReadText(dir.path() + "/status"), "0\n");
  EXPECT_FALSE(Exists(dir.path() + "/HATCHW.ERR"));
}

// Boards run a door on a pty that is also the door's controlling terminal.
// That terminal is the caller's line, so the door must not draw its sysop
// console there: the caller would get the console's screen switch, its
// status rows and its UTF-8 box characters inside the CP437 screens.
void ExpectNoConsoleOnTheLine(Caller& caller) {
  while (caller.Expect("\x1b", 0.2)) {
  }
  const std::string& seen = caller.seen;
  EXPECT_EQ(seen.find("\x1b[?1049"), std::string::npos) << "alternate screen switch";
  EXPECT_EQ(seen.find("\x1b[?47"), std::string::npos) << "alternate screen switch";
  EXPECT_EQ(seen.find("Times On="), std::string::npos) << "status rows";
  EXPECT_EQ(seen.find("Sec(0)="), std::string::npos) << "status rows";
  // The splash's box is CP437 (0xDA 0xC4 ...); the console's would be
  // UTF-8 (0xE2 0x94 ...).
  EXPECT_NE(seen.find("\xDA\xC4\xC4"), std::string::npos);
  EXPECT_EQ(seen.find("\xE2\x94"), std::string::npos) << "UTF-8 box characters";
}

class ControllingTerminal : public DoorCall, public ::testing::WithParamInterface<LineKind> {};

TEST_P(ControllingTerminal, CallerGetsNoConsoleOnTheLine) {
  Caller caller;
  // No HATCHWORK_CONSOLE: the door decides alone; a terminal type that has
  // an alternate screen, so that a console would show.
  Door door(*node, caller, GetParam(), {{"HATCHWORK_CONSOLE", ""}, {"TERM", "xterm-256color"}}, -1, true);
  ToMainMenu(caller);
  caller.Send("c");
  EXPECT_EQ(door.Wait(), 0);
  ExpectNoConsoleOnTheLine(caller);
}

// A local logon in the sysop's own terminal, which is also the door's
// standard input and output: that terminal is the console.
TEST_F(DoorCall, LocalLogonInTheSysopsTerminalHasTheConsole) {
  Tmux tmux;
  if (!tmux.Available()) GTEST_SKIP() << "tmux is not installed";
  std::string doorSys = ReadText(dir.path() + "/DOOR.SYS");
  doorSys.replace(0, 5, "COM0:");  // the sysop at the keyboard
  WriteFile(dir.path() + "/DOOR.SYS", doorSys);
  std::string command = "cd " + ShellQuote(dir.path()) +
                        " && PATH=" + ShellQuote(DszDirectory() + ":/usr/bin:/bin") + " " +
                        ShellQuote(DoorProgram()) + " tollbooth.cfg; echo $? > status; sleep 60";
  ASSERT_TRUE(tmux.Start(command));
  ASSERT_TRUE(tmux.WaitFor("Your SysOp requires Registration!")) << tmux.Capture();
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Please enter your selection now:")) << tmux.Capture();
  tmux.SendKeys("c");
  for (int i = 0; i < 200 && !Exists(dir.path() + "/status"); ++i) usleep(50000);
  EXPECT_EQ(ReadText(dir.path() + "/status"), "0\n") << tmux.Capture();
}

// The same with DOOR32.SYS naming no handle and no HATCHWORK_COM1: the line
// is standard input and output, known only once the drop file is read.
TEST_F(DoorCall, Door32OnTheControllingTerminalGetsNoConsole) {
  WriteFile(dir.path() + "/DOOR32.SYS",
            "2\r\n-1\r\n38400\r\nBoard\r\n3\r\nJOHN DOE\r\nJD\r\n10\r\n60\r\n1\r\n1\r\n");
  std::string cfg = ReadText(dir.path() + "/tollbooth.cfg");
  WriteFile(dir.path() + "/tollbooth.cfg", cfg.replace(0, 8, "DOOR32.SYS"));
  Caller caller;
  Door door(*node, caller, LineKind::kStdio,
            {{"HATCHWORK_CONSOLE", ""}, {"HATCHWORK_COM1", ""}, {"TERM", "xterm-256color"}}, -1, true);
  ToMainMenu(caller);
  caller.Send("c");
  EXPECT_EQ(door.Wait(), 0);
  ExpectNoConsoleOnTheLine(caller);
}

INSTANTIATE_TEST_SUITE_P(LineKinds, ControllingTerminal,
                         ::testing::Values(LineKind::kDevicePath, LineKind::kStdio), [](const auto& info) {
                           return info.param == LineKind::kStdio ? std::string("Fd0")
                                                                 : std::string("DevicePath");
                         });

// The sysop's after-upgrade command as a real program: a stand-in that notes
// its arguments and environment, then hangs. The caller's name carries shell
// characters; the door must not wait for the hanging command for long.
TEST_F(DoorCall, SlowAfterUpgradeCommandCannotHoldTheExit) {
  const std::string name = "JOHN $(touch PWNED) `touch PWNED2`; DOE";
  std::string doorSys = ReadText(dir.path() + "/DOOR.SYS");
  doorSys.replace(doorSys.find("JOHN DOE"), 8, name);
  WriteFile(dir.path() + "/DOOR.SYS", doorSys);
  const std::string standIn = dir.path() + "/stand-in";
  WriteFile(standIn,
            "#!/bin/sh\n"
            "printf '%s\\n' \"$@\" > args.txt\n"
            "env | grep '^TOLLBOOTH_' | sort > env.txt\n"
            "echo told the board\n"
            "sleep 100\n");
  chmod(standIn.c_str(), 0755);
  Caller caller;
  Door door(
      *node, caller, LineKind::kStdio,
      {{"TOLLBOOTH_AFTER_UPGRADE", standIn + " --level $NEW ;"}, {"TOLLBOOTH_AFTER_UPGRADE_SECONDS", "1"}});
  ToMainMenu(caller);
  ChooseZmodem(caller);
  std::string inbox = dir.path() + "/inbox";
  mkdir(inbox.c_str(), 0755);
  EXPECT_EQ(caller.ReceiveWithRz(inbox), 0);
  EXPECT_EQ(FinishAfterDownload(caller, door), 0);
  EXPECT_EQ(RecordLine(dir.path(), 12), "20");
  EXPECT_NE(ReadText(dir.path() + "/TOLBO.Dat").find("JOHN $(touch"), std::string::npos);
  EXPECT_EQ(ReadText(dir.path() + "/args.txt"), "--level\n$NEW\n;\n");
  EXPECT_EQ(ReadText(dir.path() + "/env.txt"), "TOLLBOOTH_AFTER_UPGRADE=" + standIn +
                                                   " --level $NEW ;\n"
                                                   "TOLLBOOTH_AFTER_UPGRADE_SECONDS=1\n"
                                                   "TOLLBOOTH_ALIAS=JD\n"
                                                   "TOLLBOOTH_DROP_FILE=DOOR.SYS\n"
                                                   "TOLLBOOTH_NEW_LEVEL=20\n"
                                                   "TOLLBOOTH_NODE=1\n"
                                                   "TOLLBOOTH_OLD_LEVEL=10\n"
                                                   "TOLLBOOTH_USER_NAME=" +
                                                   name +
                                                   "\n"
                                                   "TOLLBOOTH_USER_RECORD=42\n");
  std::string log = ReadText(dir.path() + "/tolbo.log");
  EXPECT_NE(
      log.find(" after upgrade of " + name + ": " + standIn + " stopped after 1 seconds: told the board\r\n"),
      std::string::npos)
      << log;
  EXPECT_FALSE(Exists(dir.path() + "/PWNED"));
  EXPECT_FALSE(Exists(dir.path() + "/PWNED2"));
  EXPECT_FALSE(Exists(dir.path() + "/HATCHW.ERR"));
}

}  // namespace
}  // namespace hatchwork::e2e
