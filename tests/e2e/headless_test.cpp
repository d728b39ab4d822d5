// A headless call maps no console library: a board's caller without a
// sysop at the keyboard pays nothing for the console.
#include <string>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "support/temp_dir.h"

namespace hatchwork::e2e {
namespace {

using hatchwork::testing::TempDir;

TEST(HeadlessDoor, MapsNoCursesLibrary) {
  struct Case {
    const char* name;
    std::string console;  // HATCHWORK_CONSOLE
  };
  // The empty value removes HATCHWORK_CONSOLE, so in the second case the door itself has to find
  // that it was given no terminal.
  const Case cases[] = {
      {"console turned off", "none"},
      {"no terminal to have one on", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Node node(dir.path());
    if (DoorNotLandedYet(node)) GTEST_SKIP() << "the door's dialogue has not landed in this build";
    // The landing check above used this directory, so the call gets a node set up again.
    Node call(dir.path());
    Caller caller;
    Door door(call, caller, LineKind::kStdio, {{"HATCHWORK_CONSOLE", c.console}});
    ASSERT_TRUE(caller.AnswerProbe()) << caller.seen;
    ASSERT_TRUE(caller.Expect("to Continue")) << caller.seen;
    caller.Send("\r");
    ASSERT_TRUE(caller.Expect("Please enter your selection now: ")) << caller.seen;
    // Read while the door waits at the menu, because the maps entry goes when the process ends.
    std::string maps = ReadText("/proc/" + std::to_string(door.pid) + "/maps");
    // Guards the two checks below: an empty or unreadable maps text would hold neither library
    // name and pass them.
    ASSERT_NE(maps.find("libc.so"), std::string::npos) << "the door's own mappings";
    EXPECT_EQ(maps.find("ncurses"), std::string::npos) << maps;
    EXPECT_EQ(maps.find("libtinfo"), std::string::npos) << maps;
    caller.Send("c");
    EXPECT_EQ(door.Wait(), 0);
  }
}

}  // namespace
}  // namespace hatchwork::e2e
