// Programs run beside the call: no shell, the environment as given, the
// output kept within bounds, and a time limit that a program cannot
// outlast by ignoring SIGTERM or by leaving children behind.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "platform/linux/linux_units.h"
#include "platform/screen.h"
#include "support/temp_dir.h"

namespace hatchwork::platform::lnx {
namespace {

using hatchwork::testing::TempDir;
using hatchwork::testing::WriteFile;

class Programs : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallSignalHandlers();
    env = [](const std::string& n) -> std::string { return n == "PATH" ? "/usr/bin:/bin" : ""; };
    line = std::make_unique<LinuxLine>(env);
    console = std::make_unique<LinuxConsole>(&screen);
    commands = std::make_unique<LinuxCommands>(line.get(), console.get(), &screen, env);
  }
  std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(text.substr(at, end - at));
    return lines;
  }
  LinuxLine::EnvLookup env;
  ScreenModel screen;
  std::unique_ptr<LinuxLine> line;
  std::unique_ptr<LinuxConsole> console;
  std::unique_ptr<LinuxCommands> commands;
};

TEST_F(Programs, ShellCharactersReachTheProgramAsPlainText) {
  TempDir dir;
  const std::string nasty = "Jo $(touch a) `touch b`; touch c | touch d > e \"$HOME\" '";
  ProgramResult r =
      commands->RunProgram({"printf", "[%s]\\n", nasty, "$(touch f)"},
                           {{"TOLLBOOTH_USER_NAME", nasty}, {"TOLLBOOTH_DROP_FILE", "x;touch g"}}, 10);
  EXPECT_TRUE(r.Succeeded());
  EXPECT_EQ(r.output, "[" + nasty + "]\n[$(touch f)]\n");
  r = commands->RunProgram({"env"}, {{"TOLLBOOTH_USER_NAME", nasty}, {"TOLLBOOTH_DROP_FILE", "x;touch g"}},
                           10);
  std::vector<std::string> vars = Lines(r.output);
  EXPECT_NE(std::find(vars.begin(), vars.end(), "TOLLBOOTH_USER_NAME=" + nasty), vars.end()) << r.output;
  EXPECT_NE(std::find(vars.begin(), vars.end(), "TOLLBOOTH_DROP_FILE=x;touch g"), vars.end()) << r.output;
  for (const char* f : {"a", "b", "c", "d", "e", "f", "g"}) EXPECT_NE(access(f, F_OK), 0) << f;
}

// A descriptor the board left to the door (the caller's socket, say) must
// not reach the program: it would hold the call up after the door ends.
TEST_F(Programs, OnlyTheStandardDescriptorsReachTheProgram) {
  int pair[2];
  ASSERT_EQ(pipe(pair), 0);  // inheritable, like a board's descriptor
  ProgramResult r = commands->RunProgram({"sh", "-c", "ls /proc/$$/fd"}, {}, 10);
  close(pair[0]);
  close(pair[1]);
  ASSERT_TRUE(r.Succeeded()) << r.output;
  std::vector<std::string> fds = Lines(r.output);
  std::sort(fds.begin(), fds.end());
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"})) << r.output;
}

TEST_F(Programs, TheDoorsEnvironmentGoesAlongAndGivenVariablesOverrideIt) {
  setenv("TOLLBOOTH_TEST_KEPT", "kept", 1);
  setenv("TOLLBOOTH_TEST_OVER", "old", 1);
  ProgramResult r = commands->RunProgram({"env"}, {{"TOLLBOOTH_TEST_OVER", "new"}}, 10);
  unsetenv("TOLLBOOTH_TEST_KEPT");
  unsetenv("TOLLBOOTH_TEST_OVER");
  std::vector<std::string> vars = Lines(r.output);
  EXPECT_EQ(std::count(vars.begin(), vars.end(), "TOLLBOOTH_TEST_KEPT=kept"), 1);
  EXPECT_EQ(std::count(vars.begin(), vars.end(), "TOLLBOOTH_TEST_OVER=new"), 1);
  EXPECT_EQ(std::count(vars.begin(), vars.end(), "TOLLBOOTH_TEST_OVER=old"), 0);
}

