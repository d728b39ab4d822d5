// Whole calls with DOOR32.SYS: the caller's raw telnet socket handed to the
// door as a descriptor (comm type 2), and the caller on a pty as standard
// input (handle -1). The test's caller does telnet itself, independently of
// the door's codec, and receives the form with a real rz behind it.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "platform/charset.h"
#include "reliability/reliability_support.h"
#include "support/tcp_pair.h"
#include "support/temp_dir.h"

namespace hatchwork::e2e {
namespace {

using hatchwork::testing::TempDir;

constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr unsigned char BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31, LINEMODE = 34;

std::string Cmd(unsigned char verb, unsigned char option) {
  return {static_cast<char>(IAC), static_cast<char>(verb), static_cast<char>(option)};
}

// To a socket; a door gone is no signal for the test.
void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// A loopback TCP connection: the caller's end and the end the board hands
// to the door (kept open across its exec).
struct Connection {
  Connection() {
    int fds[2];
    if (!hatchwork::testing::TcpPair(fds)) return;
    server = fds[0];
    client = fds[1];
    fcntl(server, F_SETFD, 0);
    int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~Connection() {
    if (client >= 0) close(client);
    if (server >= 0) close(server);
  }
  int client = -1, server = -1;
};

// The caller's telnet client: IAC IAC is 255, the door's WILL ECHO, SGA
// and BINARY and its DO BINARY are agreed, everything else refused, a
// subnegotiation skipped; Enter is sent as CR NUL and every 255 doubled.
class TelnetCaller {
 public:
  explicit TelnetCaller(int socketFd) : fd_(socketFd) {}

  bool Expect(const std::string& text, double timeoutSeconds = 20) {
    const double end = MonotonicSeconds() + timeoutSeconds;
    for (;;) {
      size_t at = seen.find(text, matched);
      if (at != std::string::npos) {
        matched = at + text.size();
        return true;
      }
      const double left = end - MonotonicSeconds();
      if (left <= 0 || closed) return false;
      std::string data;
      if (ReadSome(left, data)) seen += data;
    }
  }

  // What the caller types: 255 doubled, Enter as CR NUL.
  void Type(const std::string& text) {
    std::string out;
    for (char c : text) {
      out += c;
      if (static_cast<unsigned char>(c) == IAC) out += c;
      if (c == '\r') out += '\0';
    }
    SendRaw(out);
  }
  void SendRaw(const std::string& bytes) { WriteAll(fd_, bytes); }

  bool AnswerProbe() {
    if (!Expect("\x1b[6n")) return false;
    Type("\x1b[24;80R");
    return true;
  }

  // A receiver (rz, rb, rx and their arguments) in dir behind the caller's
  // telnet decoding, until it ends; its exit status. What the door sent
  // meanwhile is added to seen.
  int Receive(const std::string& dir, std::vector<std::string> receiver, double timeoutSeconds = 120) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      dup2(pair[1], 0);
      dup2(pair[1], 1);
      int devNull = open("/dev/null", O_WRONLY);
      dup2(devNull, 2);
      close(pair[0]);
      std::vector<char*> argv;
      for (std::string& a : receiver) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(pair[1]);
    // The receiver's bytes to the door, each 255 doubled; false when it had
    // nothing more to say.
    auto forward = [&] {
      char buf[4096];
      ssize_t n = read(pair[0], buf, sizeof buf);
      if (n <= 0) return false;
      std::string out;
      for (ssize_t i = 0; i < n; ++i) {
        out += buf[i];
        if (static_cast<unsigned char>(buf[i]) == IAC) out += buf[i];
      }
      SendRaw(out);
      return true;
    };
    const double end = MonotonicSeconds() + timeoutSeconds;
    int status = -1;
    while (MonotonicSeconds() < end) {
      int ws = 0;
      if (waitpid(pid, &ws, WNOHANG) == pid) {
        status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
        // Its last answer (the final ACK) may still be on its way.
        struct pollfd last = {pair[0], POLLIN, 0};
        while (poll(&last, 1, 0) > 0 && forward()) {
        }
        break;
      }
      struct pollfd p[2] = {{fd_, POLLIN, 0}, {pair[0], POLLIN, 0}};
      if (poll(p, 2, 50) <= 0) continue;
      if (p[0].revents & (POLLIN | POLLHUP)) {
        std::string data;
        if (ReadSome(0, data)) {
          seen += data;
          WriteAll(pair[0], data);
        }
      }
      if (p[1].revents & POLLIN) forward();
    }
    if (status == -1) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(pair[0]);
    return status;
  }

  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    closed = true;
  }

