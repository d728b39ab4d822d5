// door_bench: runs the built door as a board would (the caller on a pty as
// standard input and output, no sysop console) and prints what it costs, as
// Markdown sections for docs/performance.md.
//
//   door_bench idle [seconds]     CPU and wakeups at the main menu
//   door_bench echo [keys]        key-to-echo latency, write calls per screen
//   door_bench startup [runs]     exec to the first byte, per drop-file format
//   door_bench memory             peak resident size of a whole call
//   door_bench scale [n...]       n doors at the menu at once
//   door_bench floor [rounds [door name]]
//                                 start-up, memory, echo and idle against
//                                 a C program and cat on the same pty; the
//                                 memory also of a second build of the door
//
// Figures come from the kernel's own counters of the door's process
// (/proc/PID/schedstat, status, io, smaps_rollup): nothing is added to the
// door to measure it.
#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/clock.h"
#include "support/door_sys.h"
#include "support/pty_text.h"

extern char** environ;

namespace {

// Both directories come in as build macros. They are used in paths handed to processes that start
// in another working directory, so they have to be absolute.
const std::string kBinaryDir = TOLLBOOTH_BINARY_DIR;
const std::string kSourceDir = TOLLBOOTH_SOURCE_DIR;
// The ANSI request for the cursor position. The door sends it to find out what terminal it has,
// and ToMainMenu and ScaleOnce answer it with a position report.
const std::string kProbe = "\x1b[6n";
const std::string kMenuPrompt = "Please enter your selection now: ";
// The tail of the pause line shared by the splash, the help screen, the introduction and the end
// of a call. Matching a fragment leaves the words before it free to differ.
const std::string kPause = "to Continue";

using hatchwork::posix::MonotonicSeconds;

// std::exit does not unwind the stack, so destructors of the callers' locals do not run on this
// path.
[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "door_bench: %s\n", what.c_str());
  std::exit(1);
}

// A file that cannot be opened gives an empty string, which Fixture and Stats take as their sign
// of failure. Reading the stream to its end, not by file size, matters for /proc, whose files
// report a size of zero.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
  if (!f) Die("cannot write " + path);
}

// The last line gets its CR LF too, so the result is a complete DOS text file.
std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// An empty fixture counts as missing, since ReadFile cannot tell the two apart.
std::string Fixture(const std::string& name) {
  std::string data = ReadFile(kSourceDir + "/tests/fixtures/dropfiles/" + name);
  if (data.empty()) Die("missing fixture " + name);
  return data;
}

// Takes the samples by value because it sorts them. The rank is rounded to the nearest sample with
// no interpolation: 1000 values at p = 99 give 0.99 * 999 + 0.5 = 989.51, so index 989. p = 0 is
// the minimum, p = 100 the maximum, and no samples give 0.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

const char* Verdict(bool ok) { return ok ? "met" : "**not met**"; }

// ------------------------------------------------------------------ nodes

// A fresh node directory with the door's configuration, a record file, the
// form and the log template; the drop file is the caller's choice.
class Node {
 public:
  explicit Node(const std::string& dropFileLine) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/door-bench-XXXXXX";
    if (!mkdtemp(tmpl)) Die("mkdtemp");
    dir = tmpl;
    // The drop file's name is the first line, and the record and form names must match the files
    // written below. The door is started in this directory, so plain names are enough.
    WriteFile(dir + "/tollbooth.cfg", Lines({dropFileLine, "The Bench Board", "unused", "unused",
                                             "record.txt", "form.txt", "20", "bulletin.txt"}));
    std::vector<std::string> record;
    for (int i = 1; i <= 18; ++i) record.push_back("record line " + std::to_string(i));
    WriteFile(dir + "/record.txt", Lines(record));
    std::string form = "REGISTRATION FORM\r\n";
    for (int i = 0; i < 400; ++i) form += "Name: ____________ Phone: ____________\r\n";
    WriteFile(dir + "/form.txt", form);
    WriteFile(dir + "/tolbo.def", "E no transfer log\r\n");
  }
  // A process that runs in the directory must be gone before this. Callers get that by declaring
  // the Node ahead of its DoorProcess, since locals are destroyed in reverse order.
  ~Node() {
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "door_bench: could not remove %s\n", dir.c_str());
  }
  // The object owns its directory; a copy would remove it a second time, or while the other still
  // used it.
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  void Put(const std::string& name, const std::string& bytes) {
    size_t slash = name.rfind('/');
    // Makes one directory level. The result of mkdir is not looked at because a second file for
    // the same directory, such as NODE1/USERS.SYS after NODE1/PCBOARD.SYS, finds it already there;
    // if it is really missing, WriteFile ends the run.
    if (slash != std::string::npos) mkdir((dir + "/" + name.substr(0, slash)).c_str(), 0755);
    WriteFile(dir + "/" + name, bytes);
  }
  std::string dir;
};

std::string DoorSysText() { return Lines(hatchwork::testing::RemoteCallerDoorSys()); }

std::unique_ptr<Node> DoorSysNode() {
  auto node = std::make_unique<Node>("DOOR.SYS");
  node->Put("DOOR.SYS", DoorSysText());
  return node;
}

// ------------------------------------------------------------- processes

struct ProcStats {
  double cpuSeconds = 0;  // time on a CPU (schedstat, nanoseconds)
  // Voluntary switches are those where the process blocked by itself, involuntary ones those where
  // the scheduler took the CPU away. The idle figures add the two.
  long voluntarySwitches = 0;
  long involuntarySwitches = 0;
  long writeCalls = 0;  // io: syscw
  long timesRun = 0;    // schedstat: times put on a CPU
  long rssKb = 0;
  long rssAnonKb = 0;  // private memory: heap, stack, written pages
  // The kernel's high-water mark of resident memory. It does not fall while the program runs, so
  // one late reading covers what came before.
  long hwmKb = 0;
  // Filled in when Stats is asked for it, and 0 otherwise.
  long pssKb = 0;
  // False when the process had no memory left to report: gone, or ended and not yet waited for.
  // The memory fields mean nothing then.
  bool ok = false;
};

// Looks for a newline, the name and a colon, so "voluntary_ctxt_switches" cannot match inside
// "nonvoluntary_ctxt_switches". Callers put a newline before the text so that its first line can
// match as well. A missing field gives -1.
long StatusField(const std::string& status, const std::string& name) {
  size_t at = status.find("\n" + name + ":");
  if (at == std::string::npos) return -1;
  // The 2 steps over the newline and the colon; strtol then skips the blanks and stops at a unit
  // such as " kB".
  return std::strtol(status.c_str() + at + name.size() + 2, nullptr, 10);
}

// One snapshot of the kernel's counters, which run from the start of the process. Callers take two
// and subtract. The files are read one after another, so the values are not from exactly the same
// instant.
ProcStats Stats(pid_t pid, bool withPss = false) {
  ProcStats s;
  const std::string base = "/proc/" + std::to_string(pid);
  std::string sched = ReadFile(base + "/schedstat");
  std::string status = "\n" + ReadFile(base + "/status");
  std::string io = "\n" + ReadFile(base + "/io");
  // The status text always holds the newline put in front, so a size below 2 means that nothing
  // was read.
  if (sched.empty() || status.size() < 2) return s;
  char* field = nullptr;
  // The line holds three numbers: nanoseconds run, nanoseconds waiting, times run. "2500000 40000
  // 12" gives 0.0025 s of CPU and timesRun 12. Each strtod leaves field at the start of the next
  // number, so the order of these calls matters.
  s.cpuSeconds = std::strtod(sched.c_str(), &field) / 1e9;
  std::strtod(field, &field);  // time spent waiting for a CPU
  s.timesRun = std::strtol(field, nullptr, 10);
  s.voluntarySwitches = StatusField(status, "voluntary_ctxt_switches");
  s.involuntarySwitches = StatusField(status, "nonvoluntary_ctxt_switches");
  s.rssKb = StatusField(status, "VmRSS");
  s.rssAnonKb = StatusField(status, "RssAnon");
  s.hwmKb = StatusField(status, "VmHWM");
  s.writeCalls = StatusField(io, "syscw");
  // Read on request, since the kernel has to walk the process's mappings to make this sum.
  if (withPss) s.pssKb = StatusField("\n" + ReadFile(base + "/smaps_rollup"), "Pss");
  // A process that has ended but not been waited for still has a status file, without the Vm
  // lines. VmHWM is then -1 and marks the snapshot as unusable.
  s.ok = s.hwmKb >= 0;
  return s;
}

