// The built door where something outside it never gives way: a line that
// never stops sending, another node that keeps the list locked, files that
// are FIFOs. In every case the door ends within a second of SIGTERM (or by
// itself, at once), uses next to no processor time while it waits, and
// changes nothing but the files it was asked to write.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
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

// The drop file is written back as the exit writes it (52 lines), and no
// other file of the node differs from before (no scratch file either).
void ExpectOnlyTheDropFileWrittenBack(const std::string& dir, std::map<std::string, std::string> before) {
  std::map<std::string, std::string> after = FilesUnder(dir);
  const std::string drop = after["DOOR.SYS"];
  EXPECT_EQ(drop.substr(0, 7), "COM1:\r\n");
  EXPECT_EQ(std::count(drop.begin(), drop.end(), '\n'), 52);
  after.erase("DOOR.SYS");
  before.erase("DOOR.SYS");
  EXPECT_EQ(after, before);
}

// Sends the signal and waits for the end; the seconds it took.
double EndBySignal(Door& door, int sig, const char* what, int& status) {
  kill(door.pid, sig);
  const double sent = MonotonicSeconds();
  status = door.Wait(10);
  const double took = MonotonicSeconds() - sent;
  std::printf("%s: ended %.3f s after signal %d\n", what, took, sig);
  return took;
}

// A caller whose side sends NUL bytes without end, as fast as the line
// takes them, for at most seconds; its pid.
pid_t FloodLine(int master, double seconds) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  const std::string zeros(4096, '\0');
  const double end = MonotonicSeconds() + seconds;
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  while (MonotonicSeconds() < end) {
    struct pollfd p = {master, POLLOUT, 0};
    if (poll(&p, 1, 100) < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) break;
    if (p.revents & POLLOUT && write(master, zeros.data(), zeros.size()) < 0 && errno != EAGAIN) break;
  }
  _exit(0);
}

TEST(Waits, ALineThatNeverStopsSendingStillEndsOnSigterm) {
  TempDir root;
  const std::string dir = root.path() + "/node";
  mkdir(dir.c_str(), 0755);
  Node node(dir);
  std::map<std::string, std::string> before = FilesUnder(dir);
  Caller caller;
  Door door(node, caller, LineKind::kDevicePath);
  const pid_t flood = FloodLine(caller.master, 20);
  // Past the probe's two seconds: the door reads NUL bytes at its prompt.
  usleep(3000 * 1000);
  ASSERT_TRUE(door.Running());
  int status = -1;
  const double took = EndBySignal(door, SIGTERM, "flooded line", status);
  kill(flood, SIGKILL);
  waitpid(flood, nullptr, 0);
  Figure("zero_line_end_seconds", took);
  EXPECT_EQ(status, 0) << "through the exit";
  EXPECT_LT(took, kEndWithin);
  ExpectOnlyTheDropFileWrittenBack(dir, before);
}

