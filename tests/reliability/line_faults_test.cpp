// The built door against a line that cannot work and a caller who plays
// with flow control: a setting that cannot be used ends the start-up with
// one line that says which and why (status 2, the drop file untouched);
// SIGTERM and SIGQUIT end a call within a second however the caller holds
// the door's output, through the exit.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "reliability/reliability_support.h"
#include "support/temp_dir.h"

namespace hatchwork::reliability {
namespace {

// The door with this HATCHWORK_COM1 and nothing on its standard streams
// but a pipe for its error output; its status and what it said.
struct DoorRun {
  int status = -1;
  std::string errors;
};
DoorRun StartWithLine(const std::string& dir, const std::string& com1) {
  DoorRun run;
  int err[2];
  if (pipe(err) != 0) return run;
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (chdir(dir.c_str()) != 0) _exit(126);
    int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    dup2(devNull, 1);
    dup2(err[1], 2);
    for (int fd = 3; fd < 256; ++fd) close(fd);
    std::string com = "HATCHWORK_COM1=" + com1;
    std::string path = "PATH=" + e2e::DszDirectory() + ":/usr/bin:/bin";
    char console[] = "HATCHWORK_CONSOLE=none";
    char* envp[] = {com.data(), path.data(), console, nullptr};
    std::string program = e2e::DoorProgram();
    char cfg[] = "tollbooth.cfg";
    char* argv[] = {program.data(), cfg, nullptr};
    execve(program.c_str(), argv, envp);
    _exit(127);
  }
  close(err[1]);
  const double end = MonotonicSeconds() + 20;
  char buf[4096];
  for (;;) {
    struct pollfd p = {err[0], POLLIN, 0};
    int left = static_cast<int>((end - MonotonicSeconds()) * 1000);
    if (left <= 0 || poll(&p, 1, left) <= 0) break;
    ssize_t n = read(err[0], buf, sizeof buf);
    if (n <= 0) break;
    run.errors.append(buf, static_cast<size_t>(n));
  }
  close(err[0]);
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == 0) {
    usleep(200000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return run;
    }
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

TEST(LineFaults, AnUnusableLineSettingIsSaidInOneLineWithStatus2) {
  struct Case {
    std::string value;  // of HATCHWORK_COM1; "@" stands for the node directory
    const char* reason;
  };
  const Case cases[] = {
      {"fd:999", "descriptor 999 is not open"},
      {"@", "is a directory"},
      {"@/form.txt", "is a regular file"},
      {"/dev/no-such-line", "No such file or directory"},
      {"fd:one", "not a device path, fd:N or telnet:fd:N"},
  };
  for (const Case& c : cases) {
    hatchwork::testing::TempDir root;
    const std::string dir = root.path();
    e2e::Node node(dir);
    std::string value = c.value;
    if (value[0] == '@') value = dir + value.substr(1);
    SCOPED_TRACE(value);
    const std::string drop = e2e::ReadText(dir + "/DOOR.SYS");
    const unsigned long dropInode = InodeOf(dir + "/DOOR.SYS");
    DoorRun run = StartWithLine(dir, value);
    EXPECT_EQ(run.status, 2) << "a start-up failure, not a lost carrier";
    ASSERT_FALSE(run.errors.empty());
    EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << "one line: " << run.errors;
    EXPECT_NE(run.errors.find("HATCHWORK_COM1=" + value), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(c.reason), std::string::npos) << run.errors;
    EXPECT_EQ(InodeOf(dir + "/DOOR.SYS"), dropInode) << "nothing written back";
    EXPECT_EQ(e2e::ReadText(dir + "/DOOR.SYS"), drop);
    EXPECT_FALSE(e2e::Exists(dir + "/HATCHW.ERR"));
  }
}

// Writes what the pty takes now, up to bytes.size(); never blocks.
void Flood(e2e::Caller& caller, const std::string& bytes) {
  const int flags = fcntl(caller.master, F_GETFL);
  fcntl(caller.master, F_SETFL, flags | O_NONBLOCK);
  size_t done = 0;
  for (int tries = 0; tries < 200 && done < bytes.size(); ++tries) {
    ssize_t n = write(caller.master, bytes.data() + done, bytes.size() - done);
    if (n > 0)
      done += static_cast<size_t>(n);
    else
      usleep(2000);
  }
  fcntl(caller.master, F_SETFL, flags);
}

bool AtTheMenu(e2e::Caller& c) {
  if (!c.AnswerProbe() || !c.Expect("to Continue")) return false;
  c.Send("\r");
  return c.Expect("Please enter your selection now: ");
}

TEST(LineFaults, ATerminationRequestEndsTheCallWithinASecondHoweverTheOutputIsHeld) {
  struct Case {
    const char* name;
    int signal;
    // What the caller does at the menu before the board's signal.
    std::function<bool(e2e::Caller&)> play;
  };
  const std::string keys(6000, 'x');  // no selection: each one redraws the prompt
  const Case cases[] = {
      {"SIGQUIT at the menu", SIGQUIT, [](e2e::Caller&) { return true; }},
      {"SIGTERM with the output held by XOFF and a full queue", SIGTERM,
       [&](e2e::Caller& c) {
         c.Send("\x13");
         Flood(c, keys);
         usleep(300000);
         return true;
       }},
      {"SIGTERM after XON behind a full queue", SIGTERM,
       [&](e2e::Caller& c) {
         c.Send("\x13");
         Flood(c, keys);
         usleep(300000);
         c.Send("\x11");
         c.matched = c.seen.size();
         return c.Expect("Please enter your selection now: ", 10);  // the output goes on
       }},
      {"SIGHUP while the caller reads nothing", SIGHUP,
       [&](e2e::Caller& c) {
         Flood(c, keys);
         usleep(300000);
         return true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hatchwork::testing::TempDir root;
    const std::string dir = root.path();
    e2e::Node node(dir);
    const unsigned long dropInode = InodeOf(dir + "/DOOR.SYS");
    e2e::Caller caller;
    e2e::Door door(node, caller, e2e::LineKind::kStdio);
    ASSERT_TRUE(AtTheMenu(caller)) << caller.seen;
    ASSERT_TRUE(c.play(caller)) << "the caller's part";
    const double signalled = MonotonicSeconds();
    kill(door.pid, c.signal);
    int status = -1;
    while (status == -1 && MonotonicSeconds() < signalled + 10) status = door.Wait(0.05);
    const double took = MonotonicSeconds() - signalled;
    EXPECT_EQ(status, 0) << "through the exit";
    EXPECT_LT(took, kEndWithin) << "seconds from the signal to the end";
    Figure(std::string("line end after signal, ") + c.name, took);
    EXPECT_NE(InodeOf(dir + "/DOOR.SYS"), dropInode) << "the drop file is written back";
    EXPECT_FALSE(e2e::Exists(dir + "/HATCHW.ERR"));
  }
}

}  // namespace
}  // namespace hatchwork::reliability
