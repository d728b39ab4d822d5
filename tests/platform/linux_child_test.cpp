// The wait for a watched child: what its environment says, termination
// requests that come at any moment, a child that ignores SIGTERM, and
// children that do not outlive a door killed with SIGKILL.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/linux/linux_units.h"
#include "platform/screen.h"
#include "support/fd_drain.h"
#include "support/temp_dir.h"

namespace hatchwork::platform::lnx {
namespace {

using hatchwork::testing::Drain;
using hatchwork::testing::TempDir;
using hatchwork::testing::WriteFile;

class NoWatch : public ChildWatch {
 public:
  void Progress(std::string_view) override { ++lines; }
  bool KeepRunning() override { return true; }
  int lines = 0;
};

class WatchedChild : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallSignalHandlers();
    TakeTermination();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    env = [this](const std::string& n) -> std::string {
      if (n == "HATCHWORK_COM1") return "fd:" + std::to_string(fds[0]);
      if (n == "PATH") return "/usr/bin:/bin";
      return {};
    };
    line = std::make_unique<LinuxLine>(env);
    console = std::make_unique<LinuxConsole>(&screen);
    commands = std::make_unique<LinuxCommands>(line.get(), console.get(), &screen, env);
    LineSettings s;
    s.port = 1;
    line->Open(s);
  }
  void TearDown() override {
    TakeTermination();
    line.reset();
    close(fds[0]);
    close(fds[1]);
  }
  std::string Script(const std::string& body) {
    std::string path = dir / ("child" + std::to_string(++scripts));
    WriteFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }
  TempDir dir;
  int scripts = 0;
  int fds[2] = {-1, -1};
  LinuxLine::EnvLookup env;
  ScreenModel screen;
  std::unique_ptr<LinuxLine> line;
  std::unique_ptr<LinuxConsole> console;
  std::unique_ptr<LinuxCommands> commands;
  NoWatch watch;
};

TEST_F(WatchedChild, ItsEnvironmentNamesTheDoorsLogAndTheLine) {
  setenv("DSZLOG", "/somewhere/the/board/set.log", 1);
  std::string child = Script("echo \"log=$DSZLOG progress=${DSZPROGRESS-none} telnet=${DSZTELNET-none}\"\n");
  commands->RunWatched(child, {{"DSZLOG", "dszlog.log"}}, watch);
  commands->lineSpeaksTelnet = [] { return true; };
  commands->RunWatched(child, {{"DSZLOG", "dszlog.log"}}, watch);
  unsetenv("DSZLOG");
  EXPECT_EQ(Drain(fds[1]),
            "log=dszlog.log progress=none telnet=none\n"  // headless: no progress descriptor
            "log=dszlog.log progress=none telnet=1\n");
  EXPECT_EQ(watch.lines, 0);
}

// Neither wait below can end by itself: a lost request or a child left
// to its own end would hold the test for ever.
TEST_F(WatchedChild, ARequestBeforeTheWaitStillStopsTheChild) {
  std::string child = Script("exec sleep 1000\n");
  raise(SIGTERM);  // before the fork, even
  commands->RunWatched(child, {}, watch);
  EXPECT_TRUE(TerminationPending()) << "the request is still the door's";
}

TEST_F(WatchedChild, AChildThatIgnoresSigtermIsKilled) {
  // It ignores SIGTERM first, then asks the door to end.
  std::string child = Script("trap '' TERM\necho $$\nkill -TERM $PPID\nexec sleep 1000\n");
  commands->RunWatched(child, {}, watch);
  std::string pid = Drain(fds[1]);
  ASSERT_FALSE(pid.empty());
  EXPECT_NE(kill(std::atoi(pid.c_str()), 0), 0) << "still there";
}

TEST_F(WatchedChild, ChildrenDieWithAKilledDoor) {
  std::string child = Script("echo $$\nexec sleep 1000\n");
  pid_t door = fork();
  if (door == 0) {
    commands->RunWatched(child, {}, watch);
    _exit(0);
  }
  char buf[32] = {};
  ssize_t n = read(fds[1], buf, sizeof buf - 1);
  ASSERT_GT(n, 0);
  pid_t sleeper = std::atoi(buf);
  kill(door, SIGKILL);
  waitpid(door, nullptr, 0);
  // The child is the test's to reap no more; it must be gone from /proc
  // (or a zombie of init) soon.
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    std::string stat = hatchwork::testing::ReadFile("/proc/" + std::to_string(sleeper) + "/stat");
    gone = stat.empty() || stat.find(") Z") != std::string::npos;
    if (!gone) usleep(5000);
  }
  EXPECT_TRUE(gone) << "the door's child outlived it";
}

}  // namespace
}  // namespace hatchwork::platform::lnx
