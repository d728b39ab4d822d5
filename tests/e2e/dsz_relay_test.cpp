// dsz between the caller's line and its sender: names that look like
// options, a caller who hangs up, the door's SIGTERM, and a raw telnet line
// with every byte value on it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/transfer_call.h"
#include "platform/telnet.h"
#include "reliability/reliability_support.h"
#include "support/temp_dir.h"

namespace hatchwork::e2e {
namespace {

using hatchwork::testing::TempDir;
using hatchwork::testing::WriteFile;

std::string Dsz() { return DszDirectory() + "/dsz"; }

// dsz (or a receiver) on the descriptor line.
pid_t Start(const std::vector<std::string>& args, int line, const std::string& cwd,
            const std::vector<std::string>& env = {}) {
  return StartProgram(args, line, line, cwd, env);
}

// Waits at most timeoutSeconds for the log to have a line.
std::string LogWithin(const std::string& path, double timeoutSeconds) {
  double end = reliability::MonotonicSeconds() + timeoutSeconds;
  std::string log = ReadText(path);
  while (log.find("\r\n") == std::string::npos && reliability::MonotonicSeconds() < end) {
    usleep(10000);
    log = ReadText(path);
  }
  return log;
}

TEST(DszRelay, NamesThatLookLikeOptionsAreFilesOrRefused) {
  struct Case {
    std::vector<std::string> words;  // after "sz"
    bool sent;
  };
  const Case cases[] = {
      {{"-y"}, true},
      {{"-"}, true},
      {{"--tcp-server"}, true},
      {{"form.txt", "-y"}, false},  // no file -y: nothing is sent
      {{"form.txt", "--tcp-server"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    TempDir dir;
    WriteFile(dir / "form.txt", "the form\r\n");
    if (c.sent) WriteFile(dir / c.words.back(), "a file named " + c.words.back());
    std::string inbox = dir / "inbox";
    mkdir(inbox.c_str(), 0755);
    int s[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
    std::vector<std::string> args = {Dsz(), "port", "1", "handshake", "both", "sz"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    pid_t rz = Start({"rz", "-q", "-y"}, s[1], inbox);
    pid_t dsz = Start(args, s[0], dir.path());
    close(s[0]);
    close(s[1]);
    EXPECT_EQ(ExitStatus(dsz), c.sent ? 0 : 1);
    ExitStatus(rz);
    std::string log = ReadText(dir / "dszlog.log");
    ASSERT_FALSE(log.empty());
    if (c.sent) {
      EXPECT_EQ(ReadText(inbox + "/" + c.words.back()), "a file named " + c.words.back());
      EXPECT_EQ(log[0], 'Z') << log;
    } else {
      EXPECT_EQ(log[0], 'E') << log;
      EXPECT_NE(log.find(" " + c.words.back() + "\r\n"), std::string::npos) << log;
      EXPECT_FALSE(Exists(inbox + "/form.txt"));
    }
  }
}

// A 10 MB ZMODEM send by dsz on one end of a socket pair (s[1], closed
// here), the other end for the test.
struct BigSend {
  explicit BigSend(unsigned seed) {
    WriteFile(dir / "form.txt", BinaryForm(10 << 20, seed));
    mkdir(inbox.c_str(), 0755);
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, s) != 0) return;
    dsz = Start({Dsz(), "port", "1", "handshake", "both", "sz", "form.txt"}, s[1], dir.path());
    close(s[1]);
  }
  TempDir dir;
  std::string inbox = dir / "inbox";
  int s[2] = {-1, -1};
  pid_t dsz = -1;
};

TEST(DszRelay, ACallerWhoHangsUpIsLAtOnce) {
  BigSend send(1);
  TempDir& dir = send.dir;
  const std::string& inbox = send.inbox;
  int* s = send.s;
  pid_t dsz = send.dsz;
  ASSERT_GT(dsz, 0);
  std::string seen;
  Receiver r = Rz();
  r.stopAfter = 1 << 20;
  ASSERT_GE(ReceiveOn(s[0], seen, inbox, r).wire.size(), 1u << 20);
  close(s[0]);  // the caller is gone
  std::string log = LogWithin(dir / "dszlog.log", 1.0);
  ASSERT_FALSE(log.empty()) << "no log line within a second";
  EXPECT_EQ(log[0], 'L') << log;
  EXPECT_EQ(WaitSessionEmpty(dsz, 1.0), std::vector<pid_t>{}) << "the sender is left";
  EXPECT_EQ(ExitStatus(dsz), 1);
}

TEST(DszRelay, TheDoorsSigtermCancelsTheTransfer) {
  BigSend send(2);
  TempDir& dir = send.dir;
  const std::string& inbox = send.inbox;
  pid_t dsz = send.dsz;
  ASSERT_GT(dsz, 0);
  pid_t rz = Start({"rz", "-q", "-y"}, send.s[0], inbox);
  close(send.s[0]);
  struct stat st {};
  for (int i = 0; i < 1000 && (stat((inbox + "/form.txt").c_str(), &st) != 0 || st.st_size < (1 << 20)); ++i)
    usleep(5000);
  ASSERT_GE(st.st_size, 1 << 20) << "the transfer did not get going";
  kill(dsz, SIGTERM);
  EXPECT_EQ(ExitStatus(dsz), 1);
  EXPECT_NE(ExitStatus(rz), 0) << "the receiver was told the transfer ended";
  std::string log = ReadText(dir / "dszlog.log");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], 'E') << log;
  EXPECT_EQ(reliability::SessionProcesses(dsz), std::vector<pid_t>{});
}

// The two bytes after each IAC that is not a doubled 255.
std::vector<std::string> TelnetCommands(const std::string& wire) {
  std::vector<std::string> commands;
  for (size_t i = 0; i + 1 < wire.size(); ++i) {
    if (wire[i] != '\xff') continue;
    if (wire[i + 1] == '\xff') {
      ++i;
      continue;
    }
    commands.push_back(wire.substr(i + 1, 2));
    i += 2;
  }
  return commands;
}

// The caller's side of a raw telnet connection: its client takes the
// doubling off the door's 255s and doubles its own.
Receiver OverTelnet(Receiver r) {
  auto client = std::make_shared<platform::TelnetCodec>(false);
  r.alter = [client](std::string_view bytes, std::string& out) {
    std::string replies;
    client->Decode(bytes, out, replies);  // dsz never asks anything of it
  };
  r.alterBack = [](std::string_view bytes, std::string& out) { platform::TelnetCodec::Encode(bytes, out); };
  return r;
}

TEST(DszRelay, EveryByteValueOverARawTelnetSocket) {
  struct Case {
    const char* sender;
    Receiver receiver;
  };
  const Case cases[] = {{"sz", Rz()}, {"sb", Rb()}, {"sx", Rx("form.bin")}};
  std::string form = BinaryForm(300 * 1024, 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sender);
    TempDir dir;
    WriteFile(dir / "form.bin", form);
    std::string inbox = dir / "inbox";
    mkdir(inbox.c_str(), 0755);
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    int client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    int server = accept(listener, nullptr, nullptr);
    close(listener);
    // A client that negotiates on its own as the transfer starts: echo,
    // window size, a subnegotiation with a 255 inside.
    const std::string hello("\xff\xfd\x01\xff\xfb\x1f\xff\xfa\x1f\x00\x50\xff\xff\x00\x19\xff\xf0", 17);
    ASSERT_EQ(write(client, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
    pid_t dsz = Start({Dsz(), "port", "1", "handshake", "both", c.sender, "form.bin"}, server, dir.path(),
                      {"DSZTELNET=1"});
    close(server);
    std::string seen;
    Received got = ReceiveOn(client, seen, inbox, OverTelnet(c.receiver));
    close(client);
    EXPECT_EQ(ExitStatus(dsz), 0);
    EXPECT_EQ(got.status, 0);
    std::string arrived = ReadText(inbox + "/form.bin");
    ASSERT_GE(arrived.size(), form.size());
    EXPECT_TRUE(arrived.compare(0, form.size(), form) == 0) << "the form differs";
    EXPECT_EQ(arrived.find_first_not_of('\x1a', form.size()), std::string::npos);
    // dsz answered the client's requests as the door's line would.
    std::vector<std::string> commands = TelnetCommands(got.wire);
    EXPECT_NE(std::find(commands.begin(), commands.end(), "\xfb\x01"), commands.end()) << "no WILL ECHO";
    EXPECT_NE(std::find(commands.begin(), commands.end(), "\xfe\x1f"), commands.end()) << "no DONT NAWS";
    if (std::string(c.sender) == "sz") {
      EXPECT_TRUE(EndsWithZfinAndOO(got.wire));
    }
  }
}

}  // namespace
}  // namespace hatchwork::e2e