// The door on a fresh pty: the caller's end is ours, the door has the
// other as its standard input and output, in a session of its own (so no
// sysop console), with the stand-in DSZ on its PATH.
class DoorProcess : public hatchwork::testing::PtyText {
 public:
  // Starts the program at once; when the constructor returns, pid and startTime are set and output
  // may already be waiting. The node's directory must outlive the process. raw is for the plain
  // programs used as a floor.
  explicit DoorProcess(const Node& node, const std::string& program = kBinaryDir + "/tollbooth",
                       std::vector<std::string> args = {"tollbooth.cfg"}, bool raw = false) {
    int slave = -1;
    struct winsize ws = {25, 80, 0, 0};
    if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0)
      Die(std::string("openpty: ") + strerror(errno));
    // By default the line itself echoes input and holds it back until a line end. Raw mode turns
    // both off, so a lone "x" reaches cat at once and the "x" that comes back was written by cat,
    // not by the pty.
    if (raw) {
      struct termios tio {};
      tcgetattr(slave, &tio);
      cfmakeraw(&tio);
      tcsetattr(slave, TCSANOW, &tio);
    }
    // The child must have no copy of the master: with one left open there, closing ours would not
    // hang up the line. dup2 clears the flag on the copies, so the child keeps descriptors 0 and
    // 1.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    // Lets Drain take what is there and return instead of blocking. The flag belongs to the open
    // file and not to this descriptor, which matters when Memory lends the line to rz.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

    // This list replaces the environment instead of adding to it, so a run does not depend on the
    // variables of the shell it was started from.
    std::vector<std::string> env = {"PATH=" + kBinaryDir + "/tools/dsz:/usr/bin:/bin",
                                    "HATCHWORK_CONSOLE=none", "HOME=/tmp", "TERM=ansi"};
    // COM1 to COM4 get the same setting, so it does not matter which of these four ports the drop
    // file names.
    for (int port = 1; port <= 4; ++port) env.push_back("HATCHWORK_COM" + std::to_string(port) + "=fd:0");
    // The pointers refer to the strings in env, so env must not change from here until the spawn.
    // The same holds for argvText and argv below.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvText = {program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child carries out these actions in the order they were added, before the exec. That
    // makes "tollbooth.cfg" and the drop file relative to the node's directory.
    posix_spawn_file_actions_addchdir_np(&fa, node.dir.c_str());
    posix_spawn_file_actions_adddup2(&fa, slave, 0);
    posix_spawn_file_actions_adddup2(&fa, slave, 1);
    // Error output is kept off the caller's line, where it would count as bytes sent or be
    // searched for prompts.
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The new session has no controlling terminal, and the child inherits the pty already open
    // instead of opening it. Closing the master therefore shows up as an end of input and not as a
    // SIGHUP.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    // Taken as the last step before the spawn, so that making the pty and the argument lists is
    // not measured.
    startTime = MonotonicSeconds();
    int rc = posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // While our copy of the slave is open, the master never reports a hang-up, even after the door
    // has ended.
    close(slave);
    // posix_spawn returns the error number itself and does not report through errno.
    if (rc != 0) Die("spawn " + program + ": " + strerror(rc));
  }
  ~DoorProcess() {
    // Once the process has been waited for, its pid may belong to another one, so ended_ must be
    // set wherever a wait succeeds. The wait after the kill leaves no zombie behind.
    if (pid > 0 && !ended_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  int Fd() const { return master_; }

  // Takes what the door has sent so far; false once its side is closed.
  bool Drain() { return Read(master_, 0); }

  bool WaitReadable(double timeoutSeconds) {
    // poll also returns for a hang-up, so true can mean an end of line; Drain then finds out which
    // it was. The timeout is cut to whole milliseconds: 0.0125 s waits 12 ms.
    struct pollfd p = {master_, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(timeoutSeconds * 1000)) > 0;
  }

  // Reads until text appears after the last match.
  bool Expect(const std::string& text, double timeoutSeconds = 20) {
    return PtyText::Expect(master_, text, timeoutSeconds);
  }

  // Takes whatever comes for a while.
  void Settle(double seconds) {
    // The end is fixed at the start, so output that keeps coming does not lengthen the wait. The
    // loop has to stop at a hang-up, because poll would then return at once each time and the loop
    // would spin.
    const double end = MonotonicSeconds() + seconds;
    for (double left = seconds; left > 0 && !hungUp; left = end - MonotonicSeconds())
      if (WaitReadable(left)) Drain();
  }

  void Send(const std::string& bytes) {
    // The line does not block, so a full buffer would show up as a short count. What is sent here
    // is a key or a short reply, so anything but a complete write ends the run.
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      Die("short write to the door's line");
  }

  // Probe answered as an ANSI terminal, splash passed: at the main menu.
  void ToMainMenu() {
    if (!Expect(kProbe)) Die("no terminal probe from the door");
    // The answer to the probe: cursor at row 24, column 80. Each step here waits for its text
    // before typing, so no key arrives ahead of the prompt it is meant for.
    Send("\x1b[24;80R");
    if (!Expect(kPause)) Die("no splash screen");
    Send("\r");
    if (!Expect(kMenuPrompt)) Die("no main menu");
  }

  // Closes the caller's end (a hang-up on a line that is not the process's
  // controlling terminal) and returns the seconds until the process was
  // gone, or -1 when it was still there after timeoutSeconds.
  double HangUpAndWait(double timeoutSeconds) {
    // Opened before the line is closed, so the exit cannot slip past. A pidfd becomes readable
    // when its process ends, which lets one poll time the exit without the steps a waitpid loop
    // would add.
    int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidFd < 0) Die(std::string("pidfd_open: ") + strerror(errno));
    const double t0 = MonotonicSeconds();
    close(master_);
    // Tells the destructor that the descriptor is closed already. After this the object can no
    // longer send or read.
    master_ = -1;
    struct pollfd p = {pidFd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(timeoutSeconds * 1000));
    const double gone = MonotonicSeconds() - t0;
    close(pidFd);
    // ended_ stays false here, so the destructor still kills the process.
    if (ready <= 0) return -1;
    waitpid(pid, nullptr, 0);
    ended_ = true;
    return gone;
  }

  // Returns the exit status, or 128 plus the signal's number as a shell does (137 for SIGKILL), or
  // -1 while the process still runs. The -1 lets callers try again.
  int Wait(double timeoutSeconds) {
    const double end = MonotonicSeconds() + timeoutSeconds;
    int status = 0;
    while (MonotonicSeconds() < end) {
      // Output has to be taken while waiting: a door blocked on a full line would never reach its
      // exit.
      Drain();
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      WaitReadable(0.01);
    }
    return -1;
  }

  pid_t pid = -1;
  double startTime = 0;

 private:
  int master_ = -1;
  bool ended_ = false;
};

// ------------------------------------------------------------------- idle