TEST_F(Programs, OutcomesOfPrograms) {
  TempDir dir;
  WriteFile(dir / "not-executable", "#!/bin/sh\nexit 0\n");
  struct Case {
    std::vector<std::string> argv;
    bool started, timedOut;
    int exitStatus;
    std::string output;
  };
  const Case cases[] = {
      {{"true"}, true, false, 0, ""},
      {{"sh", "-c", "echo out; echo err >&2; exit 7"}, true, false, 7, "out\nerr\n"},
      {{"printf", "no line end"}, true, false, 0, "no line end\n"},
      {{"sh", "-c", "kill -9 $$"}, true, false, 128 + SIGKILL, ""},
      {{"no-such-program-here"}, false, false, -1, ""},
      {{dir / "not-executable"}, false, false, -1, ""},
      // No input: a program that reads gets the end of the file at once.
      {{"cat"}, true, false, 0, ""},
      {{"sleep", "100"}, true, true, 128 + SIGTERM, ""},
      // SIGTERM ignored: SIGKILL after the grace, for what it started too.
      {{"sh", "-c", "trap '' TERM; echo waiting; sleep 100"}, true, true, 128 + SIGKILL, "waiting\n"},
      // A child left holding the output does not keep the door waiting.
      {{"sh", "-c", "sleep 30 & echo gone"}, true, false, 0, "gone\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.back());
    ProgramResult r = commands->RunProgram(c.argv, {}, 0.3);
    EXPECT_EQ(r.started, c.started);
    EXPECT_EQ(r.timedOut, c.timedOut);
    EXPECT_FALSE(r.stoppedForTermination);
    if (c.started) {
      EXPECT_EQ(r.exitStatus, c.exitStatus);
    }
    EXPECT_EQ(r.output, c.output);
  }
}

// Alive, and not a zombie waiting for its parent.
bool Running(pid_t pid) {
  std::string stat = hatchwork::testing::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST_F(Programs, WhatAStoppedProgramStartedIsStoppedWithIt) {
  TempDir dir;
  ProgramResult r = commands->RunProgram({"sh", "-c", "sleep 100 & echo $! > pid; wait"}, {}, 0.3);
  EXPECT_TRUE(r.timedOut);
  pid_t child = static_cast<pid_t>(std::stol(hatchwork::testing::ReadFile(dir / "pid")));
  // SIGKILL is sent; the kernel takes a moment to end it.
  for (int i = 0; i < 100 && Running(child); ++i) usleep(20000);
  EXPECT_FALSE(Running(child));
}

TEST_F(Programs, OutputIsKeptWithinBoundsWhileTheProgramRuns) {
  ProgramResult r = commands->RunProgram({"sh", "-c", "yes | head -n 500000"}, {}, 10);
  EXPECT_TRUE(r.Succeeded()) << "the program was not blocked on a full pipe";
  std::string expected;
  while (expected.size() < ProgramResult::kOutputKept) expected += "y\n";
  EXPECT_EQ(r.output, expected);
}

TEST_F(Programs, TheDoorsTerminationRequestStopsTheProgram) {
  while (TakeTermination()) {
  }
  DrainSignalPipe();
  raise(SIGTERM);
  ProgramResult r = commands->RunProgram({"sleep", "100"}, {}, 100);
  EXPECT_TRUE(r.timedOut);
  EXPECT_TRUE(r.stoppedForTermination);
  EXPECT_EQ(r.exitStatus, 128 + SIGTERM);
  EXPECT_TRUE(TakeTermination()) << "the request is still the door's to take";
  DrainSignalPipe();
}

}  // namespace
}  // namespace hatchwork::platform::lnx
