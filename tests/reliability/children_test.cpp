// The built door with a child that does not give way: a transfer driver
// that ignores SIGTERM, waits for a receiver that never answers or has one
// that stopped reading, and an after-upgrade command that ignores SIGTERM
// or outlives the caller. The door ends within the shared bound of
// SIGTERM, and of SIGHUP while the line is up, through its exit; a
// caller's hang-up leaves the command its time; a command's kill grace
// lies inside its time limit.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "e2e/transfer_call.h"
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
using hatchwork::testing::WriteFile;

void Executable(const std::string& path, const std::string& script) {
  WriteFile(path, script);
  chmod(path.c_str(), 0755);
}

// A driver that logs a ZMODEM success at once.
constexpr const char* kDriverThatSucceeds =
    "#!/bin/sh\nprintf 'Z  24000 38400 bps 3400 cps   0 errors form.txt\\r\\n' >> dszlog.log\n";
// A driver that ignores SIGTERM and never ends by itself (the ignored
// signal stays ignored across the exec).
constexpr const char* kDriverThatIgnoresTerm = "#!/bin/sh\ntrap '' TERM\ntouch driving\nexec sleep 100\n";

// Waits for a file the child writes; false after timeoutSeconds.
bool AppearsWithin(const std::string& path, double timeoutSeconds) {
  const double end = MonotonicSeconds() + timeoutSeconds;
  while (!e2e::Exists(path)) {
    if (MonotonicSeconds() > end) return false;
    usleep(5000);
  }
  return true;
}

// Through the confirmation to the driver's start.
bool StartTheTransfer(Caller& caller) {
  if (!Confirmation(caller)) return false;
  caller.Send("B");
  return caller.Expect("Catch it!");
}

void ExpectEndedThroughTheExit(int status, const std::string& dir, unsigned long dropInode, pid_t session) {
  EXPECT_EQ(status, 0) << "through the exit";
  EXPECT_NE(InodeOf(dir + "/DOOR.SYS"), dropInode) << "the drop file is written back";
  EXPECT_FALSE(e2e::Exists(dir + "/HATCHW.ERR"));
  std::vector<pid_t> left = SessionProcesses(session);
  EXPECT_TRUE(left.empty()) << left.size() << " programs of the door still run";
  for (pid_t pid : left) kill(pid, SIGKILL);
}

struct DriverCase {
  const char* name;
  enum { kIgnoresTerm, kNoReceiver, kReceiverStopsReading } driver;  // the last two: the real dsz
  int signal;
};
void PrintTo(const DriverCase& c, std::ostream* os) { *os << c.name; }

class StuckDriver : public ::testing::TestWithParam<DriverCase> {};

TEST_P(StuckDriver, TheDoorEndsWithinTheBoundOfTheSignal) {
  const DriverCase& c = GetParam();
  TempDir root;
  const std::string dir = root.path() + "/node", bin = root.path() + "/bin";
  mkdir(dir.c_str(), 0755);
  mkdir(bin.c_str(), 0755);
  Node node(dir);
  const std::string record = e2e::ReadText(dir + "/record.txt");
  const unsigned long dropInode = InodeOf(dir + "/DOOR.SYS");
  std::map<std::string, std::string> env;
  if (c.driver == DriverCase::kIgnoresTerm) {
    Executable(bin + "/dsz", kDriverThatIgnoresTerm);
    env["PATH"] = bin + ":/usr/bin:/bin";
  }
  if (c.driver == DriverCase::kReceiverStopsReading)
    WriteFile(dir + "/form.txt", e2e::BinaryForm(10 << 20, 3));
  Caller caller;
  Door door(node, caller, LineKind::kDevicePath, env);
  ASSERT_TRUE(StartTheTransfer(caller)) << caller.seen.substr(caller.matched);
  // The stand-in is sleeping; the real driver's sender waits for a
  // receiver that never answers, or has one that took a megabyte and then
  // stopped reading the line.
  if (c.driver == DriverCase::kIgnoresTerm) {
    ASSERT_TRUE(AppearsWithin(dir + "/driving", 20));
  } else if (c.driver == DriverCase::kNoReceiver) {
    ASSERT_TRUE(
        caller.Expect("**\x18"
                      "B00"));
  } else {
    const std::string inbox = root.path() + "/inbox";
    mkdir(inbox.c_str(), 0755);
    e2e::Receiver r = e2e::Rz();
    r.stopAfter = 1 << 20;
    ASSERT_GE(e2e::ReceiveOn(caller.master, caller.seen, inbox, r).wire.size(), 1u << 20);
  }
  ASSERT_TRUE(door.Running());
  kill(door.pid, c.signal);
  const double sent = MonotonicSeconds();
  const int status = door.Wait(10);
  const double took = MonotonicSeconds() - sent;
  std::printf("%s: ended %.3f s after the signal\n", c.name, took);
  Figure(std::string("stuck_driver_end_seconds_") + c.name, took);
  EXPECT_LT(took, kEndWithin);
  ExpectEndedThroughTheExit(status, dir, dropInode, door.pid);
  EXPECT_EQ(e2e::ReadText(dir + "/record.txt"), record);
  EXPECT_FALSE(e2e::Exists(dir + "/TOLBO.Dat"));
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, StuckDriver,
    ::testing::Values(
        DriverCase{"ignores_sigterm_sigterm", DriverCase::kIgnoresTerm, SIGTERM},
        DriverCase{"ignores_sigterm_sighup", DriverCase::kIgnoresTerm, SIGHUP},
        DriverCase{"dsz_without_receiver_sigterm", DriverCase::kNoReceiver, SIGTERM},
        DriverCase{"dsz_without_receiver_sighup", DriverCase::kNoReceiver, SIGHUP},
        DriverCase{"dsz_receiver_stopped_reading_sigterm", DriverCase::kReceiverStopsReading, SIGTERM},
        DriverCase{"dsz_receiver_stopped_reading_sighup", DriverCase::kReceiverStopsReading, SIGHUP}),
    [](const auto& info) { return std::string(info.param.name); });