int Idle(double seconds) {
  auto node = DoorSysNode();
  DoorProcess door(*node);
  door.ToMainMenu();
  // The screen's last write settles before the window opens.
  door.Settle(0.2);
  // The first snapshot is taken before the clock starts and the second after it stops, so work at
  // either edge of the window is counted and not lost.
  ProcStats a = Stats(door.pid);
  const double t0 = MonotonicSeconds();
  // Output is kept in seen, so growth beyond this size is what the door sent unasked.
  size_t before = door.seen.size();
  while (MonotonicSeconds() - t0 < seconds) {
    // Sleeps in poll for what is left of the window, so with a silent door this program stays off
    // the CPU as well.
    if (door.WaitReadable(seconds - (MonotonicSeconds() - t0))) door.Drain();
    if (door.hungUp) Die("the door hung up while idle");
  }
  const double wall = MonotonicSeconds() - t0;
  ProcStats b = Stats(door.pid);
  // CPU time over wall time: 0.5 ms used in 20 s gives 0.000025, well under the goal of 0.001.
  const double cpuRate = (b.cpuSeconds - a.cpuSeconds) / wall;
  const long switches =
      (b.voluntarySwitches - a.voluntarySwitches) + (b.involuntarySwitches - a.involuntarySwitches);
  const double switchRate = static_cast<double>(switches) / wall;

  std::printf("## Idle at the main menu\n\n");
  std::printf("One door waiting at the main menu for %.1f s of wall time, headless, the caller silent.\n\n",
              wall);
  std::printf("| figure | measured | goal | |\n|---|---|---|---|\n");
  std::printf("| CPU seconds per wall second | %.3g (%.3f ms of CPU in all) | < 0.001 | %s |\n", cpuRate,
              (b.cpuSeconds - a.cpuSeconds) * 1000, Verdict(cpuRate < 0.001));
  std::printf("| context switches per second | %.3f (%ld voluntary, %ld involuntary) | < 1 | %s |\n",
              switchRate, b.voluntarySwitches - a.voluntarySwitches,
              b.involuntarySwitches - a.involuntarySwitches, Verdict(switchRate < 1));
  std::printf("| bytes sent to the silent caller | %zu | 0 | %s |\n\n", door.seen.size() - before,
              Verdict(door.seen.size() == before));
  return 0;
}

// ------------------------------------------------------------------- echo

// The same round trip through /bin/cat on a raw pty: what the pty and the
// scheduler cost without the door.
std::vector<double> EchoFloor(int keys) {
  // cat reads no configuration; the node is there just to give it a working directory.
  Node node("unused");
  DoorProcess cat(node, "/bin/cat", {}, true);
  std::vector<double> t;
  for (int i = 0; i < keys; ++i) {
    size_t from = cat.seen.size();
    const double t0 = MonotonicSeconds();
    cat.Send("x");
    // On the raw line whatever comes back is cat's answer, so growth of the output is enough to
    // end the timing.
    while (cat.seen.size() == from) {
      if (!cat.WaitReadable(5)) Die("no echo from cat");
      cat.Drain();
    }
    t.push_back((MonotonicSeconds() - t0) * 1e6);
  }
  return t;
}

int Echo(int keys) {
  // Measured before the door is started, so the two do not compete for the CPU.
  const std::vector<double> floor = EchoFloor(keys);
  auto node = DoorSysNode();
  DoorProcess door(*node);
  door.ToMainMenu();
  door.Settle(0.2);

  // Every key is an invalid menu choice: the door echoes it, shows the
  // message and draws the selection list again, one screen per key.
  std::vector<double> toEcho, toScreen;
  ProcStats a = Stats(door.pid);
  for (int i = 0; i < keys; ++i) {
    size_t from = door.seen.size();
    // Moves the search position to the end of what has arrived, so the Expect below cannot be
    // satisfied by the prompt already on the screen.
    door.matched = from;
    const double t0 = MonotonicSeconds();
    door.Send("x");
    double echoAt = 0;
    const double end = t0 + 5;
    // Takes the time when a read has brought in an "x" sent after the key. poll waits in steps of
    // 100 ms, which sets how often the 5 s limit is looked at but does not delay the echo's time.
    while (MonotonicSeconds() < end && echoAt == 0) {
      struct pollfd p = {door.Fd(), POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        door.Drain();
        if (door.seen.find('x', from) != std::string::npos) echoAt = MonotonicSeconds();
      }
    }
    if (echoAt == 0) Die("no echo");
    toEcho.push_back((echoAt - t0) * 1e6);
    if (!door.Expect(kMenuPrompt, 5)) Die("no menu after a key");
    // Counted from the same start as the echo, so this figure includes it.
    toScreen.push_back((MonotonicSeconds() - t0) * 1e6);
  }
  ProcStats b = Stats(door.pid);
  const long keyWrites = b.writeCalls - a.writeCalls;

  // Whole screens: the help screen and its pause, then the main menu.
  const int rounds = 50;
  ProcStats c = Stats(door.pid);
  for (int i = 0; i < rounds; ++i) {
    door.Send("B");
    if (!door.Expect(kPause, 5)) Die("no help screen");
    door.Settle(0.002);  // the pause prompt's last bytes
    door.Send("\r");
    if (!door.Expect(kMenuPrompt, 5)) Die("no main menu after help");
  }
  // Gives the door time to finish the last screen before its write count is read.
  door.Settle(0.05);
  ProcStats d = Stats(door.pid);
  const long screenWrites = d.writeCalls - c.writeCalls;

  const double median = Percentile(toEcho, 50), p99 = Percentile(toEcho, 99);
  std::printf("## Echo over a pty\n\n");
  std::printf(
      "%d keys typed at the main menu, each sent when the previous screen had arrived. "
      "Each key is an invalid choice, so its echo travels in the same write as the "
      "message and the selection list drawn after it (output is gathered until the "
      "door next waits).\n\n",
      keys);
  std::printf("| figure | measured | goal | |\n|---|---|---|---|\n");
  std::printf("| key to echo, median | %.1f us | < 100 us | %s |\n", median, Verdict(median < 100));
  std::printf("| key to echo, 99th percentile | %.1f us | < 1000 us | %s |\n", p99, Verdict(p99 < 1000));
  std::printf("| key to echo, maximum | %.1f us | | |\n", Percentile(toEcho, 100));
  std::printf("| key to the whole next screen, median | %.1f us | | |\n", Percentile(toScreen, 50));
  // The CPU time between the two snapshots covers the whole answer to a key, the redrawn list
  // included, and not just the echo.
  std::printf("| door's CPU time per key (echo and screen) | %.1f us | | |\n",
              (b.cpuSeconds - a.cpuSeconds) * 1e6 / keys);
  std::printf("| floor: /bin/cat on a raw pty, median | %.1f us | | |\n", Percentile(floor, 50));
  std::printf("| floor: /bin/cat on a raw pty, 99th percentile | %.1f us | | |\n", Percentile(floor, 99));
  std::printf("| door's own share of the median (door minus floor) | %.1f us | | |\n\n",
              median - Percentile(floor, 50));

  // The verdict uses the unrounded quotient: 1001 writes for 1000 keys print as 1.00 but miss the
  // goal.
  const double perKey = static_cast<double>(keyWrites) / keys;
  const double perScreen = static_cast<double>(screenWrites) / (2.0 * rounds);
  std::printf("## Write calls per screen\n\n");
  std::printf(
      "Write system calls of the door's process (/proc/PID/io syscw), counted over "
      "whole screens.\n\n");
  std::printf("| screens | write calls | per screen | goal | |\n|---|---|---|---|---|\n");
  std::printf("| %d invalid menu keys (echo, message, selection list) | %ld | %.2f | 1 | %s |\n", keys,
              keyWrites, perKey, Verdict(perKey <= 1.0));
  std::printf("| %d help screens and %d main menus | %ld | %.2f | 1 | %s |\n\n", rounds, rounds, screenWrites,
              perScreen, Verdict(perScreen <= 1.0));
  return 0;
}

// ---------------------------------------------------------------- startup

struct Format {
  std::string name;
  // The first line of tollbooth.cfg, with a backslash as in a DOS path; files puts the same path
  // into the node with a slash.
  std::string configLine;
  std::function<void(Node&)> files;
};

