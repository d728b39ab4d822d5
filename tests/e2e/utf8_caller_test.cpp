// Whole calls of the built door for a caller whose terminal decodes UTF-8
// (HATCHWORK_CHARSET=utf8) on a pty and on a socket: the screens, read
// back through the CP437 table, are a CP437 caller's, and a 1 MB random
// form reaches a real lrzsz receiver byte for byte with each protocol.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>

#include "e2e/transfer_call.h"
#include "platform/charset.h"
#include "support/temp_dir.h"

namespace hatchwork::e2e {
namespace {

using hatchwork::testing::TempDir;

const std::map<std::string, std::string> kUtf8 = {{"HATCHWORK_CHARSET", "utf8"}};

// What the caller got up to the main menu's question; "C" then ends the call.
std::string ToMainMenu(Wire wire, const std::map<std::string, std::string>& env) {
  TempDir dir;
  Node node(dir.path());
  Call call(node, wire, env);
  PlayToMainMenu(call);
  if (::testing::Test::HasFatalFailure()) return {};
  std::string seen = call.seen.substr(0, call.matched);
  call.Send("C");
  EXPECT_EQ(call.Wait(20), 0);
  return seen;
}

class Utf8Screens : public ::testing::TestWithParam<Wire> {};

TEST_P(Utf8Screens, ReadThroughTheCp437TableAsTheyDoToday) {
  const std::string today = ToMainMenu(GetParam(), {});
  ASSERT_NE(today.find("\xDA\xC4\xC4"), std::string::npos) << "the splash's frame in CP437";
  const std::string utf8 = ToMainMenu(GetParam(), kUtf8);
  EXPECT_EQ(utf8.find('\xDA'), std::string::npos);
  EXPECT_NE(utf8.find("\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x80"), std::string::npos);
  std::string shown;
  platform::Utf8ToCp437().Decode(utf8, shown);
  EXPECT_EQ(shown, today);
}

INSTANTIATE_TEST_SUITE_P(Lines, Utf8Screens, ::testing::Values(Wire::kPtyFd0, Wire::kPtyPath, Wire::kSocket),
                         [](const auto& info) { return WireName(info.param); });

struct Utf8Transfer {
  char letter;
  Wire wire;
};
void PrintTo(const Utf8Transfer& c, std::ostream* os) { *os << c.letter << " on " << WireName(c.wire); }

class Utf8Transfers : public ::testing::TestWithParam<Utf8Transfer> {};

// The driver has the line as it is: every byte of 128 and up goes as one.
TEST_P(Utf8Transfers, ARandomMegabyteArrivesByteForByte) {
  const Utf8Transfer& c = GetParam();
  TempDir dir;
  const Receiver receiver = c.letter == 'Z' ? Rz() : c.letter == 'Y' ? Rb() : Rx("form.txt");
  PlayWholeCall(dir.path(), c.wire, c.letter, receiver, BinaryForm(1 << 20, 11), "form.txt", kUtf8);
}

INSTANTIATE_TEST_SUITE_P(Protocols, Utf8Transfers,
                         ::testing::Values(Utf8Transfer{'Z', Wire::kPtyFd0}, Utf8Transfer{'Z', Wire::kSocket},
                                           Utf8Transfer{'Y', Wire::kPtyPath},
                                           Utf8Transfer{'X', Wire::kPtyFd0}),
                         [](const auto& info) {
                           return std::string(1, info.param.letter) + WireName(info.param.wire);
                         });

// auto against a real terminal emulator: the door in a tmux pane, the
// pane's pty its line (as under an ssh board), tmux answering the position
// requests. The pane shows the splash's frame only when the door chose
// UTF-8; without the setting it gets today's CP437 bytes, which it cannot.
TEST(Utf8Auto, ATmuxPaneIsFoundToDecodeUtf8) {
  if (!Tmux().Available()) GTEST_SKIP() << "tmux is not installed";
  setenv("LC_ALL", "C.UTF-8", 1);  // the pane decodes UTF-8 and capture shows it
  const std::string frame = "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x80";
  for (const char* setting : {"auto", ""}) {
    SCOPED_TRACE(setting);
    TempDir dir;
    Node node(dir.path());
    Tmux tmux;
    const std::string charset = *setting ? std::string(" HATCHWORK_CHARSET=") + setting : std::string();
    ASSERT_TRUE(tmux.Start("cd " + dir.path() + " && env -u PCBDAT -u PCBDRIVE -u PCBDIR PATH=" +
                           DszDirectory() + ":$PATH HATCHWORK_LINE=fd:0 HATCHWORK_CONSOLE=none" + charset +
                           " " + DoorProgram() + " tollbooth.cfg; echo door ended $?; sleep 20"));
    ASSERT_TRUE(tmux.WaitFor("Your SysOp requires Registration!")) << tmux.Capture();
    const std::string screen = tmux.Capture();
    EXPECT_EQ(screen.find(frame) != std::string::npos, *setting != '\0') << screen;
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor("Please enter your selection now")) << tmux.Capture();
    tmux.SendKeys("C");
    EXPECT_TRUE(tmux.WaitFor("door ended 0")) << tmux.Capture();
  }
}

}  // namespace
}  // namespace hatchwork::e2e
