// The caller's line as the built door takes it: HATCHWORK_LINE makes a
// local logon a remote call on the line it names, and a line that cannot
// carry a call (one way only, a memory device, a listening or datagram
// socket, a regular file) ends the start with one line on standard error,
// status 2 and nothing written; --check names the same problem.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "reliability/reliability_support.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"

namespace hatchwork::e2e {
namespace {

using hatchwork::testing::JoinLines;
using hatchwork::testing::TempDir;
using hatchwork::testing::WriteFile;

// The descriptor number a board hands the line over on.
constexpr int kHandle = 5;

struct Started {
  int status = -1;  // -1: still running after the wait (then killed)
  std::string out, err;
};

// The door in dir with exactly env: standard input in (-1: /dev/null),
// standard output and error each a pipe the test reads, and line (if not
// -1) at kHandle; nothing else open.
Started RunDoor(const std::string& dir, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env, int in, int line) {
  Started r;
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return r;
  std::vector<std::string> envText;
  for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
  std::vector<std::string> argv = {DoorProgram()};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int devNull = open("/dev/null", O_RDWR);
    const int inCopy = fcntl(in >= 0 ? in : devNull, F_DUPFD, 20);
    const int lineCopy = line >= 0 ? fcntl(line, F_DUPFD, 20) : -1;
    dup2(inCopy, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (lineCopy >= 0) dup2(lineCopy, kHandle);
    for (int fd = 3; fd < 256; ++fd)
      if (fd != kHandle || lineCopy < 0) close(fd);
    std::vector<char*> a, e;
    for (std::string& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (std::string& s : envText) e.push_back(s.data());
    e.push_back(nullptr);
    execve(a[0], a.data(), e.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  const double end = MonotonicSeconds() + 20;
  struct pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&r.out, &r.err};
  for (int open = 2; open > 0;) {
    const int left = static_cast<int>((end - MonotonicSeconds()) * 1000);
    if (left <= 0 || poll(p, 2, left) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      if (p[i].fd < 0 || !p[i].revents) continue;
      char buf[4096];
      const ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<size_t>(n));
      } else {
        close(p[i].fd);
        p[i].fd = -1;
        --open;
      }
    }
  }
  for (const auto& q : p)
    if (q.fd >= 0) close(q.fd);
  int status = 0;
  for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(20000);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return r;
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    if (text.compare(at, prefix.size(), prefix) == 0) lines.push_back(text.substr(at, end - at));
  return lines;
}

// DOOR32.SYS naming handle as a telnet caller's socket.
void UseDoor32(const Node& node, int handle) {
  WriteFile(node.dir + "/tollbooth.cfg", JoinLines({"DOOR32.SYS", "The Test Board", "unused", "unused",
                                                    "record.txt", "form.txt", "20", "bulletin.txt"}));
  WriteFile(node.dir + "/DOOR32.SYS", JoinLines({"2", std::to_string(handle), "38400", "Test BBS 1.0", "12",
                                                 "Jane Caller", "JC", "10", "45", "1", "3"}));
}

TEST(LineRefusal, ALineThatCannotCarryACallEndsTheStartAndCheckSaysWhy) {
  TempDir scratch;
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const std::string fifo = scratch.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int fifoRead = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  const int fifoWrite = open(fifo.c_str(), O_WRONLY);
  const int devNull = open("/dev/null", O_RDWR);
  const int udp = socket(AF_INET, SOCK_DGRAM, 0);
  const int listening = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listening, 1), 0);
  WriteFile(scratch.path() + "/plain", "not a line\r\n");
  const int plain = open((scratch.path() + "/plain").c_str(), O_RDWR);
  ASSERT_GE(fifoWrite, 0);
  ASSERT_GE(udp, 0);