// Pairs each configuration line with the files it needs. The two PCBoard entries share one set of
// files and differ in the drop file the configuration names. Most fixtures are read when files is
// called, so a missing one ends the run at that format.
std::vector<Format> Formats() {
  auto pcboardFiles = [](Node& n) {
    n.Put("NODE1/PCBOARD.SYS", Fixture("pcboard/PCBOARD.SYS"));
    n.Put("NODE1/PCBOARD.DAT", Fixture("pcboard/PCBOARD.DAT"));
    n.Put("NODE1/USERS.SYS", Fixture("pcboard/USERS.SYS"));
    n.Put("MAIN/USERS", Fixture("pcboard/USERS"));
  };
  // USERINFO.DAT's line 2 alone decides local or remote: a remote caller.
  std::string userinfo = Fixture("userinfo/USERINFO.DAT");
  // Replaces the text between the first and second line ends, whatever its length, so the lines
  // after it keep their places. The fixture must have at least two lines ended by CR LF.
  size_t lineTwo = userinfo.find("\r\n") + 2;
  userinfo.replace(lineTwo, userinfo.find("\r\n", lineTwo) - lineTwo, "2400");
  return {
      {"PCBOARD.SYS", "NODE1\\PCBOARD.SYS", pcboardFiles},
      {"USERS.SYS", "NODE1\\USERS.SYS", pcboardFiles},
      {"DOOR.SYS", "DOOR.SYS", [](Node& n) { n.Put("DOOR.SYS", DoorSysText()); }},
      {"CALLINFO.BBS", "CALLINFO.BBS",
       [](Node& n) { n.Put("CALLINFO.BBS", Fixture("callinfo/CALLINFO.BBS")); }},
      {"CHAIN.TXT", "CHAIN.TXT", [](Node& n) { n.Put("CHAIN.TXT", Fixture("chain/CHAIN.TXT")); }},
      {"DORINFO1.DEF", "DORINFO1.DEF",
       [](Node& n) { n.Put("DORINFO1.DEF", Fixture("dorinfo/DORINFO1.DEF")); }},
      {"SFDOORS.DAT", "SFDOORS.DAT", [](Node& n) { n.Put("SFDOORS.DAT", Fixture("sfdoors/SFDOORS.DAT")); }},
      {"USERINFO.DAT", "USERINFO.DAT",
       [userinfo](Node& n) {
         // This format needs two files, with a DOOR.SYS of its own. The changed text was captured
         // by copy, because the list is used after Formats has returned.
         n.Put("DOOR.SYS", Fixture("userinfo/DOOR.SYS"));
         n.Put("USERINFO.DAT", userinfo);
       }},
  };
}

struct FirstByteRun {
  double wallUs;  // spawn to the first byte readable
  double cpuUs;   // the process's CPU time by then (a little after)
};

// Spawn to the first byte on the caller's line.
FirstByteRun FirstByte(const Node& node, const std::string& program, std::vector<std::string> args) {
  // The process lives as long as this function: the destructor kills it on return, so a run ends
  // soon after its first byte and the next one can start from the same node.
  DoorProcess door(node, program, std::move(args));
  if (!door.WaitReadable(10)) Die("nothing on the line from " + program + " in " + node.dir);
  // The wall time is fixed before /proc is read, so those reads are not part of it.
  FirstByteRun run{(MonotonicSeconds() - door.startTime) * 1e6, 0};
  ProcStats s = Stats(door.pid);
  // A short program such as /bin/echo may have ended by now; its snapshot is then not ok and the
  // CPU time is given as 0. Startup does not use that value for the floor.
  run.cpuUs = s.ok ? s.cpuSeconds * 1e6 : 0;
  return run;
}

int Startup(int runs) {
  std::printf("## Start-up: exec to the first byte on the line\n\n");
  std::printf(
      "The clock starts just before posix_spawn and stops when the first byte is readable "
      "on the caller's end of the pty; %d runs each. The door's fixed waits lie outside "
      "this span by construction: its first byte (the start-up's screen clear) is written "
      "when the terminal probe begins, before the probe's 2-second wait and before any "
      "pause, so no fixed wait is measured and none has to be subtracted. Each door run is "
      "paired with a run of /bin/echo onto a pty (the floor: spawning any program), so "
      "that both see the same load; the ratio is the median of the pairs' ratios. CPU is "
      "the door's own CPU time up to its first byte (schedstat), which load does not "
      "inflate.\n\n",
      runs);
  std::printf(
      "| drop file | median | minimum | floor median | ratio to floor | CPU to first byte | goal | |\n"
      "|---|---|---|---|---|---|---|---|\n");
  // One directory serves the floor runs of all formats, since /bin/echo reads nothing from it.
  Node floorNode("unused");
  for (const Format& f : Formats()) {
    Node node(f.configLine);
    f.files(node);
    std::vector<double> wall, floor, ratio, cpu;
    for (int i = 0; i < runs; ++i) {
      FirstByteRun e = FirstByte(floorNode, "/bin/echo", {"x"});
      FirstByteRun d = FirstByte(node, kBinaryDir + "/tollbooth", {"tollbooth.cfg"});
      wall.push_back(d.wallUs);
      floor.push_back(e.wallUs);
      // Divided pair by pair, so a slow moment that hits both runs largely cancels out. The median
      // of these can differ from the ratio of the medians: pairs 2/1, 9/3 and 4/4 give ratios 2, 3
      // and 1, median 2, while the medians 4 and 3 give 1.33.
      ratio.push_back(d.wallUs / e.wallUs);
      cpu.push_back(d.cpuUs);
    }
    const double median = Percentile(wall, 50);
    std::printf("| %s | %.0f us | %.0f us | %.0f us | %.2f | %.0f us | < 5000 us | %s |\n", f.name.c_str(),
                median, Percentile(wall, 0), Percentile(floor, 50), Percentile(ratio, 50),
                Percentile(cpu, 50), Verdict(median < 5000));
  }
  std::printf("\n");
  return 0;
}

// ----------------------------------------------------------------- memory

