// SIGHUP and SIGTERM at random moments of a call: the built door runs with
// the sysop's console in a tmux pane and the caller on a pty, and a signal
// comes at a random time of the dialogue (menus, pauses, the transfer).
// Each run ends through the exit (status 0, the drop file written back, no
// error log, no program of the door left), and the sysop's terminal is as
// it was: the same terminal modes, the normal screen, the cursor shown.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "reliability/reliability_support.h"
#include "support/temp_dir.h"

namespace hatchwork::reliability {
namespace {

using e2e::Caller;
using e2e::Node;
using e2e::ShellQuote;
using hatchwork::testing::TempDir;

constexpr int kRuns = 12;

bool Installed(const char* program) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
    if (access((std::string(dir) + program).c_str(), X_OK) == 0) return true;
  return false;
}

// Processes whose working directory is dir.
std::vector<pid_t> ProcessesIn(const std::string& dir) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::filesystem::path cwd = std::filesystem::read_symlink(e.path() / "cwd", ec);
    if (!ec && cwd == dir) found.push_back(std::stoi(name));
  }
  return found;
}

TEST(Signals, AtRandomMomentsTheCallEndsInOrderAndTheConsoleIsRestored) {
  if (!Installed("tmux")) GTEST_SKIP() << "tmux is not installed";
  unsigned seed = std::random_device{}();
  if (const char* s = std::getenv("TOLLBOOTH_SIGNAL_SEED"))
    seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  std::printf("signal runs with TOLLBOOTH_SIGNAL_SEED=%u\n", seed);
  RecordProperty("signal_seed", std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> moment(0.0, 3.5);

  int hups = 0, terms = 0;
  for (int run = 0; run < kRuns; ++run) {
    const int sig = run % 2 == 0 ? SIGHUP : SIGTERM;
    const double after = moment(random);
    SCOPED_TRACE(std::string(sig == SIGHUP ? "SIGHUP" : "SIGTERM") + " at " + std::to_string(after) +
                 " s, run " + std::to_string(run));
    TempDir root;
    std::string dir = root.path() + "/node";
    mkdir(dir.c_str(), 0755);
    Node node(dir);
    unsigned long dropInode = InodeOf(dir + "/DOOR.SYS");
    Caller caller;  // its slave stays open until the door has the line

    e2e::Tmux pane;
    const std::string r = ShellQuote(root.path());
    std::string door = "cd " + ShellQuote(dir) +
                       " && PATH=" + ShellQuote(e2e::DszDirectory() + ":/usr/bin:/bin") +
                       " HATCHWORK_COM1=" + ShellQuote(caller.slavePath) + " exec " +
                       ShellQuote(e2e::DoorProgram()) + " tollbooth.cfg";
    std::string script = "cd " + r + "; stty -g > before; (" + door +
                         ") & echo $! > pid; wait $!; echo $? > status; " +
                         "stty -g > after; echo done > ended; sleep 60";
    ASSERT_TRUE(pane.Start(script));

    ASSERT_TRUE(caller.AnswerProbe()) << caller.seen;
    close(caller.slave);
    caller.slave = -1;
    std::string during;
    pane.Run({"display-message", "-p", "#{alternate_on}"}, &during);
    EXPECT_EQ(during, "1\n") << "the console has the sysop's terminal";
    pid_t pid = 0;
    for (int i = 0; i < 200 && pid == 0; ++i) {
      pid = std::atoi(e2e::ReadText(root.path() + "/pid").c_str());
      if (pid == 0) usleep(10000);
    }
    ASSERT_GT(pid, 0);

    // The caller goes through the dialogue until the signal comes.
    const Steps& steps = StepsToTransfer();
    size_t step = 0;
    const double fireAt = MonotonicSeconds() + after;
    while (MonotonicSeconds() < fireAt) {
      if (step < steps.size() && caller.Expect(steps[step].first, 0.01)) {
        caller.Send(steps[step].second);
        ++step;
      } else if (step >= steps.size()) {
        caller.Expect("\x01never", 0.01);  // keeps reading what the door sends
      }
    }
    kill(pid, sig);
    (sig == SIGHUP ? hups : terms)++;

    bool ended = false;
    for (int i = 0; i < 1000 && !ended; ++i) {
      ended = e2e::Exists(root.path() + "/ended");
      if (!ended) caller.Expect("\x01never", 0.01);
    }
    ASSERT_TRUE(ended) << "the door did not end";
    EXPECT_EQ(e2e::ReadText(root.path() + "/status"), "0\n") << "through the exit";
    EXPECT_EQ(e2e::ReadText(root.path() + "/after"), e2e::ReadText(root.path() + "/before"))
        << "terminal modes";
    std::string flags;
    pane.Run({"display-message", "-p", "#{alternate_on} #{cursor_flag}"}, &flags);
    EXPECT_EQ(flags, "0 1\n") << "normal screen, cursor shown";
    EXPECT_NE(InodeOf(dir + "/DOOR.SYS"), dropInode) << "the drop file is written back";
    EXPECT_FALSE(e2e::Exists(dir + "/HATCHW.ERR"));
    EXPECT_FALSE(e2e::Exists(dir + "/TOLBO.Dat"));
    std::vector<pid_t> left = ProcessesIn(dir);
    EXPECT_TRUE(left.empty()) << left.size() << " programs left";
    for (pid_t p : left) kill(p, SIGKILL);
  }
  RecordProperty("signal_runs", std::to_string(kRuns));
  RecordProperty("signal_sighup", std::to_string(hups));
  RecordProperty("signal_sigterm", std::to_string(terms));
}

}  // namespace
}  // namespace hatchwork::reliability