  std::string seen;         // the data the door sent
  std::string negotiation;  // every IAC verb option it sent, in order
  size_t matched = 0;
  bool closed = false;

 private:
  bool ReadSome(double timeoutSeconds, std::string& data) {
    if (fd_ < 0) return false;
    struct pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeoutSeconds * 1000)) <= 0) return false;
    char buf[8192];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) {
      closed = true;
      return false;
    }
    for (ssize_t i = 0; i < n; ++i) Take(static_cast<unsigned char>(buf[i]), data);
    return true;
  }

  void Take(unsigned char b, std::string& data) {
    switch (state_) {
      case kData:
        if (b == IAC)
          state_ = kIac;
        else
          data += static_cast<char>(b);
        return;
      case kIac:
        if (b == IAC) {
          data += static_cast<char>(b);
          state_ = kData;
        } else if (b >= WILL && b <= DONT) {
          verb_ = b;
          state_ = kOption;
        } else {
          state_ = b == SB ? kSub : kData;
        }
        return;
      case kOption:
        negotiation += Cmd(verb_, b);
        Answer(verb_, b);
        state_ = kData;
        return;
      case kSub:
        if (b == IAC) state_ = kSubIac;
        return;
      case kSubIac: state_ = b == SE ? kData : kSub; return;
    }
  }

  // The door's side (WILL/WONT) and ours (DO/DONT), each answered only
  // when it changes something.
  void Answer(unsigned char verb, unsigned char option) {
    const bool wanted = option == ECHO || option == SGA || option == BINARY;
    if (verb == WILL && !theirs_[option]) {
      theirs_[option] = wanted;
      SendRaw(Cmd(wanted ? DO : DONT, option));
    } else if (verb == WONT && theirs_[option]) {
      theirs_[option] = false;
      SendRaw(Cmd(DONT, option));
    } else if (verb == DO && !ours_[option]) {
      ours_[option] = option == BINARY;
      SendRaw(Cmd(option == BINARY ? WILL : WONT, option));
    } else if (verb == DONT && ours_[option]) {
      ours_[option] = false;
      SendRaw(Cmd(WONT, option));
    }
  }

  enum { kData, kIac, kOption, kSub, kSubIac } state_ = kData;
  unsigned char verb_ = 0;
  bool theirs_[256] = {}, ours_[256] = {};
  int fd_;
};

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

std::string Door32Sys(int commType, int handle) {
  std::string s;
  for (const std::string& l :
       {std::to_string(commType), std::to_string(handle), std::string("38400"), std::string("Test BBS 1.0"),
        std::string("7"), std::string("JOHN DOE"), std::string("JD"), std::string("10"), std::string("60"),
        std::string("1"), std::string("1")})
    s += l + "\r\n";
  return s;
}

// A node whose board writes DOOR32.SYS; with formSize, the form is that
// many random bytes with runs of 255 and CR LF pairs in it.
void MakeDoor32Node(Node& node, int commType, int handle, size_t formSize) {
  const std::string formName = formSize == 0 ? "form.txt" : "form.bin";
  std::ofstream(node.dir + "/tollbooth.cfg", std::ios::binary)
      << "DOOR32.SYS\r\nThe Test Board\r\nunused\r\nunused\r\nrecord.txt\r\n"
      << formName << "\r\n20\r\nbulletin.txt\r\n";
  std::ofstream(node.dir + "/DOOR32.SYS", std::ios::binary) << Door32Sys(commType, handle);
  if (formSize == 0) return;
  std::mt19937 random(1234);
  std::string form(formSize, '\0');
  for (char& c : form) c = static_cast<char>(random() & 0xff);
  for (size_t at = 1000; at + 64 < form.size(); at += 50000) {
    form.replace(at, 16, std::string(16, '\xff'));
    form.replace(at + 20, 6, "\r\n\r\0\r\n", 6);
  }
  std::ofstream(node.dir + "/" + formName, std::ios::binary) << form;
  node.form = form;
}