int Memory() {
  auto node = DoorSysNode();
  // The receiving directory lies inside the node, so the downloaded file is removed along with it.
  std::string inbox = node->dir + "/inbox";
  mkdir(inbox.c_str(), 0755);
  DoorProcess door(*node);
  // The door's own peak: VmHWM read until the process is gone (the peak
  // after the last read is at most the exit's few writes).
  std::atomic<bool> stop{false};
  // Shared between the two threads. The sampler is the one writer of peak, so its separate load
  // and store cannot lose an update; atMenu is written by the main thread.
  std::atomic<long> peak{0}, atMenu{0};
  std::thread sampler([&] {
    while (!stop) {
      ProcStats s = Stats(door.pid);
      // Snapshots that are not ok are skipped, so the last good peak stands once the door has
      // ended.
      if (s.ok) peak = std::max(peak.load(), s.hwmKb);
      usleep(1000);
    }
  });
  door.ToMainMenu();
  door.Settle(0.1);
  atMenu = Stats(door.pid).hwmKb;
  // From here the call is walked through one prompt at a time: introduction, protocol menu, Z for
  // ZMODEM, then B to begin. A missing screen ends the run with a message naming the step.
  door.Send("A");
  if (!door.Expect(kPause)) Die("no introduction");
  door.Send("\r");
  if (!door.Expect("Please enter the letter of your choice now: >> ")) Die("no protocol menu");
  door.Send("z");
  if (!door.Expect("to BEGIN the transfer")) Die("no confirmation");
  door.Send("B");
  // The start of a ZMODEM hex header, by which the driver shows that it is ready to send. The
  // literal is in two parts because a hex escape takes as many hex digits as follow, and "B00"
  // would be read as part of \x18.
  if (!door.Expect("**\x18"
                   "B00"))
    Die("no ZMODEM from the driver");
  // rz on the caller's side of the line.
  pid_t rz = fork();
  // The sampler thread may hold a lock at the moment of the fork, so the child does little more
  // than system calls before the exec. It leaves by _exit, which does not flush the output buffers
  // it shares by copy with the parent.
  if (rz == 0) {
    // rz stores what it receives in its current directory.
    if (chdir(inbox.c_str()) != 0) _exit(126);
    dup2(door.Fd(), 0);
    dup2(door.Fd(), 1);
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 2);
    // rz is given an ordinary blocking line. The flag is shared with the parent's descriptor, so
    // the parent sets it again once rz has ended.
    fcntl(0, F_SETFL, fcntl(0, F_GETFL) & ~O_NONBLOCK);
    execlp("rz", "rz", "-q", "-y", static_cast<char*>(nullptr));
    _exit(127);
  }
  int rzStatus = 0;
  // The parent does not read the line during the transfer; it would take bytes meant for rz.
  waitpid(rz, &rzStatus, 0);
  fcntl(door.Fd(), F_SETFL, fcntl(door.Fd(), F_GETFL) | O_NONBLOCK);
  if (rzStatus != 0) Die("rz failed");
  // The success screen's pause wants Enter; the door may already have
  // taken the transfer's last line end as one.
  int status = -1;
  // Alternates between short looks for a pause and short waits for the exit. Wait gives -1 while
  // the door still runs, which keeps the loop going for at most about 30 s.
  for (const double end = MonotonicSeconds() + 30; status == -1 && MonotonicSeconds() < end;) {
    if (door.Expect(kPause, 0.05)) door.Send("\r");
    status = door.Wait(0.05);
  }
  // The sampler is stopped after the door has ended, so the readings reach to the end of the call,
  // and joined before the peak is reported.
  stop = true;
  sampler.join();
  if (status != 0) Die("the door ended with status " + std::to_string(status));
  // An exit status of 0 does not show that the download counted; finding the caller in this file
  // does, so the figure is known to cover the whole path.
  if (ReadFile(node->dir + "/TOLBO.Dat").find("JOHN DOE") == std::string::npos) Die("no upgrade recorded");

  const double mib = static_cast<double>(peak) / 1024.0;
  std::printf("## Memory of a whole call\n\n");
  std::printf(
      "A remote DOOR.SYS call from the splash to a ZMODEM download (rz on the caller's side), "
      "the upgrade and the exit. Peak resident size (VmHWM) of the door's own process, "
      "sampled every millisecond until it ended; the transfer driver is a child program "
      "and not counted.\n\n");
  std::printf("| figure | measured | goal | |\n|---|---|---|---|\n");
  std::printf("| peak resident size at the main menu | %ld KiB | | |\n", atMenu.load());
  std::printf("| peak resident size of the whole call | %ld KiB (%.2f MiB) | < 4 MiB | %s |\n\n", peak.load(),
              mib, Verdict(mib < 4.0));
  return 0;
}

// ------------------------------------------------------------------ scale

struct ScaleRow {
  int count;
  double cpuPerSecond;  // all doors together
  // The sum over the whole window; Scale divides it by wall when it prints the rate.
  long switches;
  // Sums over the doors. A page shared by four doors adds a quarter to each one's PSS but its full
  // size to each one's RSS.
  long pssKb, rssKb;
  double wall;
};

ScaleRow ScaleOnce(int count, double seconds) {
  auto node = DoorSysNode();
  std::vector<std::unique_ptr<DoorProcess>> doors;
  // How far each door has come: 0 waits for the probe, 1 for the splash's pause, 2 for the menu, 3
  // is at the menu. One thread can lead many doors this way without waiting for them in turn.
  std::vector<int> stage(static_cast<size_t>(count), 0);
  for (int i = 0; i < count; ++i) doors.push_back(std::make_unique<DoorProcess>(*node));
  // All of them to the main menu at once.
  const double end = MonotonicSeconds() + 60;
  int atMenu = 0;
  while (atMenu < count && MonotonicSeconds() < end) {
    // Built anew for each pass in the order of doors, so p[i] belongs to doors[i].
    std::vector<struct pollfd> p;
    for (auto& d : doors) p.push_back({d->Fd(), POLLIN, 0});
    poll(p.data(), p.size(), 50);
    for (size_t i = 0; i < doors.size(); ++i) {
      DoorProcess& d = *doors[i];
      if (!(p[i].revents & POLLIN)) continue;
      d.Drain();
      if (stage[i] == 0 && d.Expect(kProbe, 0)) {
        d.Send("\x1b[24;80R");
        stage[i] = 1;
      }
      // These are separate tests and not else branches: one read may bring the text of the next
      // stage too, and that door might then send nothing more to wake the poll.
      if (stage[i] == 1 && d.Expect(kPause, 0)) {
        d.Send("\r");
        stage[i] = 2;
      }
      if (stage[i] == 2 && d.Expect(kMenuPrompt, 0)) {
        stage[i] = 3;
        ++atMenu;
      }
    }
  }
  if (atMenu < count)
    Die("only " + std::to_string(atMenu) + " of " + std::to_string(count) + " doors reached the menu");
  // The same 0.2 s of rest that Idle grants before its first snapshot.
  usleep(200000);
  std::vector<ProcStats> a;
  for (auto& d : doors) a.push_back(Stats(d->pid));
  const double t0 = MonotonicSeconds();
  while (MonotonicSeconds() - t0 < seconds) {
    // These wakeups are this program's own and do not show in the doors' counters. Draining the
    // lines keeps stray output from filling them.
    usleep(100000);
    for (auto& d : doors) d->Drain();
  }
  // The window is closed before the second snapshots, since reading them for many doors takes
  // time.
  ScaleRow row{count, 0, 0, 0, 0, MonotonicSeconds() - t0};
  for (size_t i = 0; i < doors.size(); ++i) {
    // PSS is read while the doors are all still running, as it depends on how many processes share
    // a page.
    ProcStats b = Stats(doors[i]->pid, true);
    if (!b.ok) Die("a door ended while waiting at the menu");
    row.cpuPerSecond += b.cpuSeconds - a[i].cpuSeconds;
    row.switches +=
        (b.voluntarySwitches - a[i].voluntarySwitches) + (b.involuntarySwitches - a[i].involuntarySwitches);
    row.pssKb += b.pssKb;
    row.rssKb += b.rssKb;
  }
  // Turns the sum of CPU seconds into a rate, so it has to come after the loop.
  row.cpuPerSecond /= row.wall;
  return row;
}

int Scale(const std::vector<int>& counts, double seconds) {
  std::vector<ScaleRow> rows;
  for (int n : counts) rows.push_back(ScaleOnce(n, seconds));
  // The baseline for the other rows. Its PSS total is used as the figure for one door, so the list
  // of counts has to start with 1, as the default does.
  const ScaleRow& one = rows.front();
  std::printf("## Many doors at the menu\n\n");
  std::printf(
      "n doors started at once, each on its own pty, all brought to the main menu, then "
      "watched for %.0f s. Memory is the proportional set size (shared pages split among "
      "the processes that share them, /proc/PID/smaps_rollup) summed over the doors; "
      "resident size counts shared pages once per door.\n\n",
      seconds);
  std::printf(
      "| doors | CPU s per wall s, all | per door | switches/s, all | PSS, all | PSS per door | "
      "RSS per door | PSS per door vs 1 door |\n|---|---|---|---|---|---|---|---|\n");
  bool linear = true;
  for (const ScaleRow& r : rows) {
    const double perDoorPss = static_cast<double>(r.pssKb) / r.count;
    // With 800 KiB for one door and 20000 KiB for 50, a door takes 400 KiB and the ratio is 0.50.
    const double ratio = perDoorPss / static_cast<double>(one.pssKb);
    // Allows 5 percent for noise. Once a row is over that, the result stays false for the whole
    // table.
    linear = linear && ratio <= 1.05;
    std::printf("| %d | %.3g | %.3g | %.2f | %.1f MiB | %.0f KiB | %.0f KiB | %.2f |\n", r.count,
                r.cpuPerSecond, r.cpuPerSecond / r.count, static_cast<double>(r.switches) / r.wall,
                static_cast<double>(r.pssKb) / 1024.0, perDoorPss, static_cast<double>(r.rssKb) / r.count,
                ratio);
  }
  const ScaleRow& last = rows.back();
  const double cpuPerDoorOne = one.cpuPerSecond / one.count;
  const double cpuPerDoorLast = last.cpuPerSecond / last.count;
  std::printf(
      "\nMemory per door at %d doors is %.2f times that of one door (goal: no more than "
      "1, growth no faster than the count): %s. CPU per door at %d doors: %.3g CPU s/s "
      "against %.3g for one door; both are below the idle goal of 0.001 per door: %s.\n\n",
      last.count, static_cast<double>(last.pssKb) / last.count / static_cast<double>(one.pssKb),
      Verdict(linear), last.count, cpuPerDoorLast, cpuPerDoorOne,
      Verdict(cpuPerDoorLast < 0.001 && cpuPerDoorOne < 0.001));
  return 0;
}

