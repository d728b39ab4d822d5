// Real calls of the out-of-tree Last Callers door (LASTCALLERS_PROGRAM,
// its screen in LASTCALLERS_SCREEN): the caller on a pty named for COM1,
// typing the keys a terminal sends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/door_sys.h"
#include "support/temp_dir.h"

namespace hatchwork::e2e {
namespace {

using hatchwork::testing::TempDir;
using hatchwork::testing::WriteFile;

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

class LastCallersCall : public ::testing::Test {
 protected:
  std::map<std::string, std::string> Env(const Caller& caller) const {
    std::map<std::string, std::string> env = {
        {"PATH", "/usr/bin:/bin"}, {"HATCHWORK_CONSOLE", "none"}, {"HATCHWORK_COM1", caller.slavePath}};
    if (const char* home = std::getenv("HOME")) env["HOME"] = home;
    return env;
  }

  void SetUp() override {
    const char* program = std::getenv("LASTCALLERS_PROGRAM");
    const char* screen = std::getenv("LASTCALLERS_SCREEN");
    if (program == nullptr || screen == nullptr)
      GTEST_SKIP() << "run by the out-of-tree build test, with the door it built";
    door_ = program;
    WriteFile(dir / "lastcall.cfg", Lines({"DOOR.SYS", "The Test Board", "x", "y"}));
    WriteFile(dir / "DOOR.SYS", Lines(hatchwork::testing::RemoteCallerDoorSys()));
    WriteFile(dir / "lastcall.ans", ReadText(screen));
    WriteFile(dir / "lastcall.txt", list_);
  }
  TempDir dir;
  std::string door_;
  const std::string list_ = "CALLER ONE             Shelbyville          2     hi\r\n";
};

TEST_F(LastCallersCall, CallerMovesTheBarListsAndLeaves) {
  Caller caller;
  Door door(caller, {door_, "lastcall.cfg"}, dir.path(), Env(caller), -1);
  ASSERT_TRUE(caller.AnswerProbe()) << caller.seen;
  ASSERT_TRUE(caller.Expect("L A S T   C A L L E R S")) << caller.seen;
  ASSERT_TRUE(caller.Expect("Quit")) << caller.seen;
  // Down and Up as a VT terminal sends them, the second in two pieces.
  caller.Send("\x1b[B");
  caller.Send("\x1b");
  caller.Send("[A");
  caller.Send("\r");
  ASSERT_TRUE(caller.Expect("CALLER ONE")) << caller.seen;
  caller.Send("q");
  ASSERT_TRUE(caller.Expect("Thank you for using")) << caller.seen;
  EXPECT_EQ(door.Wait(), 0);
  const std::string list = ReadText(dir / "lastcall.txt");
  ASSERT_EQ(list.rfind(list_, 0), 0u) << list;
  EXPECT_NE(list.find("JOHN DOE", list_.size()), std::string::npos) << list;
  EXPECT_NE(ReadText(dir / "lastcallers.log").find("JOHN DOE left, listed"), std::string::npos);
}

// A hang-up at the menu ends the door at once, with nothing added.
TEST_F(LastCallersCall, HangUpAtTheMenuAddsNothing) {
  Caller caller;
  Door door(caller, {door_, "lastcall.cfg"}, dir.path(), Env(caller), -1);
  ASSERT_TRUE(caller.AnswerProbe()) << caller.seen;
  ASSERT_TRUE(caller.Expect("Quit")) << caller.seen;
  caller.HangUp();
  EXPECT_EQ(door.Wait(10), 0);
  EXPECT_EQ(ReadText(dir / "lastcall.txt"), list_);
}

}  // namespace
}  // namespace hatchwork::e2e