TEST(Waits, AListLockedByAnotherNodeIsWaitedForQuietlyAndASignalEndsTheWait) {
  double slowest = 0, busiest = 0;
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
    TempDir root;
    const std::string dir = root.path() + "/node";
    mkdir(dir.c_str(), 0755);
    Node node(dir);
    const std::string earlier = "EARLIER CALLER" + std::string(20, ' ') + "01-01-1993          00:00:00\r\n";
    {
      FILE* f = std::fopen((dir + "/TOLBO.Dat").c_str(), "wb");
      std::fputs(earlier.c_str(), f);
      std::fclose(f);
    }
    // Another node's door, stuck in its upgrade.
    int other = open((dir + "/TOLBO.Dat").c_str(), O_RDONLY);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    std::map<std::string, std::string> before = FilesUnder(dir);

    Caller caller;
    Door door(node, caller, LineKind::kDevicePath);
    ASSERT_TRUE(Transfer(caller)) << caller.seen.substr(caller.matched);
    const std::string inbox = root.path() + "/inbox";
    mkdir(inbox.c_str(), 0755);
    ASSERT_TRUE(ReceiveUntilLogged(caller, inbox, dir));
    ASSERT_TRUE(caller.Expect("to Continue"));
    caller.Send("\r");
    // The driver's log goes just before the upgrade takes the list's lock.
    for (int i = 0; i < 500 && e2e::Exists(dir + "/dszlog.log"); ++i) usleep(10000);
    ASSERT_FALSE(e2e::Exists(dir + "/dszlog.log"));
    usleep(200 * 1000);
    ASSERT_TRUE(door.Running());

    const double cpuBefore = CpuSeconds(door.pid);
    const double from = MonotonicSeconds();
    usleep(1500 * 1000);
    const double share = (CpuSeconds(door.pid) - cpuBefore) / (MonotonicSeconds() - from);
    std::printf("waiting for the list: %.2f%% of a processor\n", share * 100);
    busiest = std::max(busiest, share);
    // A generous bound: a spin would use all of a processor.
    EXPECT_LT(share, 0.05);

    int status = -1;
    const double took = EndBySignal(door, sig, "lock wait", status);
    slowest = std::max(slowest, took);
    close(other);
    EXPECT_EQ(status, 0) << "through the exit";
    EXPECT_LT(took, kEndWithin);

    // Neither the record nor the list changed; no bulletin, no scratch file.
    ExpectOnlyTheDropFileWrittenBack(dir, before);
    EXPECT_EQ(e2e::ReadText(dir + "/TOLBO.Dat"), earlier);
  }
  Figure("lock_wait_cpu_percent", busiest * 100);
  Figure("lock_wait_end_seconds", slowest);
}

