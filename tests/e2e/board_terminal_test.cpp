// Boards run a door on a pty that is also the door's controlling terminal.
// That terminal is the caller's line, so the door must not draw its sysop
// console there: the caller would get the console's screen switch, its
// status rows and its UTF-8 box characters inside the CP437 screens.
#include <string>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "support/temp_dir.h"

namespace hatchwork::e2e {
namespace {

using hatchwork::testing::TempDir;

class ControllingTerminal : public ::testing::TestWithParam<LineKind> {};

TEST_P(ControllingTerminal, CallerGetsNoConsoleOnTheLine) {
  TempDir dir;
  Node node(dir.path());
  if (DoorNotLandedYet(node)) GTEST_SKIP() << "the door's dialogue has not landed in this build";
  Caller caller;
  // No HATCHWORK_CONSOLE: the door decides alone; a terminal type that has
  // an alternate screen, so that a console would show.
  Door door(node, caller, GetParam(), {{"HATCHWORK_CONSOLE", ""}, {"TERM", "xterm-256color"}}, true);
  ASSERT_TRUE(caller.AnswerProbe()) << caller.seen;
  ASSERT_TRUE(caller.Expect("Your SysOp requires Registration!")) << caller.seen;
  ASSERT_TRUE(caller.Expect("to Continue")) << caller.seen;
  caller.Send("\r");
  ASSERT_TRUE(caller.Expect("Please enter your selection now: ")) << caller.seen;
  caller.Send("c");
  EXPECT_EQ(door.Wait(), 0);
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

INSTANTIATE_TEST_SUITE_P(LineKinds, ControllingTerminal,
                         ::testing::Values(LineKind::kDevicePath, LineKind::kStdio),
                         [](const auto& info) {
                           return info.param == LineKind::kStdio ? std::string("Fd0")
                                                                 : std::string("DevicePath");
                         });

}  // namespace
}  // namespace hatchwork::e2e
