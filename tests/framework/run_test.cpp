// A door's whole run: the start-up, the dialogue inside the door's trap,
// and the way each ending reaches the board.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

#include <hatchwork/testing.h>

#include "framework/context/door_context.h"
#include "framework/exit.h"
#include "framework/run.h"
#include "platform/dos_error.h"
#include "support/temp_dir.h"

namespace hatchwork {
namespace {

// Line n (from 1) of a CR LF text.
std::string Line(const std::string& text, int n) {
  size_t at = 0;
  for (int i = 1; i < n; ++i) {
    at = text.find("\r\n", at);
    if (at == std::string::npos) return "<none>";
    at += 2;
  }
  return text.substr(at, text.find("\r\n", at) - at);
}

TEST(RunDoor, EachEndingOfTheDialogueReachesTheBoard) {
  struct Case {
    const char* name;
    std::function<void()> dialogue;
    int status;
    const char* logged;  // in HATCHW.ERR; "" for none
    const char* level;   // line 15 of DOOR.SYS afterwards
  } cases[] = {
      {"returns", [] { Door().securityLevel = 77; }, 0, "", "77"},
      {"exits itself", [] { Door().securityLevel = 78; ExitDoor("Y"); }, 0, "", "78"},
      {"file error", [] { Door().securityLevel = 79; RaiseError(53); }, 1, "ERROR #  53  in Line 0  ON", "20"},
      {"out of memory", [] { throw std::bad_alloc(); }, 1, "ERROR #  7  in Line 0  ON", "20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SimulatedCall call("door.cfg");
    call.File("door.cfg", "DOOR.SYS\r\nThe Test Board\r\nx\r\ny\r\n");
    call.File("DOOR.SYS", testing::Fixture("dropfiles/doorsys/DOOR.SYS"));
    ASSERT_EQ(Line(call.FileText("DOOR.SYS"), 15), "20");
    EXPECT_EQ(call.Run([&] { return RunDoor(c.dialogue); }), c.status);
    EXPECT_EQ(Line(call.FileText("DOOR.SYS"), 15), c.level);
    const std::string log = call.FileText("HATCHW.ERR");
    if (*c.logged == '\0') {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
  }
}

}  // namespace
}  // namespace hatchwork
