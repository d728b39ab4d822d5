// Two whole calls of the door in one process, by different callers with
// different drop files: one after the other, and both at once in two
// threads. Each call must end exactly as it ends alone: the same exit
// status, the same bytes on its line and on the sysop's screen, the same
// files in its directory.
#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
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

const std::string kOkLog = "Z  2048 19200 bps 1800 cps 0 errors 0 1024 form.txt 0\r\n";
const std::string kFailedLog = "E  0 19200 bps 0 cps 9 errors 0 1024 form.txt 0\r\n";

struct Caller {
  std::string format;    // the drop file's name
  std::string dropFile;  // its bytes
  std::string log;       // what the transfer driver logs
  std::vector<std::string> keys;
};

// Downloads the form and is upgraded.
Caller Upgraded() {
  return {
      "DORINFO1.DEF", Fixture("dropfiles/dorinfo/DORINFO1.DEF"), kOkLog, {"\r", "A", "\r", "z", "b", "\r"}};
}
// The download fails; no second try.
Caller NotUpgraded() {
  return {"CALLINFO.BBS",
          Fixture("dropfiles/callinfo/CALLINFO.BBS"),
          kFailedLog,
          {"\r", "A", "\r", "x", "b", "n"}};
}
// Hangs up at the main menu.
Caller HangsUpAtTheMenu(const std::string& format, const std::string& dropFile) {
  return {format, dropFile, "", {"\r"}};
}

struct Seen {
  int status = -1;
  std::string sent;
  std::string screen;
  std::map<std::string, std::string> files;  // the call's directory afterwards
};

Seen Call(const Caller& caller) {
  SimulatedCall call("tollbooth.cfg");
  call.File("tollbooth.cfg",
            caller.format + "\r\nTest Board\r\nx\r\ny\r\nrecord.txt\r\nform.txt\r\n50\r\nbulletin.txt\r\n");
  call.File(caller.format, caller.dropFile);
  call.File("record.txt",
            "Owner\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n10\r\n13\r\n14\r\n15\r\n16\r\n "
            "0\r\n 0\r\n");
  call.File("form.txt", std::string(2048, 'f'));
  call.File("tolbo.def", "E no log\r\n");
  call.Sim().onExternalCommand = [&call, &caller](const std::string& line) {
    if (line.rfind("dsz ", 0) == 0) call.File("dszlog.log", caller.log);
  };
  for (const std::string& key : caller.keys) call.CallerTypes(key);
  call.CallerHangsUp();
  Seen seen;
  seen.status = call.Run(RunTollbooth);
  seen.sent = call.Received();
  for (int row = 1; row <= platform::ScreenModel::kRows; ++row) seen.screen += call.ScreenRow(row) + "\n";
  for (const auto& entry : std::filesystem::directory_iterator(call.Dir())) {
    const std::string name = entry.path().filename().string();
    seen.files[name] = call.FileText(name);
  }
  return seen;
}

void ExpectSame(const Seen& seen, const Seen& alone) {
  EXPECT_EQ(seen.status, alone.status);
  EXPECT_EQ(seen.sent, alone.sent);
  EXPECT_EQ(seen.screen, alone.screen);
  EXPECT_EQ(seen.files, alone.files);
}

TEST(TwoCalls, TheSecondCallSeesOnlyItsOwnCaller) {
  const Caller dorinfo = HangsUpAtTheMenu("DORINFO1.DEF", Fixture("dropfiles/dorinfo/DORINFO1.DEF"));
  const Caller callinfo = HangsUpAtTheMenu("CALLINFO.BBS", Fixture("dropfiles/callinfo/CALLINFO.BBS"));
  const Seen alone = Call(dorinfo);
  const Seen first = Call(callinfo);
  const Seen second = Call(dorinfo);

  ASSERT_NE(first.screen.find("JOHN Q PUBLIC"), std::string::npos);
  ASSERT_NE(first.files.at("CALLINFO.BBS").find("SEATTLE, WA"), std::string::npos);
  for (const std::string& part : {std::string("JOHN Q PUBLIC"), std::string("SEATTLE")}) {
    SCOPED_TRACE(part);
    EXPECT_EQ(second.sent.find(part), std::string::npos);
    EXPECT_EQ(second.screen.find(part), std::string::npos);
    EXPECT_EQ(second.files.at("DORINFO1.DEF").find(part), std::string::npos);
  }
  // The same call gives the same, whatever call came before it.
  ExpectSame(second, alone);
}

TEST(TwoCalls, AnUpgradeAndAFailedDownloadOneAfterTheOther) {
  const Seen upgradedAlone = Call(Upgraded());
  const Seen notUpgradedAlone = Call(NotUpgraded());
  // Each call as it ends: the upgraded caller is listed, the other is not.
  ASSERT_NE(upgradedAlone.files.count("TOLBO.Dat"), 0u);
  EXPECT_EQ(upgradedAlone.files.at("TOLBO.Dat").substr(0, 10), "MARY SMITH");
  EXPECT_EQ(notUpgradedAlone.files.count("TOLBO.Dat"), 0u);
  EXPECT_NE(notUpgradedAlone.sent.find("There appears to have been a problem"), std::string::npos);

  ExpectSame(Call(NotUpgraded()), notUpgradedAlone);
  ExpectSame(Call(Upgraded()), upgradedAlone);
}

// Both calls at once. Each thread has a working directory of its own, as
// two nodes' doors would.
TEST(TwoCalls, TwoCallsAtOnceInTwoThreads) {
  const Seen upgradedAlone = Call(Upgraded());
  const Seen notUpgradedAlone = Call(NotUpgraded());
  Seen upgraded, notUpgraded;
  auto node = [](const Caller& caller, Seen& seen) {
    ASSERT_EQ(unshare(CLONE_FS), 0);
    seen = Call(caller);
  };
  std::thread one(node, Upgraded(), std::ref(upgraded));
  std::thread two(node, NotUpgraded(), std::ref(notUpgraded));
  one.join();
  two.join();
  ExpectSame(upgraded, upgradedAlone);
  ExpectSame(notUpgraded, notUpgradedAlone);
}

}  // namespace
}  // namespace hatchwork::tollbooth