// The door on the server end of the connection, named in DOOR32.SYS.
class TelnetSocketCall : public ::testing::Test {
 protected:
  void Start(size_t formSize = 0, const std::string& charset = "") {
    ASSERT_GE(connection.server, 0);
    node = std::make_unique<Node>(dir.path());
    MakeDoor32Node(*node, 2, connection.server, formSize);
    door = std::make_unique<Door>(
        *node, unused, LineKind::kDevicePath,
        std::map<std::string, std::string>{{"HATCHWORK_COM1", ""}, {"HATCHWORK_CHARSET", charset}},
        connection.server);
    close(connection.server);  // the door has it now
    connection.server = -1;
  }
  void ToMainMenu() {
    ASSERT_TRUE(caller.AnswerProbe()) << caller.seen;
    ASSERT_TRUE(caller.Expect("Your SysOp requires Registration!")) << caller.seen;
    ASSERT_TRUE(caller.Expect("to Continue")) << caller.seen;
    caller.Type("\r");
    ASSERT_TRUE(caller.Expect("Please enter your selection now: ")) << caller.seen;
  }

  TempDir dir;
  Connection connection;
  TelnetCaller caller{connection.client};
  Caller unused;
  std::unique_ptr<Node> node;
  std::unique_ptr<Door> door;
};

TEST_F(TelnetSocketCall, NegotiatesOnceAnswersTheCallersOptionsAndEndsWhenTheSocketCloses) {
  Start();
  ToMainMenu();
  // The door asked once for echo, suppress-go-ahead and binary both ways,
  // before anything else, and did not answer the client's agreement.
  EXPECT_EQ(caller.negotiation.substr(0, 12),
            Cmd(WILL, ECHO) + Cmd(WILL, SGA) + Cmd(WILL, BINARY) + Cmd(DO, BINARY));
  EXPECT_EQ(caller.negotiation.size(), 12u);

  // At the menu: the client offers window size and terminal type, asks for
  // line mode, and sends its window size.
  caller.SendRaw(Cmd(WILL, NAWS) + Cmd(WILL, TTYPE) + Cmd(DO, LINEMODE));
  caller.SendRaw(Cmd(SB, NAWS) + std::string("\0\x50\0\x18", 4) +
                 std::string{static_cast<char>(IAC), static_cast<char>(SE)});
  // A typed 255, then the bytes 253 and "A": the 255 reaches the door as one
  // data byte, so 253 is no DO and "A" is the menu choice, not an option.
  caller.Type(
      "\xff\xfd"
      "A");
  ASSERT_TRUE(caller.Expect("to Continue")) << caller.seen.substr(caller.matched);
  EXPECT_EQ(caller.negotiation.substr(12), Cmd(DONT, NAWS) + Cmd(DONT, TTYPE) + Cmd(WONT, LINEMODE));

  caller.Close();
  EXPECT_EQ(door->Wait(), 0) << "carrier lost ends the door through the exit";
  const std::string after = ReadText(dir.path() + "/DOOR32.SYS");
  EXPECT_EQ(LineOf(after, 1), "2");
  EXPECT_EQ(LineOf(after, 8), "10");
  EXPECT_EQ(Count(after, "\r\n"), 11u);
  EXPECT_FALSE(Exists(dir.path() + "/HATCHW.ERR"));
}

