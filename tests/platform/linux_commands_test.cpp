// Child programs and the system piece on Linux: no shell between the door
// and a program, the caller's line as the child's stdin/stdout, signals.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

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
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    env = [this](const std::string& n) -> std::string {
      if (n == "HATCHWORK_COM1") return "fd:" + std::to_string(fds[0]);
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
    line.reset();
    close(fds[0]);
    close(fds[1]);
  }
  int fds[2] = {-1, -1};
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
  EXPECT_TRUE(line->ByteWaiting()) << "the door reads on without blocking";
  EXPECT_EQ(line->ReadByte(), 'k');
  EXPECT_FALSE(line->ByteWaiting());
}

TEST_F(CommandsOnALine, NoShellBetweenTheDoorAndTheProgram) {
  TempDir dir;
  commands->Run("echo a;touch${IFS}x `touch y` $(touch z) >w");
  EXPECT_EQ(Drain(fds[1]), "a;touch${IFS}x `touch y` $(touch z) >w\n");
  for (const char* f : {"x", "y", "z", "w", "a;touch${IFS}x"})
    EXPECT_NE(access(f, F_OK), 0) << f;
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
  EXPECT_TRUE(line->CarrierLost());
  commands->Run("echo nobody");  // goes to /dev/null, must not fail or hang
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