struct CommandCase {
  const char* name;
  const char* script;   // the after-upgrade command; it touches "started" first
  const char* seconds;  // its time limit
  enum { kSigterm, kSighup, kHangUp, kNothing } what;  // what comes once it has started
  bool controllingTerminal;  // the line is the door's terminal: a hang-up brings SIGHUP
  const char* outcome;       // as tolbo.log has it
  double ends;               // seconds after "started" within which the door is gone, plus the bound
};
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class SlowAfterUpgrade : public ::testing::TestWithParam<CommandCase> {};

TEST_P(SlowAfterUpgrade, TheDoorEndsInTimeAndTheUpgradeStands) {
  const CommandCase& c = GetParam();
  TempDir root;
  const std::string dir = root.path() + "/node", bin = root.path() + "/bin";
  mkdir(dir.c_str(), 0755);
  mkdir(bin.c_str(), 0755);
  Node node(dir);
  const unsigned long dropInode = InodeOf(dir + "/DOOR.SYS");
  Executable(bin + "/dsz", kDriverThatSucceeds);
  Executable(bin + "/notify-board", c.script);
  Caller caller;
  Door door(node, caller, LineKind::kStdio,
            {{"PATH", bin + ":/usr/bin:/bin"},
             {"TOLLBOOTH_AFTER_UPGRADE", "notify-board"},
             {"TOLLBOOTH_AFTER_UPGRADE_SECONDS", c.seconds}},
            -1, c.controllingTerminal);
  ASSERT_TRUE(StartTheTransfer(caller)) << caller.seen.substr(caller.matched);
  ASSERT_TRUE(caller.Expect("successfully downloaded")) << caller.seen.substr(caller.matched);
  ASSERT_TRUE(caller.Expect("to Continue"));
  caller.Send("\r");
  ASSERT_TRUE(AppearsWithin(dir + "/started", 20)) << "the command did not start";
  const double started = MonotonicSeconds();
  if (c.what == CommandCase::kSigterm) kill(door.pid, SIGTERM);
  if (c.what == CommandCase::kSighup) kill(door.pid, SIGHUP);
  if (c.what == CommandCase::kHangUp) caller.HangUp();
  const int status = door.Wait(20);
  const double took = MonotonicSeconds() - started;
  std::printf("%s: ended %.3f s after the command started\n", c.name, took);
  Figure(std::string("after_upgrade_end_seconds_") + c.name, took);
  EXPECT_LT(took, c.ends + kEndWithin);
  ExpectEndedThroughTheExit(status, dir, dropInode, door.pid);
  EXPECT_EQ(e2e::LineOf(e2e::ReadText(dir + "/record.txt"), 12), "20") << "the upgrade stands";
  EXPECT_NE(e2e::ReadText(dir + "/bulletin.txt").find("JOHN DOE"), std::string::npos);
  const std::string log = e2e::ReadText(dir + "/tolbo.log");
  EXPECT_NE(log.find(": notify-board " + std::string(c.outcome) + "\r\n"), std::string::npos) << log;
  if (c.what == CommandCase::kHangUp) {
    EXPECT_TRUE(e2e::Exists(dir + "/finished")) << "the command was cut short";
  }
}

constexpr const char* kIgnoresTerm = "#!/bin/sh\ntrap '' TERM\ntouch started\nexec sleep 100\n";
constexpr const char* kTakesASecond = "#!/bin/sh\ntouch started\nsleep 1\ntouch finished\n";

INSTANTIATE_TEST_SUITE_P(
    Commands, SlowAfterUpgrade,
    ::testing::Values(CommandCase{"ignores_sigterm_sigterm", kIgnoresTerm, "20", CommandCase::kSigterm, false,
                                  "stopped: the door was asked to end", 0},
                      CommandCase{"ignores_sigterm_sighup", kIgnoresTerm, "20", CommandCase::kSighup, false,
                                  "stopped: the door was asked to end", 0},
                      CommandCase{"ignores_sigterm_two_second_limit", kIgnoresTerm, "2",
                                  CommandCase::kNothing, false, "stopped after 2 seconds", 2},
                      CommandCase{"caller_hangs_up", kTakesASecond, "20", CommandCase::kHangUp, false,
                                  "exit 0", 1},
                      CommandCase{"caller_hangs_up_with_sighup", kTakesASecond, "20", CommandCase::kHangUp,
                                  true, "exit 0", 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hatchwork::reliability
