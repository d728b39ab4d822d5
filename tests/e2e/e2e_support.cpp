/*
 * Runs the door and other programs as child processes and plays the remote caller against them. A
 * Node fills a directory with the door's files, a Caller holds the master of a pty, and a Door
 * starts a program that gets the slave as a descriptor or by its path. The Play functions then
 * walk the dialogue in order: main menu, Zmodem, and after the download the Enter presses that let
 * the door end. Waits for children mostly go through WaitChild, which has a deadline, and what is
 * still running after it is killed and reaped. Tmux drives a command on a local screen instead of
 * a pty.
 */
#include "e2e/e2e_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/door_sys.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"

namespace hatchwork::e2e {

namespace {

using hatchwork::testing::JoinLines;
using hatchwork::testing::RemoteCallerDoorSys;
using hatchwork::testing::WriteFile;

// Waits for a child with a deadline (tests may poll; the door may not).
int WaitChild(pid_t pid, double timeoutSeconds, bool& done) {
  // A return of -1 can mean the deadline passed or waitpid failed; done is set only when the child
  // was reaped. Callers go by done to decide whether there is still something to kill. An end by
  // signal gives 128 + signal, so SIGKILL reads as 137.
  double end = MonotonicSeconds() + timeoutSeconds;
  int status = 0;
  while (MonotonicSeconds() < end) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      done = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (r < 0) return -1;
    usleep(20000);
  }
  return -1;
}

}  // namespace

std::string BinaryDir() { return TOLLBOOTH_BINARY_DIR; }
std::string DoorProgram() { return BinaryDir() + "/tollbooth"; }
std::string DszDirectory() { return BinaryDir() + "/tools/dsz"; }

// Binary mode keeps the \r\n the tests compare. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

