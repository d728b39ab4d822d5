// A door's whole run: the start-up, the dialogue inside the door's trap,
// and the way each ending reaches the board.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <hatchwork/testing.h>

#include "caller/door_context.h"
#include "framework/config.h"
#include "framework/exit.h"
#include "framework/run.h"
#include "framework/session.h"
#include "platform/dos_error.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"

namespace hatchwork {
namespace {

// Line 15 of DOOR.SYS, the security level.
std::string LevelLine(const std::string& doorSys) {
  const std::vector<std::string> lines = testing::SplitLines(doorSys);
  return lines.size() >= 15 ? lines[14] : "<none>";
}

// The dialogues that change the level each set a number of their own, so DOOR.SYS shows whether
// the change was written back: 77 and 78 arrive after a normal ending, while 79 is lost to the
// error and 20 stays. An exhausted memory is reported like any other error, under number 7.
TEST(RunDoor, EachEndingOfTheDialogueReachesTheBoard) {
  struct Case {
    const char* name;
    std::function<void(Session&)> dialogue;
    int status;
    const char* logged;   // in HATCHW.ERR; "" for none
    const char* level;    // line 15 of DOOR.SYS afterwards
    const char* refused;  // in tolbo.log; "" for none
  } cases[] = {
      {"returns", [](Session& s) { s.door.securityLevel = 77; }, 0, "", "77", ""},
      {"exits itself",
       [](Session& s) {
         s.door.securityLevel = 78;
         ExitDoor(s, "Y");
       },
       0, "", "78", ""},
      {"file error",
       [](Session& s) {
         s.door.securityLevel = 79;
         RaiseError(53);
       },
       1, "ERROR #  53  in Line 0  ON", "20", ""},
      {"out of memory", [](Session&) { throw std::bad_alloc(); }, 1, "ERROR #  7  in Line 0  ON", "20", ""},
      // The door's own configuration line, read in the dialogue, refused.
      {"door's setting refused", [](Session& s) { ReadConfigLine(s, "record file"); }, 2, "", "20",
       " door: door.cfg line 5 (record file): a tab at the end of the line; remove it\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SimulatedCall call("door.cfg");
    call.File("door.cfg", "DOOR.SYS\r\nThe Test Board\r\nx\r\ny\r\nrecord.txt\t\r\n");
    call.File("DOOR.SYS", testing::Fixture("dropfiles/doorsys/DOOR.SYS"));
    // The later checks take 20 to mean that nothing was written back, which holds only if the file
    // starts with 20.
    ASSERT_EQ(LevelLine(call.FileText("DOOR.SYS")), "20");
    EXPECT_EQ(call.Run([&](const platform::Platform& platform) { return RunDoor(platform, c.dialogue); }),
              c.status);
    EXPECT_EQ(LevelLine(call.FileText("DOOR.SYS")), c.level);
    const std::string log = call.FileText("HATCHW.ERR");
    if (*c.logged == '\0') {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
    const std::string refusals = call.FileText("tolbo.log");
    if (*c.refused == '\0') {
      EXPECT_EQ(refusals, "");
    } else {
      EXPECT_TRUE(refusals.ends_with(c.refused)) << refusals;
      // The comparison above looks only at the end of the text, so the count of line ends shows
      // that the refusal is the single line logged.
      EXPECT_EQ(std::count(refusals.begin(), refusals.end(), '\n'), 1);
    }
  }
}

// The step before the start names the door on the call's own session: the
// refusal of its setting and the closing lines carry the name.
TEST(RunDoor, TheStepBeforeTheStartNamesTheDoor) {
  // Passed as RunDoor's third argument, and used by both calls below: one that ends well and one
  // whose setting is refused.
  const auto named = [](Session& s) {
    s.door.productName = "Wall";
    s.door.productVersion = " v2";
  };
  {
    // Each call has a block of its own, so the first is torn down before the second sets up its
    // files.
    testing::SimulatedCall call("door.cfg");
    call.File("door.cfg", "DOOR.SYS\r\nThe Test Board\r\nx\r\ny\r\nwall.txt\r\n");
    call.File("DOOR.SYS", testing::Fixture("dropfiles/doorsys/DOOR.SYS"));
    const int status = call.Run([&](const platform::Platform& platform) {
      return RunDoor(
          platform, [](Session& s) { ExitDoor(s, "Y"); }, named);
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(call.CallerSaw({"Thank you for using ", "Wall", "reloads."})) << call.Received();
  }
  {
    testing::SimulatedCall call("door.cfg");
    call.File("door.cfg", "DOOR.SYS\r\nThe Test Board\r\nx\r\ny\r\nwall.txt\t\r\n");
    call.File("DOOR.SYS", testing::Fixture("dropfiles/doorsys/DOOR.SYS"));
    const int status = call.Run([&](const platform::Platform& platform) {
      return RunDoor(
          platform, [](Session& s) { ReadConfigLine(s, "wall"); }, named);
    });
    // The refusal ends with the start-up status even though the dialogue was already running when
    // the line was read.
    EXPECT_EQ(status, exit_status::kStartupFailure);
    // The log gives the name in lower case, so Wall appears as wall; the unnamed door in the test
    // above is logged as door.
    EXPECT_TRUE(call.FileText("tolbo.log")
                    .ends_with(" wall: door.cfg line 5 (wall): a tab at the end of the line; remove it\r\n"))
        << call.FileText("tolbo.log");
  }
}

}  // namespace
}  // namespace hatchwork
