// Real calls of the out-of-tree Oneliners door (ONELINERS_PROGRAM): the
// caller on a pty, the line as a board hands it over (a device named for
// COM1, or the door's standard input and output).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/temp_dir.h"

namespace hatchwork::e2e {
namespace {

using hatchwork::testing::TempDir;
using hatchwork::testing::WriteFile;

// Ends every line with CR LF, the last included; an empty string still gives a blank line, so the
// lines after it in a drop file keep their places.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Runs each test once per LineKind. Env and LineFd must agree on it: for kStdio the port is fd:0
// and LineFd gives 0, for kDevicePath the port is the pty's slave path and LineFd gives -1. Each
// test gets a new fixture, and so an untouched wall.
class OnelinersCall : public ::testing::TestWithParam<LineKind> {
 protected:
  // The environment a board gives the door: the caller's line as port 1,
  // no sysop's console.
  std::map<std::string, std::string> Env(const Caller& caller) const {
    std::map<std::string, std::string> env = {
        {"PATH", "/usr/bin:/bin"},
        {"HATCHWORK_CONSOLE", "none"},
        {"HATCHWORK_COM1", GetParam() == LineKind::kStdio ? "fd:0" : caller.slavePath}};
    // Copied only when set, as a std::string can't be assigned from the null pointer getenv gives
    // otherwise.
    if (const char* home = std::getenv("HOME")) env["HOME"] = home;
    return env;
  }
  int LineFd() const { return GetParam() == LineKind::kStdio ? 0 : -1; }

  void SetUp() override {
    const char* program = std::getenv("ONELINERS_PROGRAM");
    // The skip returns from SetUp and googletest then leaves out the test body, so door_ is never
    // used empty.
    if (program == nullptr) GTEST_SKIP() << "run by the out-of-tree build test, with the door it built";
    door_ = program;
    // The last two names are the files the tests read back, the wall and its bulletin.
    WriteFile(dir / "oneliners.cfg", Lines({"DOOR.SYS", "The Test Board", "x", "y", "wall.txt", "wall.bul"}));
    WriteFile(dir / "DOOR.SYS", Lines({"COM1:",
                                       "38400",
                                       "8",
                                       "1",
                                       "38400",
                                       "Y",
                                       "N",
                                       "N",
                                       "N",
                                       "JOHN DOE",
                                       "ANYTOWN, USA",
                                       "555-1212",
                                       "555-1213",
                                       "SECRET",
                                       "10",
                                       "5",
                                       "01/31/93",
                                       "3600",
                                       "60",
                                       "GR",
                                       "23",
                                       "N",
                                       "1,2",
                                       "1",
                                       "12/31/99",
                                       "42",
                                       "Z",
                                       "0",
                                       "0",
                                       "0",
                                       "1000",
                                       "01/01/70",
                                       "C:\\BBS",
                                       "C:\\BBS\\GEN",
                                       "THE SYSOP",
                                       "JD",
                                       "00:00",
                                       "Y",
                                       "Y",
                                       "Y",
                                       "7",
                                       "0",
                                       "01/01/93",
                                       "10:00",
                                       "09:00",
                                       "99",
                                       "0",
                                       "0",
                                       "0",
                                       "",
                                       "1",
                                       "0"}));
    // One line more than the 15 the door shows, so that a test can see the oldest left out.
    for (int i = 1; i <= 16; ++i)
      wall_ += "CALLER " + std::to_string(i) + ": note " + std::to_string(i) + "\r\n";
    WriteFile(dir / "wall.txt", wall_);
  }
  TempDir dir;
  std::string door_;
  std::string wall_;
};

TEST_P(OnelinersCall, CallerReadsAndAddsALine) {
  // Declared before the door because Env needs its slavePath; it is therefore also destroyed after
  // the door.
  Caller caller;
  Door door(caller, {door_, "oneliners.cfg"}, dir.path(), Env(caller), LineFd());
  ASSERT_TRUE(caller.AnswerProbe()) << caller.seen;
  ASSERT_TRUE(caller.Expect("The Test Board")) << caller.seen;
  ASSERT_TRUE(caller.Expect("note 2\r\n")) << caller.seen;  // the last 15 of 16
  ASSERT_TRUE(caller.Expect("note 16")) << caller.seen;
  // The line ending matters, since a bare note 1 would also match note 10 to note 16. The check
  // waits until note 16 has come, when the older lines would already have been seen.
  EXPECT_EQ(caller.seen.find("note 1\r\n"), std::string::npos);
  ASSERT_TRUE(caller.Expect("(Y/N)? ")) << caller.seen;
  caller.Send("y");
  ASSERT_TRUE(caller.Expect("> ")) << caller.seen;
  caller.Send("over a real line\r");
  ASSERT_TRUE(caller.Expect("Your line is on the wall.")) << caller.seen;
  ASSERT_TRUE(caller.Expect("to Continue")) << caller.seen;
  caller.Send("\r");
  ASSERT_TRUE(caller.Expect("Thank you for using")) << caller.seen;
  // The door must have ended before its files are opened, so that they are read in their final
  // state.
  EXPECT_EQ(door.Wait(), 0);
  // All 16 old lines must stay as they were, even the one the door did not show.
  EXPECT_EQ(ReadText(dir / "wall.txt"), wall_ + "JOHN DOE: over a real line\r\n");
  const std::string bulletin = ReadText(dir / "wall.bul");
  // The wall now has 17 lines and the bulletin takes the last 15, so notes 1 and 2 are out and
  // note 3 is the first.
  EXPECT_EQ(bulletin.find("note 2\r\n"), std::string::npos);
  EXPECT_NE(bulletin.find("CALLER 3: note 3\r\n"), std::string::npos);
  EXPECT_NE(bulletin.find("JOHN DOE: over a real line\r\n"), std::string::npos);
  // The drop file went back, rewritten by the framework's DOOR.SYS writer.
  EXPECT_NE(ReadText(dir / "DOOR.SYS").find("JOHN DOE\r\n"), std::string::npos);
}

// The caller hangs up while typing: the door is gone at once and the wall
// has nothing half-written.
TEST_P(OnelinersCall, HangUpWhileTypingWritesNothing) {
  Caller caller;
  Door door(caller, {door_, "oneliners.cfg"}, dir.path(), Env(caller), LineFd());
  ASSERT_TRUE(caller.AnswerProbe()) << caller.seen;
  ASSERT_TRUE(caller.Expect("(Y/N)? ")) << caller.seen;
  caller.Send("y");
  ASSERT_TRUE(caller.Expect("> ")) << caller.seen;
  // No carriage return follows, so the line is never entered.
  caller.Send("half a li");
  ASSERT_TRUE(caller.Expect("i")) << caller.seen;  // the last echo: the door has it all
  caller.HangUp();
  EXPECT_EQ(door.Wait(10), 0);
  EXPECT_EQ(ReadText(dir / "wall.txt"), wall_);
  // SetUp makes no wall.bul, so its absence shows that the door wrote no bulletin.
  EXPECT_FALSE(Exists(dir / "wall.bul"));
}

// Lines is the suite's prefix here, not the function above. A test is listed as, for example,
// Lines/OnelinersCall.HangUpWhileTypingWritesNothing/Device; without the naming function the
// ending would be a bare index, 0 or 1.
INSTANTIATE_TEST_SUITE_P(Lines, OnelinersCall, ::testing::Values(LineKind::kDevicePath, LineKind::kStdio),
                         [](const auto& info) {
                           return info.param == LineKind::kStdio ? "Stdio" : "Device";
                         });

}  // namespace
}  // namespace hatchwork::e2e