// A subnegotiation far past 1 KiB at the menu (a terminal type of 3000
// "A"s): none of it is a key, so the caller's "C" is the first answer the
// menu gets, and the door ends without showing anything else.
TEST_F(TelnetSocketCall, ALongSubnegotiationAtTheMenuIsNoKeystroke) {
  Start();
  ToMainMenu();
  const size_t menu = caller.seen.size();
  const std::string end{static_cast<char>(IAC), static_cast<char>(SE)};
  caller.SendRaw(Cmd(SB, TTYPE) + std::string(1, '\0'));  // IS: the client gives its type
  caller.SendRaw(std::string(3000, 'A') + end);
  caller.Type("C");
  EXPECT_EQ(door->Wait(), 0);
  caller.Expect("no more", 1);  // what the door sent until it ended
  const std::string after = caller.seen.substr(menu);
  EXPECT_EQ(after.find("download the file called"), std::string::npos) << after;
  EXPECT_EQ(after.find("Not a vaild selection"), std::string::npos) << after;
  EXPECT_EQ(after.find("Please enter your selection now"), std::string::npos)
      << "no second question: " << after;
  EXPECT_FALSE(Exists(dir.path() + "/HATCHW.ERR"));
}

// A 1 MB random binary form over the telnet line with each protocol, a real
// receiver behind the caller's telnet decoding; the call ends upgraded.
struct TelnetTransfer {
  const char* name;
  char letter;
  std::vector<std::string> receiver;
  const char* charset = "";  // HATCHWORK_CHARSET
};
void PrintTo(const TelnetTransfer& c, std::ostream* os) { *os << c.name; }

// The sender's own end in what the caller got from from on: ZMODEM's ZFIN
// followed by "OO"; YMODEM's empty batch header (block 0 with no name);
// XMODEM's last block (a 1 MB form is 8192 whole blocks, the last one
// numbered 0; rx asks for checksums) followed, after its checksum, by EOT.
bool SenderEnded(char letter, const std::string& seen, size_t from, const std::string& form) {
  const std::string block0("\x01\x00\xff", 3);
  if (letter == 'z') {
    const size_t fin = seen.find(
        "**\x18"
        "B08",
        from);
    return fin != std::string::npos && seen.find("OO", fin) != std::string::npos &&
           seen.find("OO", fin) - fin < 40;
  }
  if (letter == 'y') return seen.find(block0 + std::string(32, '\0'), from) != std::string::npos;
  const std::string last = block0 + form.substr(form.size() - 128);
  const size_t at = seen.find(last, from);
  return at != std::string::npos && at + last.size() + 1 < seen.size() &&
         seen[at + last.size() + 1] == '\x04';
}

class TelnetSocketTransfer : public TelnetSocketCall, public ::testing::WithParamInterface<TelnetTransfer> {};

TEST_P(TelnetSocketTransfer, ARandomBinaryFormArrivesIntactAndUpgradesTheCaller) {
  const TelnetTransfer& t = GetParam();
  Start(1 << 20, t.charset);
  ToMainMenu();
  // The splash's frame: CP437, or UTF-8 for a UTF-8 caller.
  EXPECT_NE(caller.seen.find(*t.charset ? "\xE2\x94\x8C\xE2\x94\x80" : "\xDA\xC4"), std::string::npos);
  caller.Type("A");
  ASSERT_TRUE(caller.Expect("to Continue")) << caller.seen;
  caller.Type("\r");
  ASSERT_TRUE(caller.Expect("Please enter the letter of your choice now: >> ")) << caller.seen;
  caller.Type(std::string(1, t.letter));
  ASSERT_TRUE(caller.Expect("to BEGIN the transfer")) << caller.seen;
  caller.Type("B");
  ASSERT_TRUE(caller.Expect("Catch it!")) << caller.seen;
  const std::string inbox = dir.path() + "/inbox";
  mkdir(inbox.c_str(), 0755);
  const size_t transferStart = caller.seen.size();
  EXPECT_EQ(caller.Receive(inbox, t.receiver), 0);
  EXPECT_EQ(ReadText(inbox + "/form.bin"), node->form);
  int status = -1;
  for (int i = 0; i < 30 && status == -1; ++i) {
    caller.Type("\r");
    status = door->Wait(1);
  }
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(SenderEnded(t.letter, caller.seen, transferStart, node->form));
  EXPECT_EQ(LineOf(ReadText(dir.path() + "/record.txt"), 12), "20");
  EXPECT_EQ(LineOf(ReadText(dir.path() + "/DOOR32.SYS"), 4), "Test BBS 1.0");
  EXPECT_FALSE(Exists(dir.path() + "/HATCHW.ERR"));
}

