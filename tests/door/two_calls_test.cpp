// Two whole calls of the door one after the other in one process, by
// different callers with different drop files: the second sees nothing of
// the first, on its line, on the sysop's screen or in the file written back.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "caller/errors.h"
#include "door/tollbooth.h"
#include "hatchwork/testing.h"
#include "platform/screen.h"

namespace hatchwork::tollbooth {
namespace {

using testing::SimulatedCall;

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(TOLLBOOTH_FIXTURES) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Seen {
  int status = -1;
  std::string sent;
  std::string screen;
  std::string dropFile;
};

// A call that reaches the main menu and hangs up there.
Seen Call(const std::string& format, const std::string& dropFile) {
  SimulatedCall call("tollbooth.cfg");
  call.File("tollbooth.cfg",
            format + "\r\nTest Board\r\nx\r\ny\r\nrecord.txt\r\nform.txt\r\n50\r\nbulletin.txt\r\n");
  call.File(format, dropFile);
  call.File("record.txt",
            "Owner\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n10\r\n13\r\n14\r\n15\r\n16\r\n "
            "0\r\n 0\r\n");
  call.File("form.txt", "form\r\n");
  call.File("tolbo.def", "E no log\r\n");
  call.CallerPressesEnter().CallerHangsUp();
  Seen seen;
  seen.status = call.Run(RunTollbooth);
  seen.sent = call.Received();
  for (int row = 1; row <= platform::ScreenModel::kRows; ++row) seen.screen += call.ScreenRow(row) + "\n";
  seen.dropFile = call.FileText(format);
  return seen;
}

TEST(TwoCalls, TheSecondCallSeesOnlyItsOwnCaller) {
  const Seen alone = Call("DORINFO1.DEF", Fixture("dropfiles/dorinfo/DORINFO1.DEF"));
  const Seen first = Call("CALLINFO.BBS", Fixture("dropfiles/callinfo/CALLINFO.BBS"));
  const Seen second = Call("DORINFO1.DEF", Fixture("dropfiles/dorinfo/DORINFO1.DEF"));

  ASSERT_NE(first.screen.find("JOHN Q PUBLIC"), std::string::npos);
  ASSERT_NE(first.dropFile.find("SEATTLE, WA"), std::string::npos);
  for (const std::string& part : {std::string("JOHN Q PUBLIC"), std::string("SEATTLE")}) {
    SCOPED_TRACE(part);
    EXPECT_EQ(second.sent.find(part), std::string::npos);
    EXPECT_EQ(second.screen.find(part), std::string::npos);
    EXPECT_EQ(second.dropFile.find(part), std::string::npos);
  }
  // The same call gives the same, whatever call came before it.
  EXPECT_EQ(second.status, alone.status);
  EXPECT_EQ(second.sent, alone.sent);
  EXPECT_EQ(second.screen, alone.screen);
  EXPECT_EQ(second.dropFile, alone.dropFile);
}

}  // namespace
}  // namespace hatchwork::tollbooth