// ------------------------------------------------------------------ floor

const std::string kFloorProgram = kBinaryDir + "/bench/floor_door";

// What one side (the door, or its floor) showed over all the rounds.
struct Side {
  // One entry per start, key or hang-up, gathered over the rounds. Sides that skip a measurement,
  // such as cat's hang-ups, leave the list empty.
  std::vector<double> firstByteUs, echoUs, hangUpUs;
  std::vector<double> rssAnonKb, hwmKb, hwmAfterKeysKb;
  // Totals over the rounds, divided once at the end, so the rate is that of the whole idle time.
  double idleCpu = 0, idleWall = 0;
  long idleSwitches = 0, idleRuns = 0;
  std::string libraries;                                                // shared objects mapped at the menu
  // The name of a mapping, then its resident and its private KiB.
  std::vector<std::pair<std::string, std::pair<long, long>>> mappings;  // at the menu, first round
};

// Resident and private KiB of each mapping of a process, by what it maps:
// the program's own file by segment, the shared objects, heap, stack and
// the anonymous rest.
std::vector<std::pair<std::string, std::pair<long, long>>> Mappings(pid_t pid, const std::string& program) {
  std::istringstream smaps(ReadFile("/proc/" + std::to_string(pid) + "/smaps"));
  std::vector<std::pair<std::string, std::pair<long, long>>> rows;
  std::string name;
  for (std::string line; std::getline(smaps, line);) {
    std::istringstream fields(line);
    std::string first, second;
    fields >> first >> second;
    // A mapping's header starts with an address range such as 7f10-7f20, while the detail lines
    // under it start with a name ending in a colon. The dash and the missing colon tell the two
    // apart.
    if (!first.empty() && first.find('-') != std::string::npos && first.back() != ':') {
      std::string offset, device, inode, path;
      fields >> offset >> device >> inode >> path;
      if (path.empty()) path = "anonymous";
      // Compared while the path is still whole; the next step cuts paths down to the file name.
      if (path == program) path = "the program";
      size_t slash = path.rfind('/');
      if (path[0] == '/' && slash != std::string::npos) path = path.substr(slash + 1);
      // The permissions are part of the name, so the code and the data of one file get rows of
      // their own, for example "libc.so.6 r-xp".
      name = path + " " + second;
      rows.push_back({name, {0, 0}});
    } else if (!rows.empty() && first == "Rss:") {
      // Detail lines belong to the latest header, hence the last row.
      rows.back().second.first += std::atol(second.c_str());
    } else if (!rows.empty() && first == "Anonymous:") {
      rows.back().second.second += std::atol(second.c_str());
    }
  }
  // One row per name, in the order first seen; nothing resident, no row.
  std::vector<std::pair<std::string, std::pair<long, long>>> merged;
  for (const auto& r : rows) {
    auto at = std::find_if(merged.begin(), merged.end(), [&](const auto& m) { return m.first == r.first; });
    if (at == merged.end()) {
      merged.push_back(r);
    } else {
      // Several mappings may share a name, above all the anonymous ones; their sizes are added up.
      at->second.first += r.second.first;
      at->second.second += r.second.second;
    }
  }
  merged.erase(
      std::remove_if(merged.begin(), merged.end(), [](const auto& m) { return m.second.first == 0; }),
      merged.end());
  return merged;
}

