// Whole calls of the built door: the caller on a pty driven by the test,
// ZMODEM with a real rz, hang-ups, the board's SIGTERM, F8 from the sysop's
// console in tmux, a headless call.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "e2e/transfer_call.h"
#include "support/temp_dir.h"

namespace hatchwork::e2e {
namespace {

using hatchwork::testing::TempDir;


class DoorCall : public ::testing::Test {
 protected:
  void SetUp() override {
    node = std::make_unique<Node>(dir.path());
    if (DoorNotLandedYet(*node)) GTEST_SKIP() << "the door's dialogue has not landed in this build";
    node = std::make_unique<Node>(dir.path());  // fresh files for the call itself
  }
  // Splash and main menu, as a caller with an ANSI terminal.
  void ToMainMenu(Caller& caller) {
    ASSERT_TRUE(caller.AnswerProbe()) << caller.seen;
    ASSERT_TRUE(caller.Expect("Your SysOp requires Registration!")) << caller.seen;
    ASSERT_TRUE(caller.Expect("to Continue")) << caller.seen;
    caller.Send("\r");
    ASSERT_TRUE(caller.Expect("Please enter your selection now: ")) << caller.seen;
  }
  // From the main menu to the start of the ZMODEM transfer.
  void ChooseZmodem(Caller& caller) {
    caller.Send("A");
    ASSERT_TRUE(caller.Expect("to Continue")) << caller.seen;
    caller.Send("\r");
    ASSERT_TRUE(caller.Expect("Please enter the letter of your choice now: >> ")) << caller.seen;
    caller.Send("z");
    ASSERT_TRUE(caller.Expect("to BEGIN the transfer")) << caller.seen;
    caller.Send("B");
    ASSERT_TRUE(caller.Expect("Catch it!")) << caller.seen;
    // sz's ZRQINIT: the driver runs on the caller's line.
    ASSERT_TRUE(caller.Expect("**\x18" "B00")) << caller.seen;
  }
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
  // rz read the line until it ended, so the success screen may have gone
  // to it, and an Enter typed before the door took the line back is part
  // of the transfer's tail: press Enter until the pause gives way.
  int status = -1;
  for (int i = 0; i < 30 && status == -1; ++i) {
    caller.Send("\r");
    status = door.Wait(1);
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(RecordLine(dir.path(), 12), "20");
  EXPECT_EQ(RecordLine(dir.path(), 17), " 1");
  EXPECT_EQ(RecordLine(dir.path(), 18), " " + std::to_string(node->form.size() / 1024));
  EXPECT_NE(ReadText(dir.path() + "/TOLBO.Dat").find("JOHN DOE"), std::string::npos);
  EXPECT_FALSE(Exists(dir.path() + "/dszlog.log"));
  EXPECT_FALSE(Exists(dir.path() + "/HATCHW.ERR"));
}

INSTANTIATE_TEST_SUITE_P(LineKinds, WholeCall,
                         ::testing::Values(LineKind::kDevicePath, LineKind::kStdio),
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
  std::string command = "cd " + ShellQuote(dir.path()) + " && PATH=" +
                        ShellQuote(DszDirectory() + ":/usr/bin:/bin") + " HATCHWORK_COM1=" +
                        ShellQuote(caller.slavePath) + " " + ShellQuote(DoorProgram()) +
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

}  // namespace
}  // namespace hatchwork::e2e
