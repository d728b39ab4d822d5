// The telnet stage in the Linux line: on for a TCP socket the drop file
// calls telnet and for a "telnet:" setting, off for a Unix socket; the
// announcement once per connection, 255 both ways, answers on the wire.
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "line_test_support.h"
#include "platform/linux/linux_units.h"
#include "support/fd_drain.h"
#include "support/tcp_pair.h"

namespace hatchwork::platform::lnx {
namespace {

using hatchwork::testing::Drain;
using hatchwork::testing::TcpPair;
using platform::testing::Env;
using platform::testing::Port;

std::string B(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

const std::string kAnnouncement = B({255, 251, 1, 255, 251, 3, 255, 251, 0, 255, 253, 0});

class TelnetLine : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallSignalHandlers();
    ASSERT_TRUE(TcpPair(fds));
  }
  void TearDown() override {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  LineSettings FromDropFile(int handle, bool telnet) {
    LineSettings s = Port(1);
    s.lineFromDropFile = true;
    s.handle = handle;
    s.telnet = telnet;
    return s;
  }
  std::string Received(LinuxLine& line) {
    line.Service();
    std::string got;
    while (line.Look()) got += static_cast<char>(line.TakeByte().value_or(0));
    return got;
  }
  void Peer(const std::string& bytes) {
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }

  int fds[2] = {-1, -1};
  Env env;
};

TEST_F(TelnetLine, ATcpSocketTheDropFileCallsTelnetSpeaksTelnet) {
  LinuxLine line(env.Lookup());
  line.Open(FromDropFile(fds[0], true));
  ASSERT_TRUE(line.IsOpen());
  EXPECT_TRUE(line.Telnet());
  line.FlushOutput();
  EXPECT_EQ(Drain(fds[1]), kAnnouncement);

  // The caller's answers are not answered; its own request is refused;
  // a typed 255 and Enter as CR NUL come through as 255 and CR.
  Peer(B({255, 253, 1, 255, 253, 3, 255, 253, 0, 255, 251, 0, 'a', 255, 255, '\r', 0, 255, 251, 31}));
  EXPECT_EQ(Received(line), "a\xff\r");
  line.FlushOutput();
  EXPECT_EQ(Drain(fds[1]), "\xff\xfe\x1f");

  line.Send("x\xffy");
  line.FlushOutput();
  EXPECT_EQ(Drain(fds[1]), "x\xff\xffy");

  // Opened again on the same connection (the idle re-initialisation): the
  // negotiation holds and nothing is announced again.
  line.CloseToReopen();
  line.Open(FromDropFile(fds[0], true));
  line.FlushOutput();
  EXPECT_EQ(Drain(fds[1]), "");
  Peer("\xff\xff");
  EXPECT_EQ(Received(line), "\xff");
  line.Close();
}

TEST_F(TelnetLine, WhatTheClientNegotiatedBeforeTheOpenIsNotAskedAgain) {
  // A client that asked for echo and offered binary as soon as it connected.
  Peer(B({255, 253, 1, 255, 251, 0}));
  LinuxLine line(env.Lookup());
  line.Open(FromDropFile(fds[0], true));
  line.FlushOutput();
  EXPECT_EQ(Drain(fds[1]), B({255, 251, 1, 255, 253, 0, 255, 251, 3, 255, 251, 0}))
      << "its requests answered, then only the rest of the announcement";
  line.Close();
}

TEST_F(TelnetLine, TheSettingTurnsTelnetOnForAnyDropFile) {
  env.vars["HATCHWORK_COM1"] = "telnet:fd:" + std::to_string(fds[0]);
  LinuxLine line(env.Lookup());
  line.Open(Port(1));
  EXPECT_TRUE(line.Telnet());
  line.FlushOutput();
  EXPECT_EQ(Drain(fds[1]), kAnnouncement);
  line.Close();
}

TEST_F(TelnetLine, WithoutTelnetTheBytesPassAsTheyAre) {
  struct Case {
    const char* what;
    bool unixSocket, telnet;
  } cases[] = {
      {"a TCP socket the drop file calls serial", false, false},
      {"a Unix socket: the board speaks telnet itself", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int pair[2];
    if (c.unixSocket) {
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    } else {
      ASSERT_TRUE(TcpPair(pair));
    }
    LinuxLine line(env.Lookup());
    line.Open(FromDropFile(pair[0], c.telnet));
    EXPECT_FALSE(line.Telnet());
    line.Send("x\xffy");
    line.FlushOutput();
    EXPECT_EQ(Drain(pair[1]), "x\xffy");
    ASSERT_EQ(write(pair[1], "\xff\xff", 2), 2);
    line.Service();
    std::string got;
    while (line.Look()) got += static_cast<char>(line.TakeByte().value_or(0));
    EXPECT_EQ(got, "\xff\xff");
    line.Close();
    close(pair[0]);
    close(pair[1]);
  }
}

}  // namespace
}  // namespace hatchwork::platform::lnx