// The shared objects a process has mapped, by file name.
std::string MappedLibraries(pid_t pid) {
  std::istringstream maps(ReadFile("/proc/" + std::to_string(pid) + "/maps"));
  std::vector<std::string> names;
  for (std::string line; std::getline(maps, line);) {
    // Searching from the last slash makes the ".so" count in the file name alone and not in a
    // directory's name. A library is mapped in several pieces, so its name is kept once.
    size_t slash = line.rfind('/');
    if (slash == std::string::npos || line.find(".so", slash) == std::string::npos) continue;
    std::string name = line.substr(slash + 1);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

// Memory at the menu, then one second of the process waiting there, silent.
void AtTheMenu(DoorProcess& p, Side& side) {
  // The caller must have seen the menu prompt already. Expects nothing more from the program, so
  // what it does in the next second counts as idle work.
  p.Settle(0.2);  // the screen's last write
  ProcStats a = Stats(p.pid);
  side.rssAnonKb.push_back(static_cast<double>(a.rssAnonKb));
  side.hwmKb.push_back(static_cast<double>(a.hwmKb));
  side.libraries = MappedLibraries(p.pid);
  // The table shows a single round, so the mappings are taken the first time and kept.
  if (side.mappings.empty()) {
    // readlink adds no terminator, so the length it returns is used. The link gives the program's
    // resolved path, the form in which smaps lists it.
    char path[4096] = {};
    ssize_t n = readlink(("/proc/" + std::to_string(p.pid) + "/exe").c_str(), path, sizeof path - 1);
    side.mappings = Mappings(p.pid, n > 0 ? std::string(path, static_cast<size_t>(n)) : "");
  }
  const double t0 = MonotonicSeconds();
  p.Settle(1.0);
  ProcStats b = Stats(p.pid);
  if (p.hungUp || !b.ok) Die("a program ended while waiting at its menu");
  side.idleWall += MonotonicSeconds() - t0;
  side.idleCpu += b.cpuSeconds - a.cpuSeconds;
  side.idleSwitches +=
      (b.voluntarySwitches - a.voluntarySwitches) + (b.involuntarySwitches - a.involuntarySwitches);
  side.idleRuns += b.timesRun - a.timesRun;
}

// Sends a key and returns the microseconds until it came back; then, when
// a prompt is given, waits for the rest of the screen.
double KeyToEcho(DoorProcess& p, const std::string& prompt) {
  // The search for the key starts here, so an "x" in an earlier screen does not count.
  size_t from = p.seen.size();
  p.matched = from;
  const double t0 = MonotonicSeconds();
  p.Send("x");
  while (p.seen.find('x', from) == std::string::npos) {
    if (!p.WaitReadable(5)) Die("no echo");
    p.Drain();
  }
  // Fixed before the rest of the screen is awaited, so the door's redraw after the echo is not
  // charged to the echo.
  const double us = (MonotonicSeconds() - t0) * 1e6;
  if (!prompt.empty() && !p.Expect(prompt, 5)) Die("no menu after a key");
  return us;
}

// Memory of a program at rest: at its menu, after a short settle.
void MemoryAtRest(DoorProcess& p, Side& side) {
  // Like the first half of AtTheMenu but without the idle second, for the programs of which just
  // the memory is reported.
  p.Settle(0.2);
  ProcStats a = Stats(p.pid);
  if (!a.ok) Die("a program ended at its menu");
  side.rssAnonKb.push_back(static_cast<double>(a.rssAnonKb));
  side.hwmKb.push_back(static_cast<double>(a.hwmKb));
}

// The door's peak after the keys typed to it.
void PeakAfterKeys(DoorProcess& p, Side& side) {
  // The peak does not fall, so this value is never below the one taken at the menu.
  p.Settle(0.05);
  ProcStats a = Stats(p.pid);
  if (!a.ok) Die("a program ended after its keys");
  side.hwmAfterKeysKb.push_back(static_cast<double>(a.hwmKb));
}

// One round: the floor and the door alternately, so both see the same load.
// A second build of the door (other), when given, is brought to its menu
// and typed to beside the first, for its memory.
void FloorRound(Side& door, Side& floor, Side& cat, Side& other, const std::string& otherProgram, int starts,
                int keys, int hangUps) {
  Node floorNode("unused");
  auto node = DoorSysNode();
  for (int i = 0; i < starts; ++i) {
    // FirstByte ends its process before it returns, so these starts follow one another and do not
    // overlap.
    floor.firstByteUs.push_back(FirstByte(floorNode, kFloorProgram, {}).wallUs);
    door.firstByteUs.push_back(FirstByte(*node, kBinaryDir + "/tollbooth", {"tollbooth.cfg"}).wallUs);
  }
  {
    // This floor process serves for memory, idling and the first hang-up, and is gone at the end
    // of the block. The one typed to below is another, on a raw line.
    DoorProcess f(floorNode, kFloorProgram, {});
    if (!f.Expect(kMenuPrompt)) Die("no prompt from " + kFloorProgram);
    AtTheMenu(f, floor);
    double gone = f.HangUpAndWait(5);
    if (gone < 0) Die("the floor program outlived its line");
    floor.hangUpUs.push_back(gone * 1e6);
  }
  DoorProcess c(floorNode, "/bin/cat", {}, true);
  DoorProcess f(floorNode, kFloorProgram, {}, true);
  if (!f.Expect(kMenuPrompt)) Die("no prompt from " + kFloorProgram);
  DoorProcess d(*node);
  d.ToMainMenu();
  AtTheMenu(d, door);
  std::unique_ptr<DoorProcess> o;
  // Without a second program o stays empty, and the steps for it are skipped.
  if (!otherProgram.empty()) {
    o = std::make_unique<DoorProcess>(*node, otherProgram);
    o->ToMainMenu();
    MemoryAtRest(*o, other);
  }
  // cat's memory once it has echoed a key, as it sits on its line.
  KeyToEcho(c, "");
  MemoryAtRest(c, cat);
  // Every key an invalid menu choice: echoed, then the message and the list.
  for (int i = 0; i < keys; ++i) {
    // One key to each program in turn, so a busy moment on the machine is spread over all of them.
    // The second build's time is dropped; it is typed to for its memory alone.
    cat.echoUs.push_back(KeyToEcho(c, ""));
    floor.echoUs.push_back(KeyToEcho(f, ""));
    door.echoUs.push_back(KeyToEcho(d, kMenuPrompt));
    if (o) KeyToEcho(*o, kMenuPrompt);
  }
  PeakAfterKeys(d, door);
  if (o) PeakAfterKeys(*o, other);
  double gone = d.HangUpAndWait(5);
  if (gone < 0) Die("the door outlived its line by 5 s");
  door.hangUpUs.push_back(gone * 1e6);
  // More hang-ups of both, since a disk's flush times vary widely.
  for (int i = 1; i < hangUps; ++i) {
    DoorProcess f(floorNode, kFloorProgram, {});
    if (!f.Expect(kMenuPrompt)) Die("no prompt from " + kFloorProgram);
    f.Settle(0.05);
    gone = f.HangUpAndWait(5);
    if (gone < 0) Die("the floor program outlived its line");
    floor.hangUpUs.push_back(gone * 1e6);
    DoorProcess again(*node);
    again.ToMainMenu();
    again.Settle(0.05);
    gone = again.HangUpAndWait(5);
    if (gone < 0) Die("the door outlived its line by 5 s");
    door.hangUpUs.push_back(gone * 1e6);
  }
}

double Median(const std::vector<double>& v) { return Percentile(v, 50); }

// Bytes of a program's file that are mapped to run it (its loadable
// segments: code, read-only data, initialised data), without the symbols
// and debugging information that stay on disk.
long LoadedBytes(const std::string& path) {
  std::string elf = ReadFile(path);
  Elf64_Ehdr eh{};
  if (elf.size() < sizeof eh) return -1;
  std::memcpy(&eh, elf.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return -1;
  long total = 0;
  for (int i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph{};
    // The step between entries comes from the header itself, not from the size of the struct. An
    // entry that would reach past the end of the file is refused before it is copied.
    size_t at = eh.e_phoff + static_cast<size_t>(i) * eh.e_phentsize;
    if (at + sizeof ph > elf.size()) return -1;
    std::memcpy(&ph, elf.data() + at, sizeof ph);
    // p_filesz and not p_memsz: zero-filled data takes memory but no bytes of the file. A segment
    // with 0x200 bytes in the file and 0x900 in memory adds 512.
    if (ph.p_type == PT_LOAD) total += static_cast<long>(ph.p_filesz);
  }
  return total;
}

int Floor(int rounds, const std::string& otherProgram, const std::string& otherName) {
  // Per round. With the default of three rounds the medians rest on 60 starts, 900 keys and 15
  // hang-ups of each side.
  const int starts = 20, keys = 300, hangUps = 5;
  Side door, floor, cat, other;
  for (int r = 0; r < rounds; ++r) FloorRound(door, floor, cat, other, otherProgram, starts, keys, hangUps);

  const double startDoor = Median(door.firstByteUs), startFloor = Median(floor.firstByteUs);
  const double echoDoor = Median(door.echoUs), echoCat = Median(cat.echoUs), echoFloor = Median(floor.echoUs);
  // The guard gives 0 when no idle time was gathered, as with zero rounds.
  auto perSecond = [](double v, double wall) { return wall > 0 ? v / wall : 0; };
  const double cpuDoor = perSecond(door.idleCpu, door.idleWall);
  const double cpuFloor = perSecond(floor.idleCpu, floor.idleWall);
  const double wakeDoor = perSecond(static_cast<double>(door.idleRuns), door.idleWall);
  const double wakeFloor = perSecond(static_cast<double>(floor.idleRuns), floor.idleWall);
  struct stat st {};
  stat((kBinaryDir + "/tollbooth").c_str(), &st);
  // 1843.2 KiB, in the unit of the kernel's figures.
  constexpr double kPeakGoalKb = 1.8 * 1024;

  std::printf("## Against the floor\n\n");
  std::printf(
      "%d rounds, each: %d starts of the floor program and of the door, alternately, each on "
      "a fresh pty; both brought to their menu (memory, then an idle second there); %d keys "
      "typed to /bin/cat, to the floor program and to the door in turn, on the same kind of "
      "pty; then the caller's end of the pty closed (the line is not the process's "
      "controlling terminal), and so for %d more of each brought to their menu. The floor "
      "program (bench/floor_door.c) prints its first screen with printf and echoes each key "
      "with one read and one write; it and cat run on a raw pty. The door runs headless and "
      "answers a DOOR.SYS call; each of its keys is an invalid menu choice (echo, message, "
      "selection list, all in one write). Memory is the kernel's count for the process "
      "(/proc/PID/status): cat's once it has echoed a key. Figures are medians over all "
      "rounds; ratios are to the floor measured in the same rounds; wakeups are the times "
      "the process was put on a CPU (schedstat) while it waited.\n\n",
      rounds, starts, keys, hangUps - 1);
  std::printf("| figure | door | floor | door against floor | goal | |\n|---|---|---|---|---|---|\n");
  // The goal is on the difference and not on the ratio: 1.5 ms against 0.7 ms is 2.14 times as
  // long but 0.8 ms apart, so it is met.
  std::printf("| exec to first byte | %.2f ms | %.2f ms (printf) | +%.2f ms, %.2fx | within 1 ms | %s |\n",
              startDoor / 1000, startFloor / 1000, (startDoor - startFloor) / 1000, startDoor / startFloor,
              Verdict(startDoor - startFloor <= 1000));
  // Here the goal is on the ratio to cat: 21 us against 20 us is 1.05x and met, 23 us is 1.15x and
  // not met.
  std::printf("| key to echo, median | %.1f us | %.1f us (cat) | +%.1f us, %.2fx | within 1.1x | %s |\n",
              echoDoor, echoCat, echoDoor - echoCat, echoDoor / echoCat, Verdict(echoDoor <= 1.1 * echoCat));
  std::printf("| key to echo, median, against the C program | %.1f us | %.1f us (floor_door) | %.2fx | | |\n",
              echoDoor, echoFloor, echoDoor / echoFloor);
  // Prints the same three rows for either build of the door; build is text added to the label,
  // empty for the first. Ratios and the private-memory goal are against cat, with the C program
  // shown beside it where it was measured.
  auto memoryRows = [&](const char* build, const Side& d) {
    const double hwm = Median(d.hwmKb), hwmKeys = Median(d.hwmAfterKeysKb), anon = Median(d.rssAnonKb);
    const double hwmCat = Median(cat.hwmKb), anonCat = Median(cat.rssAnonKb);
    std::printf(
        "| peak resident (VmHWM) at the menu%s | %.0f KiB | %.0f KiB (cat), %.0f KiB (C program) | "
        "%.2fx | < 1.8 MiB | %s |\n",
        build, hwm, hwmCat, Median(floor.hwmKb), hwm / hwmCat, Verdict(hwm < kPeakGoalKb));
    std::printf(
        "| peak resident (VmHWM) after %d keys%s | %.0f KiB | %.0f KiB (cat) | %.2fx | < 1.8 MiB | %s |\n",
        keys, build, hwmKeys, hwmCat, hwmKeys / hwmCat, Verdict(hwmKeys < kPeakGoalKb));
    std::printf(
        "| private memory (RssAnon) at the menu%s | %.0f KiB | %.0f KiB (cat), %.0f KiB (C program) | "
        "%.2fx | within 1.3x | %s |\n",
        build, anon, anonCat, Median(floor.rssAnonKb), anon / anonCat, Verdict(anon <= 1.3 * anonCat));
  };
  memoryRows("", door);
  if (!otherProgram.empty()) memoryRows((", " + otherName).c_str(), other);
  const double hangDoor = Median(door.hangUpUs), hangFloor = Median(floor.hangUpUs);
  std::printf("| hang-up at the menu to the process gone | %.2f ms | %.2f ms | +%.2f ms, %.2fx | | |\n",
              hangDoor / 1000, hangFloor / 1000, (hangDoor - hangFloor) / 1000, hangDoor / hangFloor);
  // Compared with exactly 0 on the raw total. The counter is in nanoseconds, so a single short run
  // in the idle time of any round misses the goal.
  std::printf("| idle CPU s per s at the menu | %.3g | %.3g | | 0 | %s |\n", cpuDoor, cpuFloor,
              Verdict(door.idleCpu == 0));
  // Asks for both counts to be zero: times put on a CPU and context switches.
  std::printf("| wakeups per s at the menu | %.3g (%ld switches) | %.3g | | 0 | %s |\n", wakeDoor,
              door.idleSwitches, wakeFloor, Verdict(door.idleRuns == 0 && door.idleSwitches == 0));
  std::printf("| shared objects mapped at the menu | %s | %s | | | |\n\n", door.libraries.c_str(),
              floor.libraries.c_str());
  std::printf(
      "What is resident at the menu, by mapping (KiB resident, of it private), in the "
      "first round: the door, and the C program beside it.\n\n");
  std::printf("| mapping | door | C program |\n|---|---|---|\n");
  // The door's mappings in their own order, then those found in the C program alone, so both
  // columns share one list of rows.
  std::vector<std::string> names;
  for (const auto& m : door.mappings) names.push_back(m.first);
  for (const auto& m : floor.mappings)
    if (std::find(names.begin(), names.end(), m.first) == names.end()) names.push_back(m.first);
  // Gives a cell such as "120 (16)", or "-" where that side has no such mapping.
  auto cell = [](const Side& side, const std::string& name) {
    for (const auto& m : side.mappings)
      if (m.first == name)
        return std::to_string(m.second.first) + " (" + std::to_string(m.second.second) + ")";
    return std::string("-");
  };
  for (const std::string& n : names)
    std::printf("| %s | %s | %s |\n", n.c_str(), cell(door, n).c_str(), cell(floor, n).c_str());
  std::printf("\n");
  {
    // How much of the list of the call's functions (cmake/hot_path.txt) the
    // program still has: names gone mean code moved off the list, and the
    // call's code spreads again until scripts/hot-path is run.
    std::istringstream listed(ReadFile(kSourceDir + "/cmake/hot_path.txt"));
    std::string symbols;
    if (FILE* nm = popen(("nm --defined-only '" + kBinaryDir + "/tollbooth'").c_str(), "r")) {
      char buf[4096];
      // Reads until fread returns nothing. If nm cannot be run, symbols stays empty and none of
      // the names is found.
      for (size_t n; (n = fread(buf, 1, sizeof buf, nm)) > 0;) symbols.append(buf, n);
      pclose(nm);
    }
    int names = 0, found = 0;
    for (std::string name; std::getline(listed, name);) {
      if (name.empty()) continue;
      ++names;
      // nm puts the name last on its line, after a blank. With the blank and the line end in the
      // search, a name that is just part of a longer one does not match.
      if (symbols.find(" " + name + "\n") != std::string::npos) ++found;
    }
    std::printf(
        "Of the %d functions listed as the call's own (cmake/hot_path.txt, laid out together "
        "at the link), %d are in the program.\n\n",
        names, found);
  }
  std::printf(
      "The door's time from a hang-up is mostly its exit: it writes the drop file back "
      "and flushes it and its directory to disk (fsync) before it ends. The door's binary: "
      "%.2f MiB on disk with its debugging information, %ld KiB of it loaded to run.\n\n",
      static_cast<double>(st.st_size) / (1024.0 * 1024.0), LoadedBytes(kBinaryDir + "/tollbooth") / 1024);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A write to a closed pipe then fails with an error instead of ending the run. An ignored signal
  // stays ignored across exec, so the programs started here begin with the same setting.
  signal(SIGPIPE, SIG_IGN);
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: door_bench idle [s] | echo [keys] | startup [runs] | memory | scale [n...] | floor "
                 "[rounds [door name]]\n");
    return 2;
  }
  const std::string what = argv[1];
  // A missing argument gives the default. Text that is not a number gives 0, as atof does.
  auto arg = [&](int i, double fallback) { return argc > i ? std::atof(argv[i]) : fallback; };
  if (what == "idle") return Idle(arg(2, 20));
  if (what == "echo") return Echo(static_cast<int>(arg(2, 1000)));
  if (what == "startup") return Startup(static_cast<int>(arg(2, 30)));
  if (what == "memory") return Memory();
  if (what == "floor")
    return Floor(static_cast<int>(arg(2, 3)), argc > 3 ? argv[3] : "", argc > 4 ? argv[4] : "");
  if (what == "scale") {
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    // Starts with 1 because Scale takes its first row as the figure for a single door.
    if (counts.empty()) counts = {1, 50, 200};
    return Scale(counts, 10);
  }
  std::fprintf(stderr, "door_bench: unknown benchmark %s\n", what.c_str());
  return 2;
}
