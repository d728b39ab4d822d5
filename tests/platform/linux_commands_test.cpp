// Child programs and the system piece on Linux: no shell between the door
// and a program, the caller's line as the child's stdin/stdout, the wait for
// a watched child (its environment, termination requests at any moment, a
// child that ignores SIGTERM, a door killed with SIGKILL), signals.
#include <fcntl.h>
#include <poll.h>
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
using hatchwork::testing::ReadFile;
using hatchwork::testing::TempDir;
using hatchwork::testing::WriteFile;

class CommandsOnALine : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallSignalHandlers();
    TakeTermination();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    env = [this](const std::string& n) -> std::string {
      if (n == "HATCHWORK_COM1") return com1Prefix + "fd:" + std::to_string(fds[0]);
      if (n == "PATH") return path;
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
    TakeTermination();  // a request a test left
    line.reset();
    close(fds[0]);
    close(fds[1]);
  }
  int fds[2] = {-1, -1};
  std::string com1Prefix;  // "telnet:" for a raw telnet line
  std::string path = "/usr/bin:/bin";
  LinuxLine::EnvLookup env;
  ScreenModel screen;
  std::unique_ptr<LinuxLine> line;
  std::unique_ptr<LinuxConsole> console;
  std::unique_ptr<LinuxCommands> commands;
};

TEST_F(CommandsOnALine, ProgramTalksOnTheLineAfterTheDoorsPendingOutput) {
  line->Send("before ");
  commands->Run("echo hello   caller");
  EXPECT_EQ(Drain(fds[1]), "before hello caller\n");
  EXPECT_EQ(fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0) << "the board's descriptor is never switched";
  ASSERT_EQ(write(fds[1], "k", 1), 1);
  EXPECT_TRUE(line->Look()) << "the door reads on without blocking";
  EXPECT_EQ(line->TakeByte().value_or(0), 'k');
  EXPECT_FALSE(line->Look());
}

TEST_F(CommandsOnALine, NoShellBetweenTheDoorAndTheProgram) {
  TempDir dir;
  commands->Run("echo a;touch${IFS}x `touch y` $(touch z) >w");
  EXPECT_EQ(Drain(fds[1]), "a;touch${IFS}x `touch y` $(touch z) >w\n");
  for (const char* f : {"x", "y", "z", "w", "a;touch${IFS}x"}) EXPECT_NE(access(f, F_OK), 0) << f;
}

TEST_F(CommandsOnALine, BuiltinsActOnDosNames) {
  TempDir dir;
  WriteFile(dir / "TOLBO.DEF", "Z 1 2 3\r\n");
  commands->Run("if not exist dszlog.log copy tolbo.def dszlog.log");
  EXPECT_EQ(ReadFile(dir / "dszlog.log"), "Z 1 2 3\r\n");
  commands->Run("if exist DSZLOG.LOG del DSZLOG.LOG");
  EXPECT_NE(access((dir / "dszlog.log").c_str(), F_OK), 0);
  EXPECT_EQ(Drain(fds[1]), "") << "built-ins run no program";
}

TEST_F(CommandsOnALine, MissingProgramIsReportedOnTheLocalScreen) {
  commands->Run("dsz port  1 handshake both sz form.txt");
  EXPECT_NE(screen.RowText(1).find("Bad command or file name"), std::string::npos);
  EXPECT_EQ(Drain(fds[1]), "");
}

TEST_F(CommandsOnALine, TheFoundProgramComesFromPath) {
  TempDir dir;
  WriteFile(dir / "dsz", "#!/bin/sh\necho \"dsz:$*\"\n");
  chmod((dir / "dsz").c_str(), 0755);
  path = dir.path() + ":/usr/bin:/bin";
  EXPECT_EQ(FindProgram("dsz", path), dir / "dsz");
  EXPECT_EQ(FindProgram("no-such-program-here", path), "");
  commands->Run("dsz port  2 handshake both sz -m FORM.TXT");
  EXPECT_EQ(Drain(fds[1]), "dsz:port 2 handshake both sz -m FORM.TXT\n");
}