INSTANTIATE_TEST_SUITE_P(Protocols, TelnetSocketTransfer,
                         ::testing::Values(TelnetTransfer{"Zmodem", 'z', {"rz", "-q", "-y"}},
                                           TelnetTransfer{"Ymodem", 'y', {"rb", "-q", "-y"}},
                                           TelnetTransfer{"Xmodem", 'x', {"rx", "-q", "form.bin"}},
                                           TelnetTransfer{"ZmodemUtf8", 'z', {"rz", "-q", "-y"}, "utf8"},
                                           TelnetTransfer{"YmodemUtf8", 'y', {"rb", "-q", "-y"}, "utf8"},
                                           TelnetTransfer{
                                               "XmodemUtf8", 'x', {"rx", "-q", "form.bin"}, "utf8"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The screens a UTF-8 caller gets over telnet read, through the CP437
// table, as a CP437 caller's do.
TEST_F(TelnetSocketCall, AUtf8CallerSeesTodaysScreens) {
  std::string screens[2];
  for (int utf8 = 0; utf8 < 2; ++utf8) {
    TempDir caseDir;
    Connection link;
    ASSERT_GE(link.server, 0);
    Node caseNode(caseDir.path());
    MakeDoor32Node(caseNode, 2, link.server, 0);
    Door caseDoor(caseNode, unused, LineKind::kDevicePath,
                  {{"HATCHWORK_COM1", ""}, {"HATCHWORK_CHARSET", utf8 ? "utf8" : ""}}, link.server);
    close(link.server);
    link.server = -1;
    TelnetCaller telnet(link.client);
    ASSERT_TRUE(telnet.AnswerProbe()) << telnet.seen;
    ASSERT_TRUE(telnet.Expect("to Continue")) << telnet.seen;
    telnet.Type("\r");
    ASSERT_TRUE(telnet.Expect("Please enter your selection now: ")) << telnet.seen;
    screens[utf8] = telnet.seen.substr(0, telnet.matched);
    telnet.Type("C");
    EXPECT_EQ(caseDoor.Wait(), 0);
  }
  ASSERT_NE(screens[0].find("\xDA\xC4"), std::string::npos);
  std::string shown;
  platform::Utf8ToCp437().Decode(screens[1], shown);
  EXPECT_NE(screens[1], screens[0]);
  EXPECT_EQ(shown, screens[0]);
}

// The caller closes the socket the moment the receiver has sent its last
// frame: the log is judged all the same and the caller is upgraded.
TEST_F(TelnetSocketCall, ClosingTheSocketRightAfterTheDownloadStillUpgrades) {
  Start(1 << 20);
  ToMainMenu();
  for (const auto& [type, expect] :
       std::vector<std::pair<std::string, std::string>>{{"A", "to Continue"},
                                                        {"\r", "choice now: >> "},
                                                        {"z", "to BEGIN the transfer"},
                                                        {"B", "Catch it!"}}) {
    caller.Type(type);
    ASSERT_TRUE(caller.Expect(expect)) << caller.seen.substr(caller.matched);
  }
  const std::string inbox = dir.path() + "/inbox";
  mkdir(inbox.c_str(), 0755);
  const size_t transferStart = caller.seen.size();
  EXPECT_EQ(caller.Receive(inbox, {"rz", "-q", "-y"}), 0);
  caller.Close();
  connection.client = -1;
  const double closed = MonotonicSeconds();
  EXPECT_EQ(door->Wait(10), 0);
  EXPECT_LT(MonotonicSeconds() - closed, reliability::kEndWithin) << "seconds from the close to the end";
  EXPECT_EQ(ReadText(inbox + "/form.bin"), node->form);
  EXPECT_TRUE(SenderEnded('z', caller.seen, transferStart, node->form));
  EXPECT_EQ(LineOf(ReadText(dir.path() + "/record.txt"), 12), "20");
  EXPECT_EQ(ReadText(dir.path() + "/TOLBO.Dat").substr(0, 8), "JOHN DOE");
  EXPECT_FALSE(Exists(dir.path() + "/dszlog.log"));
  EXPECT_FALSE(Exists(dir.path() + "/HATCHW.ERR"));
}

// The caller closing the socket ends the call through the carrier-lost
// exit, whatever screen it is at: the drop file goes back whole.
TEST_F(TelnetSocketCall, ClosingTheSocketAtAnyScreenEndsTheCall) {
  struct Step {
    std::string type, expect;
  };
  struct Case {
    const char* where;
    std::vector<Step> steps;
  } cases[] = {
      {"at the splash", {}},
      {"at the protocol menu", {{"\r", "selection now: "}, {"A", "to Continue"}, {"\r", "choice now: >> "}}},
      {"in the transfer",
       {{"\r", "selection now: "},
        {"A", "to Continue"},
        {"\r", "choice now: >> "},
        {"z", "the transfer"},
        {"B",
         "**\x18"
         "B00"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    TempDir caseDir;
    Connection link;
    ASSERT_GE(link.server, 0);
    Node caseNode(caseDir.path());
    MakeDoor32Node(caseNode, 2, link.server, 0);
    Door caseDoor(caseNode, unused, LineKind::kDevicePath, {{"HATCHWORK_COM1", ""}}, link.server);
    close(link.server);
    link.server = -1;
    TelnetCaller telnet(link.client);
    ASSERT_TRUE(telnet.AnswerProbe()) << telnet.seen;
    ASSERT_TRUE(telnet.Expect("to Continue")) << telnet.seen;
    for (const Step& step : c.steps) {
      telnet.Type(step.type);
      ASSERT_TRUE(telnet.Expect(step.expect)) << telnet.seen.substr(telnet.matched);
    }
    telnet.Close();
    link.client = -1;
    EXPECT_EQ(caseDoor.Wait(), 0);
    const std::string after = ReadText(caseDir.path() + "/DOOR32.SYS");
    EXPECT_EQ(Count(after, "\r\n"), 11u) << after;
    EXPECT_EQ(LineOf(after, 4), "Test BBS 1.0");
    EXPECT_FALSE(Exists(caseDir.path() + "/HATCHW.ERR"));
    EXPECT_EQ(LineOf(ReadText(caseDir.path() + "/record.txt"), 12), "record line 12");
  }
}

// ENiGMA's way: comm type 2 with handle -1, the door on a pty as standard
// input and output. A pty is no socket: no telnet, the board does it.
TEST(Door32PtyCall, HandleMinusOneIsTheCallerOnStandardInput) {
  TempDir dir;
  Node node(dir.path());
  MakeDoor32Node(node, 2, -1, 0);
  Caller caller;
  Door door(node, caller, LineKind::kStdio, {{"HATCHWORK_COM1", ""}});
  PlayToMainMenu(caller);
  if (HasFatalFailure()) return;
  EXPECT_EQ(caller.seen.find('\xff'), std::string::npos) << "no telnet on a pty";
  PlayToZmodem(caller);
  if (HasFatalFailure()) return;
  const std::string inbox = dir.path() + "/inbox";
  mkdir(inbox.c_str(), 0755);
  EXPECT_EQ(caller.ReceiveWithRz(inbox), 0);
  EXPECT_EQ(ReadText(inbox + "/form.txt"), node.form);
  EXPECT_EQ(FinishAfterDownload(caller, door), 0);
  EXPECT_EQ(LineOf(ReadText(dir.path() + "/record.txt"), 12), "20");
  const std::string after = ReadText(dir.path() + "/DOOR32.SYS");
  EXPECT_EQ(LineOf(after, 2), "-1");
  EXPECT_EQ(LineOf(after, 8), "10");
  EXPECT_FALSE(Exists(dir.path() + "/HATCHW.ERR"));
}

}  // namespace
}  // namespace hatchwork::e2e
