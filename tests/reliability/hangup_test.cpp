// The caller hangs up at every screen of the built door, on a pty named by
// path and on an inherited descriptor. Each time the door ends within a
// second, through the exit: the drop file is written back, no other file of
// the node changes (but for the upgrade of a caller who had the form), and
// no program the door started is left running.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "reliability/dialogue.h"
#include "reliability/reliability_support.h"
#include "support/temp_dir.h"

namespace hatchwork::reliability {
namespace {

using e2e::Caller;
using e2e::Door;
using e2e::LineKind;
using e2e::Node;
using hatchwork::testing::TempDir;

struct Point {
  const char* name;
  // Takes the caller from the start of the call to this screen.
  std::function<bool(Caller&, const std::string& dir)> reach;
  bool upgraded;  // the caller had the whole form: record, list and bulletin written
};

const std::vector<Point>& Points() {
  static const std::vector<Point> points = {
      {"splash", [](Caller& c, const std::string&) { return Splash(c); }, false},
      {"menu", [](Caller& c, const std::string&) { return Menu(c); }, false},
      {"help",
       [](Caller& c, const std::string&) {
         if (!Menu(c)) return false;
         c.Send("B");
         return c.Expect("terminal program requires") && c.Expect("to Continue");
       },
       false},
      {"introduction", [](Caller& c, const std::string&) { return Introduction(c); }, false},
      {"protocol menu", [](Caller& c, const std::string&) { return ProtocolMenu(c); }, false},
      {"confirmation", [](Caller& c, const std::string&) { return Confirmation(c); }, false},
      {"transfer", [](Caller& c, const std::string&) { return Transfer(c); }, false},
      {"failure dialogue",
       [](Caller& c, const std::string&) {
         if (!Transfer(c)) return false;
         c.Send(std::string(10, '\x18') + std::string(10, '\b'));  // the caller cancels
         return c.Expect("Your security level will NOT be upgraded.") &&
                c.Expect("Please enter the letter of your choice now: >> ");
       },
       false},
      {"success pause",
       [](Caller& c, const std::string& dir) {
         if (!Transfer(c)) return false;
         std::string inbox = dir + "/../inbox";
         mkdir(inbox.c_str(), 0755);
         // rz waits for the sender's last "OO" and answers anything else
         // with a frame that holds a CR: gone once the driver has logged,
         // it cannot answer the pause in the caller's place.
         return ReceiveUntilLogged(c, inbox, dir) && c.Expect("to Continue");
       },
       true},
  };
  return points;
}

class HangUp : public ::testing::TestWithParam<LineKind> {};

TEST_P(HangUp, AtEveryScreenTheDoorEndsThroughTheExit) {
  double slowest = 0;
  int points = 0;
  for (const Point& point : Points()) {
    SCOPED_TRACE(point.name);
    TempDir root;
    std::string dir = root.path() + "/node";
    mkdir(dir.c_str(), 0755);
    Node node(dir);
    std::map<std::string, std::string> before = FilesUnder(dir);
    unsigned long dropInode = InodeOf(dir + "/DOOR.SYS");

    Caller caller;
    double started = MonotonicSeconds();
    Door door(node, caller, GetParam());
    ASSERT_TRUE(point.reach(caller, dir))
        << e2e::ReadText(dir + "/dszlog.log") << "|" << caller.seen.substr(caller.matched);
    ASSERT_TRUE(door.Running());
    caller.HangUp();
    double hungUp = MonotonicSeconds();
    int status = door.Wait(10);
    double took = MonotonicSeconds() - hungUp;
    slowest = std::max(slowest, took);
    ++points;
    std::printf("%s: reached in %.2f s, ended %.3f s after the hang-up\n", point.name, hungUp - started,
                took);

    EXPECT_EQ(status, 0) << "a lost carrier ends the door through the exit";
    EXPECT_LT(took, kEndWithin) << "seconds from the hang-up to the end";
    std::vector<pid_t> left = SessionProcesses(door.pid);
    EXPECT_TRUE(left.empty()) << left.size() << " programs of the door still run, first " << left.front();
    for (pid_t pid : left) kill(pid, SIGKILL);

    // The drop file went back as a whole new file; nothing else changed.
    EXPECT_NE(InodeOf(dir + "/DOOR.SYS"), dropInode);
    std::map<std::string, std::string> after = FilesUnder(dir);
    EXPECT_EQ(after["DOOR.SYS"].substr(0, 7), "COM1:\r\n");
    EXPECT_EQ(std::count(after["DOOR.SYS"].begin(), after["DOOR.SYS"].end(), '\n'), 52);
    after.erase("DOOR.SYS");
    before.erase("DOOR.SYS");
    if (point.upgraded) {
      EXPECT_EQ(e2e::LineOf(after["record.txt"], 12), "20") << "the caller is upgraded";
      EXPECT_EQ(after["TOLBO.Dat"].substr(0, 8), "JOHN DOE");
      EXPECT_NE(after["bulletin.txt"].find("JOHN DOE"), std::string::npos);
      for (const char* written : {"record.txt", "TOLBO.Dat", "bulletin.txt"}) {
        after.erase(written);
        before.erase(written);
      }
    }
    EXPECT_EQ(after, before) << "the driver's log is gone, nothing else changed";
  }
  Figure("hangup_points", std::to_string(points));
  Figure("hangup_slowest_seconds", slowest);
}

INSTANTIATE_TEST_SUITE_P(Lines, HangUp, ::testing::Values(LineKind::kDevicePath, LineKind::kStdio),
                         [](const auto& info) {
                           return info.param == LineKind::kStdio ? std::string("Fd0")
                                                                 : std::string("DevicePath");
                         });

}  // namespace
}  // namespace hatchwork::reliability