TEST(Waits, AFileThatIsAFifoEndsTheCallAtOnceWithAnError) {
  struct Case {
    const char* file;
    const char* log;      // the error line's number and location
    const char* refusal;  // the start-up's line in tolbo.log, if it refuses
  };
  const std::vector<Case> cases = {
      {"DOOR.SYS", "ERROR #  75  in Line 30 ",
       "tollbooth: DOOR.SYS cannot be read: Path/File access error (error 75)"},
      {"record.txt", "ERROR #  75  in Line 0 ", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir root;
    const std::string dir = root.path() + "/node";
    mkdir(dir.c_str(), 0755);
    Node node(dir);
    const std::string fifo = dir + "/" + c.file;
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::map<std::string, std::string> before = FilesUnder(dir);
    Caller caller;
    Door door(node, caller, LineKind::kDevicePath);
    const double started = MonotonicSeconds();
    const int status = door.Wait(10);
    const double took = MonotonicSeconds() - started;
    EXPECT_EQ(status, 1) << "through the error report";
    // The probe's 2 s and the report's 2 s pause, no more.
    EXPECT_LT(took, 8.0) << "the door did not wait in open()";
    struct stat st {};
    EXPECT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it was";
    std::map<std::string, std::string> after = FilesUnder(dir);
    EXPECT_NE(after["HATCHW.ERR"].find(c.log), std::string::npos) << after["HATCHW.ERR"];
    after.erase("HATCHW.ERR");
    if (c.refusal != nullptr) {
      EXPECT_NE(after["tolbo.log"].find(c.refusal), std::string::npos) << after["tolbo.log"];
      after.erase("tolbo.log");
    }
    EXPECT_EQ(after, before) << "nothing written back";
  }
}

// A local logon with no console to show it is refused at once, not held
// until the caller's time runs out: whether the console is switched off or
// there is no terminal for one. The refusal is on standard error and in
// tolbo.log; the drop file is left as the board wrote it.
TEST(Waits, AHeadlessLocalLogonIsRefusedAtOnce) {
  for (const char* console : {"none", ""}) {
    SCOPED_TRACE(std::string("HATCHWORK_CONSOLE=") + console);
    TempDir root;
    const std::string dir = root.path() + "/node";
    mkdir(dir.c_str(), 0755);
    Node node(dir);
    std::string drop = e2e::ReadText(dir + "/DOOR.SYS");
    drop.replace(0, 5, "COM0:");
    hatchwork::testing::WriteFile(dir + "/DOOR.SYS", drop);
    const unsigned long dropInode = InodeOf(dir + "/DOOR.SYS");
    std::map<std::string, std::string> before = FilesUnder(dir);
    Caller caller;
    const double started = MonotonicSeconds();
    int status = -1;
    {
      // No terminal at all: no controlling terminal, no line.
      Door door(caller, {"/bin/sh", "-c", "exec \"$0\" tollbooth.cfg 2>stderr.txt", e2e::DoorProgram()}, dir,
                {{"PATH", "/usr/bin:/bin"}, {"HATCHWORK_CONSOLE", console}}, -1);
      status = door.Wait(10);
    }
    const double took = MonotonicSeconds() - started;
    std::printf("headless local logon (HATCHWORK_CONSOLE=%s): refused in %.3f s\n", console, took);
    if (*console != '\0') Figure("headless_local_logon_refusal_seconds", took);
    EXPECT_EQ(status, 2);
    EXPECT_LT(took, kEndWithin);
    std::map<std::string, std::string> after = FilesUnder(dir);
    const std::string said =
        "tollbooth: DOOR.SYS line 1 is COM0: (a local logon) and no console shows the local screen: set "
        "HATCHWORK_LINE=fd:0";
    EXPECT_EQ(after["stderr.txt"].rfind(said, 0), 0u) << after["stderr.txt"];
    EXPECT_EQ(std::count(after["stderr.txt"].begin(), after["stderr.txt"].end(), '\n'), 1);
    EXPECT_NE(after["tolbo.log"].find(said), std::string::npos) << after["tolbo.log"];
    EXPECT_EQ(std::count(after["tolbo.log"].begin(), after["tolbo.log"].end(), '\n'), 1);
    EXPECT_EQ(InodeOf(dir + "/DOOR.SYS"), dropInode) << "the drop file is not written back";
    after.erase("stderr.txt");
    after.erase("tolbo.log");
    EXPECT_EQ(after, before) << "nothing else written";
  }
}

// Boards that switch the console off see a refused start only on standard
// error or, where they discard that too, in tolbo.log: each refusal is one
// line in both, and nothing else in the node changes but HATCHW.ERR for an
// error the report logs.
TEST(Waits, AHeadlessRefusalIsOnStandardErrorAndInTheNodesLog) {
  struct Case {
    const char* what;
    const char* configured;  // configuration line 1
    const char* file;        // the drop file written, if any
    std::string bytes;
    int status;
    const char* said;
  };
  const Case cases[] = {
      {"empty DOOR.SYS", "DOOR.SYS", "DOOR.SYS", "", 2,
       "tollbooth: Error reading DOOR.SYS: the file is empty or too short"},
      {"3-line DOOR32.SYS", "DOOR32.SYS", "DOOR32.SYS", "2\r\n5\r\n38400\r\n", 2,
       "tollbooth: Error reading DOOR32.SYS: the file is empty or too short"},
      {"unknown drop file", "XTRN.DAT", "XTRN.DAT", "whatever\r\n", 2,
       "tollbooth: configuration error: line 1 names \"XTRN.DAT\"; it must be the path to one of the "
       "following: USER.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT, DORINFOx.DEF, SFDOORS.DAT, "
       "CHAIN.TXT or DOOR32.SYS."},
      {"missing drop file", "CHAIN.TXT", nullptr, "", 1,
       "tollbooth: CHAIN.TXT cannot be read: File not found (error 53)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir root;
    const std::string dir = root.path() + "/node";
    mkdir(dir.c_str(), 0755);
    Node node(dir);
    unlink((dir + "/DOOR.SYS").c_str());
    std::string cfg = e2e::ReadText(dir + "/tollbooth.cfg");
    hatchwork::testing::WriteFile(dir + "/tollbooth.cfg", cfg.replace(0, 8, c.configured));
    if (c.file != nullptr) hatchwork::testing::WriteFile(dir + "/" + c.file, c.bytes);
    std::map<std::string, std::string> before = FilesUnder(dir);
    Caller caller;
    int status = -1;
    {
      Door door(caller, {"/bin/sh", "-c", "exec \"$0\" tollbooth.cfg 2>stderr.txt", e2e::DoorProgram()}, dir,
                {{"PATH", "/usr/bin:/bin"}, {"HATCHWORK_CONSOLE", "none"}}, -1);
      status = door.Wait(20);
    }
    EXPECT_EQ(status, c.status);
    std::map<std::string, std::string> after = FilesUnder(dir);
    EXPECT_EQ(after["stderr.txt"], std::string(c.said) + "\n");
    const std::string& logged = after["tolbo.log"];
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
    EXPECT_TRUE(logged.ends_with(std::string(" ") + c.said + "\r\n")) << logged;
    after.erase("stderr.txt");
    after.erase("tolbo.log");
    EXPECT_EQ(after.count("HATCHW.ERR"), c.status == 1 ? 1u : 0u);
    after.erase("HATCHW.ERR");
    EXPECT_EQ(after, before) << "nothing else written";
  }
}

TEST(Waits, AHundredMegabyteNameInTheDropFileIsRefusedWithoutBeingHeld) {
  TempDir root;
  const std::string dir = root.path() + "/node";
  mkdir(dir.c_str(), 0755);
  Node node(dir);
  std::map<std::string, std::string> before = FilesUnder(dir);
  before.erase("DOOR.SYS");
  {
    // Written a megabyte at a time: this process never holds the name, so
    // the door forked from it starts small.
    const std::string drop = e2e::ReadText(dir + "/DOOR.SYS");
    const size_t at = drop.find("JOHN DOE");
    FILE* f = std::fopen((dir + "/DOOR.SYS").c_str(), "wb");
    std::fwrite(drop.data(), 1, at, f);
    const std::string megabyte(1 << 20, 'N');
    for (int i = 0; i < 100; ++i) std::fwrite(megabyte.data(), 1, megabyte.size(), f);
    std::fwrite(drop.data() + at + 8, 1, drop.size() - at - 8, f);
    std::fclose(f);
  }
  const unsigned long dropInode = InodeOf(dir + "/DOOR.SYS");
  // The call runs in a child of its own: the largest resident size of a
  // process's children counts every child it ever waited for, and this
  // test may share its process with calls that were larger.
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t runner = fork();
  ASSERT_GE(runner, 0);
  if (runner == 0) {
    close(report[0]);
    Caller caller;
    int doorStatus = -1;
    {
      Door door(node, caller, LineKind::kDevicePath);
      doorStatus = door.Wait(20);
    }
    struct rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    const long long sizes[2] = {doorStatus, static_cast<long long>(usage.ru_maxrss)};
    _exit(write(report[1], sizes, sizeof sizes) == static_cast<ssize_t>(sizeof sizes) ? 0 : 1);
  }
  close(report[1]);
  long long sizes[2] = {-1, 0};
  const ssize_t got = read(report[0], sizes, sizeof sizes);
  close(report[0]);
  waitpid(runner, nullptr, 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof sizes)) << "the call's runner gave no report";
  const int status = static_cast<int>(sizes[0]);
  const double megabytes = static_cast<double>(sizes[1]) / 1024;
  std::printf("100 MB name: the door's largest resident size %.1f MB\n", megabytes);
  Figure("long_name_rss_megabytes", megabytes);
  EXPECT_EQ(status, 1) << "through the error report";
  EXPECT_LT(megabytes, 64) << "the name was held whole";
  EXPECT_EQ(InodeOf(dir + "/DOOR.SYS"), dropInode) << "the drop file is not written back";
  std::map<std::string, std::string> after = FilesUnder(dir);
  EXPECT_NE(after["HATCHW.ERR"].find("ERROR #  23  in Line 30 "), std::string::npos) << after["HATCHW.ERR"];
  after.erase("HATCHW.ERR");
  after.erase("DOOR.SYS");
  // The refusal's line, cut short: the name is not held or logged whole.
  EXPECT_NE(after["tolbo.log"].find("DOOR.SYS cannot be read"), std::string::npos);
  EXPECT_LT(after["tolbo.log"].size(), 4096u);
  after.erase("tolbo.log");
  EXPECT_TRUE(after == before) << "nothing else written";
}

// Names of every entry of dir, hidden ones included.
std::set<std::string> NamesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

TEST(Waits, ADoorKilledWhileItBuildsTheBulletinLeavesNoScratchFile) {
  // A few kills here; scripts/reliability asks for more.
  int runs = 3;
  if (const char* n = std::getenv("TOLLBOOTH_KILL_RUNS")) runs = std::max(1, std::atoi(n));
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delayMs(0, 60);
  int beforeBulletin = 0;
  for (int run = 0; run < runs; ++run) {
    const int delay = delayMs(random);
    SCOPED_TRACE("run " + std::to_string(run) + ", killed " + std::to_string(delay) +
                 " ms after the upgrade");
    TempDir root;
    const std::string dir = root.path() + "/node";
    const std::string bin = root.path() + "/bin";
    mkdir(dir.c_str(), 0755);
    mkdir(bin.c_str(), 0755);
    Node node(dir);
    // A driver that logs a ZMODEM success, and a list long enough that
    // building its bulletin takes a while.
    hatchwork::testing::WriteFile(
        bin + "/dsz",
        "#!/bin/sh\nprintf 'Z  24000 38400 bps 3400 cps   0 errors form.txt\\r\\n' >> dszlog.log\n");
    chmod((bin + "/dsz").c_str(), 0755);
    std::string list;
    const std::string line = "CALLER" + std::string(28, ' ') + "01-01-1993          00:00:00\r\n";
    for (int i = 0; i < 300000; ++i) list += line;
    hatchwork::testing::WriteFile(dir + "/TOLBO.Dat", list);
    const std::set<std::string> names = NamesIn(dir);
    const unsigned long recordInode = InodeOf(dir + "/record.txt");

    Caller caller;
    Door door(node, caller, LineKind::kDevicePath, {{"PATH", bin + ":/usr/bin:/bin"}});
    ASSERT_TRUE(Confirmation(caller)) << caller.seen.substr(caller.matched);
    caller.Send("B");
    ASSERT_TRUE(caller.Expect("successfully downloaded") && caller.Expect("to Continue"));
    caller.Send("\r");
    // The record is renamed into place just before the bulletin is built.
    for (int i = 0; i < 2000 && InodeOf(dir + "/record.txt") == recordInode; ++i) usleep(1000);
    usleep(static_cast<useconds_t>(delay) * 1000);
    kill(door.pid, SIGKILL);
    door.Wait(10);

    std::set<std::string> after = NamesIn(dir);
    if (!after.count("bulletin.txt")) ++beforeBulletin;
    after.erase("bulletin.txt");
    EXPECT_EQ(after, names) << "a scratch file or another stray file was left";
    if (e2e::Exists(dir + "/bulletin.txt")) {
      const std::string bulletin = e2e::ReadText(dir + "/bulletin.txt");
      EXPECT_EQ(bulletin.substr(bulletin.size() - 9), "@PAUSE@\r\n") << "a bulletin is whole or absent";
    }
  }
  Figure("kill_runs", std::to_string(runs));
  Figure("kill_before_bulletin", std::to_string(beforeBulletin));
}

}  // namespace
}  // namespace hatchwork::reliability