TEST_F(CommandsOnALine, ChildGetsDefaultSignalsAndAHungUpLineIsNotHandedOver) {
  TempDir dir;
  WriteFile(dir / "sigs", "#!/bin/sh\ngrep -E '^Sig(Ign|Blk)' /proc/self/status\n");
  chmod((dir / "sigs").c_str(), 0755);
  commands->Run(dir / "sigs");
  EXPECT_EQ(Drain(fds[1]), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n")
      << "SIGPIPE and SIGXFSZ ignored in the door only";
  close(fds[1]);
  fds[1] = open("/dev/null", O_RDONLY);
  line->Look();
  EXPECT_TRUE(line->HungUp());
  commands->Run("echo nobody");  // goes to /dev/null, must not fail or hang
}

// ---- the wait for a watched child

class NoWatch : public ChildWatch {
 public:
  void Progress(std::string_view) override { ++lines; }
  bool KeepRunning() override { return true; }
  int lines = 0;
};

std::string ChildScript(const TempDir& dir, const std::string& body) {
  static int scripts = 0;
  std::string path = dir / ("child" + std::to_string(++scripts));
  WriteFile(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
  return path;
}

TEST_F(CommandsOnALine, AWatchedChildsEnvironmentNamesTheDoorsLogAndTheLine) {
  TempDir dir;
  NoWatch watch;
  setenv("DSZLOG", "/somewhere/the/board/set.log", 1);
  std::string child =
      ChildScript(dir, "echo \"log=$DSZLOG progress=${DSZPROGRESS-none} telnet=${DSZTELNET-none}\"\n");
  commands->RunWatched(child, {{"DSZLOG", "dszlog.log"}}, watch);
  line->Close();
  com1Prefix = "telnet:";
  LineSettings telnet;
  telnet.port = 1;
  line->Open(telnet);
  commands->RunWatched(child, {{"DSZLOG", "dszlog.log"}}, watch);
  unsetenv("DSZLOG");
  std::string out = Drain(fds[1]);
  // Headless: no progress descriptor. The telnet line's own greeting
  // comes between the two.
  EXPECT_EQ(out.find("log=dszlog.log progress=none telnet=none\n"), 0u) << out;
  EXPECT_TRUE(out.ends_with("log=dszlog.log progress=none telnet=1\n")) << out;
  EXPECT_EQ(watch.lines, 0);
}

// Neither wait below can end by itself: a lost request or a child left
// to its own end would hold the test for ever.
TEST_F(CommandsOnALine, ARequestBeforeTheWaitStillStopsTheChild) {
  TempDir dir;
  NoWatch watch;
  std::string child = ChildScript(dir, "exec sleep 1000\n");
  raise(SIGTERM);  // before the fork, even
  commands->RunWatched(child, {}, watch);
  EXPECT_TRUE(TerminationPending()) << "the request is still the door's";
}

TEST_F(CommandsOnALine, AChildThatIgnoresSigtermIsKilled) {
  TempDir dir;
  NoWatch watch;
  // It ignores SIGTERM first, then asks the door to end.
  std::string child = ChildScript(dir, "trap '' TERM\necho $$\nkill -TERM $PPID\nexec sleep 1000\n");
  commands->RunWatched(child, {}, watch);
  std::string pid = Drain(fds[1]);
  ASSERT_FALSE(pid.empty());
  EXPECT_NE(kill(std::atoi(pid.c_str()), 0), 0) << "still there";
}

TEST_F(CommandsOnALine, ChildrenDieWithAKilledDoor) {
  TempDir dir;
  NoWatch watch;
  std::string child = ChildScript(dir, "echo $$\nexec sleep 1000\n");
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

TEST(LinuxSystem, CommandTailAndTermination) {
  InstallSignalHandlers();
  char a0[] = "tollbooth", a1[] = "node1.cfg", a2[] = "/5";
  char* argv[] = {a0, a1, a2, nullptr};
  LinuxSystem system(3, argv);
  EXPECT_EQ(system.CommandTail(), "node1.cfg /5");
  EXPECT_GE(system.DosMajorVersion(), 3);
  EXPECT_FALSE(system.TakeTerminationRequest());
  raise(SIGHUP);
  raise(SIGTERM);
  EXPECT_TRUE(system.TakeTerminationRequest());
  EXPECT_FALSE(system.TakeTerminationRequest()) << "two signals before a look are one request";
  raise(SIGPIPE);  // ignored: the test goes on
  setenv("HATCHWORK_TEST_VALUE", "x y", 1);
  EXPECT_EQ(system.GetEnv("HATCHWORK_TEST_VALUE"), "x y");
  EXPECT_EQ(system.GetEnv("HATCHWORK_UNSET_VALUE"), "");
}

}  // namespace
}  // namespace hatchwork::platform::lnx