  const std::string handle =
      "DOOR32.SYS handle " + std::to_string(kHandle) + ": descriptor " + std::to_string(kHandle) + " is ";
  struct Case {
    const char* name;
    int line;           // at kHandle; -1 none
    int door32Handle;   // DOOR32.SYS names this handle; -2: DOOR.SYS instead
    std::string named;  // HATCHWORK_LINE; "" unset
    std::string said;   // after "tollbooth: line "
  };
  const Case cases[] = {
      {"a pipe's write end", pipeFds[1], kHandle, "",
       handle + "a pipe open only for writing: a line must be readable and writable"},
      {"a FIFO's write end", fifoWrite, kHandle, "",
       handle + "a pipe open only for writing: a line must be readable and writable"},
      {"the door's own standard output, a pipe", -1, 1, "",
       "DOOR32.SYS handle 1: descriptor 1 is a pipe open only for writing: a line must be readable and "
       "writable"},
      {"a pipe's read end", pipeFds[0], kHandle, "",
       handle + "a pipe open only for reading: a line must be readable and writable"},
      {"/dev/null", devNull, kHandle, "", handle + "a memory device (/dev/null), not a line"},
      {"standard input that is /dev/null", -1, -1, "",
       "DOOR32.SYS handle -1 (standard input and output): standard input (descriptor 0) is a memory device "
       "(/dev/null), not a line"},
      {"a listening TCP socket", listening, kHandle, "",
       handle + "a listening TCP socket, not a connection: the board must pass the caller's own socket"},
      {"a UDP socket", udp, kHandle, "", handle + "a UDP socket, not a byte stream"},
      {"a regular file", plain, kHandle, "", handle + "a regular file, not a line"},
      {"the named line on a local logon, a UDP socket", udp, -2, "fd:" + std::to_string(kHandle),
       "HATCHWORK_LINE=fd:5: descriptor 5 is a UDP socket, not a byte stream"},
      {"the named line, /dev/zero", -1, -2, "/dev/zero",
       "HATCHWORK_LINE=/dev/zero: is a memory device (/dev/zero), not a line"},
      {"the named line, a FIFO's read end", fifoRead, kHandle, "fd:" + std::to_string(kHandle),
       "HATCHWORK_LINE=fd:5: descriptor 5 is a pipe open only for reading: a line must be readable and "
       "writable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    Node node(root.path());
    if (c.door32Handle == -2) {
      // A local logon: only the named line makes it a call on a line.
      std::string drop = ReadText(node.dir + "/DOOR.SYS");
      drop.replace(0, 5, "COM0:");
      WriteFile(node.dir + "/DOOR.SYS", drop);
    } else {
      UseDoor32(node, c.door32Handle);
    }
    std::map<std::string, std::string> env = {{"PATH", DszDirectory() + ":/usr/bin:/bin"},
                                              {"HATCHWORK_CONSOLE", "none"}};
    if (!c.named.empty()) env["HATCHWORK_LINE"] = c.named;
    const std::map<std::string, std::string> before = reliability::FilesUnder(node.dir);

    Started call = RunDoor(node.dir, {"tollbooth.cfg"}, env, -1, c.line);
    EXPECT_EQ(call.status, 2) << call.err;
    EXPECT_EQ(call.err, "tollbooth: line " + c.said + "\n");
    EXPECT_EQ(call.out, "") << "nothing for a caller";
    std::map<std::string, std::string> after = reliability::FilesUnder(node.dir);
    // The node's log of refusals may hold this one; nothing else is written.
    if (after.count("tolbo.log")) {
      EXPECT_NE(after["tolbo.log"].find(c.said), std::string::npos) << after["tolbo.log"];
      after.erase("tolbo.log");
    }
    EXPECT_EQ(after, before) << "nothing written";

    const std::map<std::string, std::string> beforeCheck = reliability::FilesUnder(node.dir);
    Started check = RunDoor(node.dir, {"--check", "tollbooth.cfg"}, env, -1, c.line);
    EXPECT_EQ(check.status, 2) << check.out;
    const std::vector<std::string> problems = LinesStartingWith(check.out, "problem: ");
    ASSERT_EQ(problems.size(), 1u) << check.out;
    EXPECT_EQ(problems[0].rfind("problem: " + c.said, 0), 0u) << problems[0];
    EXPECT_EQ(reliability::FilesUnder(node.dir), beforeCheck) << "the check wrote nothing";
  }
  for (int fd : {pipeFds[0], pipeFds[1], fifoRead, fifoWrite, devNull, udp, listening, plain}) close(fd);
}

// A board that writes a local logon (DOOR.SYS "COM0:") for a caller on
// standard input and output: with the line named, the whole call works and
// the caller is upgraded, the drop file's port line going back as read.
TEST(NamedLine, ALocalLogonIsAWholeCallOnTheNamedLine) {
  TempDir dir;
  Node node(dir.path());
  std::string drop = ReadText(dir.path() + "/DOOR.SYS");
  drop.replace(0, 5, "COM0:");
  WriteFile(dir.path() + "/DOOR.SYS", drop);
  Caller caller;
  Door door(node, caller, LineKind::kStdio, {{"HATCHWORK_COM1", ""}, {"HATCHWORK_LINE", "fd:0"}});
  PlayToMainMenu(caller);
  if (HasFatalFailure()) return;
  PlayToZmodem(caller);
  if (HasFatalFailure()) return;
  const std::string inbox = dir.path() + "/inbox";
  mkdir(inbox.c_str(), 0755);
  EXPECT_EQ(caller.ReceiveWithRz(inbox), 0);
  EXPECT_EQ(ReadText(inbox + "/form.txt"), node.form);
  EXPECT_EQ(FinishAfterDownload(caller, door), 0);
  EXPECT_EQ(LineOf(ReadText(dir.path() + "/record.txt"), 12), "20") << "upgraded";
  EXPECT_EQ(LineOf(ReadText(dir.path() + "/DOOR.SYS"), 1), "COM0:");
  EXPECT_FALSE(Exists(dir.path() + "/HATCHW.ERR"));
}

// The other local logons boards write for a caller on standard input and
// output (DOOR32.SYS comm type 0 with handle -1, a CALLINFO.BBS port of
// 1): with the line named the caller gets the menu and leaves by it, and
// the drop file's line-naming lines go back as read.
TEST(NamedLine, EveryLocalLogonReachesTheCallerOnTheNamedLine) {
  struct Case {
    const char* name;
    std::string file;
    std::string text;
    int line;  // the drop-file line that made the call local
  };
  std::string callinfo = hatchwork::testing::Fixture("dropfiles/callinfo/CALLINFO.BBS");
  const size_t port = callinfo.find("COM2:\r\n");
  ASSERT_NE(port, std::string::npos);
  callinfo.replace(port, 5, "1");
  const Case cases[] = {
      {"DOOR32.SYS comm type 0", "DOOR32.SYS",
       JoinLines({"0", "-1", "38400", "Test BBS 1.0", "12", "Jane Caller", "JC", "10", "45", "1", "3"}), 1},
      {"CALLINFO.BBS port 1", "CALLINFO.BBS", callinfo, 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Node node(dir.path());
    WriteFile(node.dir + "/tollbooth.cfg", JoinLines({c.file, "The Test Board", "unused", "unused",
                                                      "record.txt", "form.txt", "20", "bulletin.txt"}));
    WriteFile(node.dir + "/" + c.file, c.text);
    Caller caller;
    Door door(node, caller, LineKind::kStdio, {{"HATCHWORK_COM1", ""}, {"HATCHWORK_LINE", "fd:0"}});
    PlayToMainMenu(caller);
    if (HasFatalFailure()) return;
    caller.Send("C");
    EXPECT_EQ(door.Wait(), 0);
    EXPECT_EQ(LineOf(ReadText(node.dir + "/" + c.file), c.line), LineOf(c.text, c.line));
    EXPECT_FALSE(Exists(node.dir + "/HATCHW.ERR"));
  }
}

}  // namespace
}  // namespace hatchwork::e2e