int RunCaptured(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                const std::string& dir, std::string& out, double timeoutSeconds, int keepFd) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  // The child gets exactly these variables and inherits none of the test's own. The strings must
  // outlive the pointers that envp takes from them.
  std::vector<std::string> envText;
  for (auto& [k, v] : env) envText.push_back(k + "=" + v);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    // This also drops the child's spare copies of the pipe; descriptors 1 and 2 keep the writing
    // end open.
    for (int fd = 3; fd < 256; ++fd)
      if (fd != keepFd) close(fd);
    // A descriptor marked close-on-exec would be gone after execve, so the mark is cleared.
    if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // With the writing end still open here, the read below would never see the end of the output.
  close(pipeFds[1]);
  out.clear();
  double end = MonotonicSeconds() + timeoutSeconds;
  char buf[4096];
  for (;;) {
    double left = end - MonotonicSeconds();
    if (left <= 0) break;
    struct pollfd p = {pipeFds[0], POLLIN, 0};
    // The cast rounds down, so 0.4 ms left would become 0 and the loop would spin; the + 1 makes
    // it wait 1 ms.
    if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
    ssize_t n = read(pipeFds[0], buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  bool done = false;
  // Reading and waiting share one deadline: the child gets only the time the output has left over.
  int status = WaitChild(pid, std::max(0.0, end - MonotonicSeconds()), done);
  if (!done) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return status;
}

// Lines count from 1: in "a\r\nb\r\n", n = 2 moves pos to 3 and gives "b". A last line without
// \r\n is returned up to the end of the text.
std::string LineOf(const std::string& text, int n) {
  size_t pos = 0;
  for (int i = 1; i < n; ++i) {
    pos = text.find("\r\n", pos);
    if (pos == std::string::npos) return "<missing>";
    pos += 2;
  }
  return text.substr(pos, text.find("\r\n", pos) - pos);
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  // A single quote cannot stand inside single quotes, so each one closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

Node::Node(const std::string& d) : dir(d) {
  WriteFile(dir + "/tollbooth.cfg", JoinLines({"DOOR.SYS", "The Test Board", "unused", "unused", "record.txt",
                                               "form.txt", "20", "bulletin.txt"}));
  WriteFile(dir + "/DOOR.SYS", JoinLines(RemoteCallerDoorSys()));
  std::vector<std::string> record;
  for (int i = 1; i <= 18; ++i) record.push_back("record line " + std::to_string(i));
  WriteFile(dir + "/record.txt", JoinLines(record));
  // The text stays in form so that a test can compare what arrived with it. The number on each
  // line makes a lost or repeated piece show.
  form = "REGISTRATION FORM\r\n";
  for (int i = 0; i < 400; ++i)
    form += "Name: ____________ Phone: ____________ " + std::to_string(i) + "\r\n";
  WriteFile(dir + "/form.txt", form);
  // A run that leaves no log is a failure.
  WriteFile(dir + "/tolbo.def", "E no transfer log\r\n");
}

Caller::Caller() {
  char name[256];
  // 25 rows by 80 columns.
  struct winsize ws = {25, 80, 0, 0};
  if (openpty(&master, &slave, name, nullptr, &ws) == 0) slavePath = name;
}

// HangUp and Door::Start set what they close to -1, so nothing is closed twice here.
Caller::~Caller() {
  if (master >= 0) close(master);
  if (slave >= 0) close(slave);
}

// After a hang-up this does nothing. A short or failed write is not reported; a test notices it by
// the answer that does not come.
void Caller::Send(const std::string& bytes) {
  if (master >= 0 && !hungUp) {
    ssize_t n = write(master, bytes.data(), bytes.size());
    (void)n;
  }
}

bool Caller::AnswerProbe() {
  // ESC [6n is the terminal request for the cursor position; the answer names row 24, column 80.
  if (!Expect("\x1b[6n")) return false;
  Send("\x1b[24;80R");
  return true;
}

// rz reads the master itself, so the test must not read it meanwhile or the two would split the
// bytes between them. Whoever calls this has to reap the child.
pid_t Caller::StartRz(const std::string& dir) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(master, 0);
    dup2(master, 1);
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 2);
    execlp("rz", "rz", "-q", "-y", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

int Caller::ReceiveWithRz(const std::string& dir, double timeoutSeconds) {
  pid_t pid = StartRz(dir);
  bool done = false;
  int status = WaitChild(pid, timeoutSeconds, done);
  if (!done) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return status;
}

// The slave's side sees a hang-up once no copy of the master is left, so an rz that is still
// running holds the line up.
void Caller::HangUp() {
  if (master >= 0) close(master);
  master = -1;
  hungUp = true;
}

Door::Door(const Node& node, Caller& caller, LineKind kind, std::map<std::string, std::string> extraEnv,
           int keepFd, bool controllingTerminal) {
  std::map<std::string, std::string> env;
  // The dsz directory comes first, so the tests' own dsz is found before one installed on the
  // system.
  env["PATH"] = DszDirectory() + ":/usr/bin:/bin";
  env["HATCHWORK_CONSOLE"] = "none";
  env["HATCHWORK_COM1"] = kind == LineKind::kStdio ? "fd:0" : caller.slavePath;
  if (const char* term = std::getenv("TERM")) env["TERM"] = term;
  if (const char* home = std::getenv("HOME")) env["HOME"] = home;
  // Applied last, so a test can replace any value set above. An empty value removes the variable,
  // because Start leaves empty ones out.
  for (auto& [k, v] : extraEnv) env[k] = v;
  Start(caller, {DoorProgram(), "tollbooth.cfg"}, node.dir, env, kind == LineKind::kStdio ? 0 : -1,
        controllingTerminal, keepFd);
}

Door::Door(Caller& caller, const std::vector<std::string>& argv, const std::string& dir,
           const std::map<std::string, std::string>& env, int lineFd) {
  Start(caller, argv, dir, env, lineFd, lineFd == 0, -1);
}

void Door::Start(Caller& caller, const std::vector<std::string>& argvIn, const std::string& dir,
                 const std::map<std::string, std::string>& env, int lineFd, bool controllingTerminal,
                 int keepFd) {
  std::vector<std::string> envText;
  for (auto& [k, v] : env)
    if (!v.empty()) envText.push_back(k + "=" + v);
  std::vector<std::string> argv = argvIn;
  pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal: nothing for a console
    // Only a session leader without a controlling terminal can take one, so this has to follow
    // setsid.
    if (controllingTerminal && ioctl(caller.slave, TIOCSCTTY, 0) != 0) _exit(125);
    if (chdir(dir.c_str()) != 0) _exit(126);
    int devNull = open("/dev/null", O_RDWR);
    // The copy lands on descriptor 10 or above, out of the way of the dup2 calls onto 0, 1 and 2
    // below.
    int slave = fcntl(caller.slave, F_DUPFD, 10);
    dup2(lineFd == 0 ? slave : devNull, 0);
    dup2(lineFd == 0 ? slave : devNull, 1);
    dup2(devNull, 2);
    if (lineFd > 2) dup2(slave, lineFd);
    // The inherited copy of the master goes here too; left open in the door, it would keep the
    // caller's HangUp from ever reaching the line.
    for (int fd = 3; fd < 256; ++fd)
      if (fd != lineFd && fd != keepFd) close(fd);
    std::vector<char*> args, envp;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // When the door has the pty on a descriptor the test keeps only the
  // master, so the door's end reads as a hang-up. A door that opens the
  // device by path may do so later: until then the test's slave keeps the
  // pty up.
  if (lineFd >= 0) {
    close(caller.slave);
    // The Caller no longer owns a slave, so it cannot serve a second door started on a descriptor.
    caller.slave = -1;
  }
}

// A test that stops early leaves no door behind. Only the door itself is killed here, not programs
// it has started.
Door::~Door() {
  if (pid > 0 && !done_) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

int Door::Wait(double timeoutSeconds) {
  // A child can be reaped only once, so the status is kept for later calls. After a timeout done_
  // stays false and Wait can be called again.
  if (done_) return status_;
  status_ = WaitChild(pid, timeoutSeconds, done_);
  return status_;
}

bool Door::Running() { return !done_ && Wait(0) == -1; }

void PlayToMainMenu(Caller& caller) {
  // A failed ASSERT leaves only this function; the test goes on unless it checks for the failure
  // itself.
  ASSERT_TRUE(caller.AnswerProbe()) << caller.seen;
  ASSERT_TRUE(caller.Expect("Your SysOp requires Registration!")) << caller.seen;
  ASSERT_TRUE(caller.Expect("to Continue")) << caller.seen;
  caller.Send("\r");
  ASSERT_TRUE(caller.Expect("Please enter your selection now: ")) << caller.seen;
}

// Starts from the selection prompt where PlayToMainMenu stops, and returns with the transfer begun
// and no receiver running yet.
void PlayToZmodem(Caller& caller) {
  caller.Send("A");
  ASSERT_TRUE(caller.Expect("to Continue")) << caller.seen;
  caller.Send("\r");
  ASSERT_TRUE(caller.Expect("Please enter the letter of your choice now: >> ")) << caller.seen;
  caller.Send("z");
  ASSERT_TRUE(caller.Expect("to BEGIN the transfer")) << caller.seen;
  caller.Send("B");
  ASSERT_TRUE(caller.Expect("Catch it!")) << caller.seen;
  // sz's ZRQINIT: the driver runs on the caller's line.
  ASSERT_TRUE(
      caller.Expect("**\x18"
                    "B00"))
      << caller.seen;
}

int FinishAfterDownload(Caller& caller, Door& door) {
  // rz read the line until it ended, so the success screen may have gone
  // to it, and an Enter typed before the door took the line back is part
  // of the transfer's tail: press Enter until the pause gives way.
  int status = -1;
  // Each round waits up to a second, so the door has about 30 seconds; -1 means it was still
  // running after that.
  for (int i = 0; i < 30 && status == -1; ++i) {
    caller.Send("\r");
    status = door.Wait(1);
  }
  return status;
}

bool DoorNotLandedYet(const Node& node) {
  // -1 is not yet known, 0 a door with its dialogue, 1 one without. The answer is kept for the
  // whole process, so only the first call starts a door.
  static int known = -1;
  if (known != -1) return known == 1;
  Caller caller;
  Door door(node, caller, LineKind::kStdio);
  // A door that has its dialogue probes the caller's terminal first.
  if (caller.Expect("\x1b[6n", 10)) {
    known = 0;
    return false;
  }
  // Only a door that ends without probing counts as not landed. One that stays silent but keeps
  // running counts as landed, so its fault is not hidden.
  known = door.Wait(5) != -1 ? 1 : 0;
  return known == 1;
}

Tmux::Tmux() {
  static int count = 0;
  // The process id and the count give each object a server of its own, apart from other test
  // processes and from the user's tmux.
  socket_ = "tollbooth-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++count);
  ok_ = access("/usr/bin/tmux", X_OK) == 0;
}

Tmux::~Tmux() {
  if (ok_) Run({"kill-server"});
}

int Tmux::Run(const std::vector<std::string>& args, std::string* out) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    int devNull = open("/dev/null", O_RDWR);
    // Only a capture reads the pipe: the server that new-session starts
    // would keep it open for ever.
    dup2(out ? pipeFds[1] : devNull, 1);
    dup2(devNull, 0);
    dup2(devNull, 2);
    // Descriptor 1 already has its copy if one is wanted. Without these two closes the tmux server
    // could inherit the pipe.
    close(pipeFds[0]);
    close(pipeFds[1]);
    // -L picks this object's server, and -f /dev/null keeps the user's settings from changing the
    // screen.
    std::vector<std::string> all = {"tmux", "-L", socket_, "-f", "/dev/null"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("tmux", argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Tmux::Start(const std::string& command) {
  // The same 80 by 25 screen as the Caller's pty.
  return ok_ && Run({"new-session", "-d", "-x", "80", "-y", "25", command}) == 0;
}

void Tmux::SendKeys(const std::string& keys) { Run({"send-keys", keys}); }

std::string Tmux::Capture() {
  std::string out;
  Run({"capture-pane", "-p"}, &out);
  return out;
}

// Looks at the visible screen about every 50 ms, so text that comes and scrolls away between two
// captures is missed.
bool Tmux::WaitFor(const std::string& text, double timeoutSeconds) {
  double end = MonotonicSeconds() + timeoutSeconds;
  while (MonotonicSeconds() < end) {
    if (Capture().find(text) != std::string::npos) return true;
    usleep(50000);
  }
  return false;
}

}  // namespace hatchwork::e2e
