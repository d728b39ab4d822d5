// The Linux line on socketpairs and ptys: batching, XON/XOFF, the queue's
// thresholds, every kind of hang-up, and close/reopen of inherited lines.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/line_test_support.h"
#include "platform/linux/linux_units.h"
#include "support/fd_drain.h"

namespace hatchwork::platform::lnx {
namespace {

using hatchwork::testing::Drain;

using testing::Env;
using testing::Port;

// Runs a LinuxLine against a real descriptor while the test plays the caller at the other end, a
// socket or the master side of a pty. The line finds its port through variables in a fake
// environment, which a test fills in before building the line. Sent text stays in the line until
// input is looked at, output is flushed or the line closes, so a test must take one of those steps
// before it expects bytes at the far end. Draining the far end then shows what was really written,
// flow control bytes included.
class SocketLine : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallSignalHandlers();  // SIGPIPE ignored, as in the door
    ASSERT_EQ(socketpair(AF_UNIX, type, 0, fds), 0);
    env.vars["HATCHWORK_COM2"] = "fd:" + std::to_string(fds[0]);
  }
  void TearDown() override {
    if (fds[0] >= 0) close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  int type = SOCK_STREAM;
  // The -1 marks an end that was never opened, so TearDown is harmless when socketpair fails.
  int fds[2] = {-1, -1};
  Env env;
};

// Packet sockets keep write boundaries: one recv returns one write, so a screen sent in pieces
// would show up as several packets.
class PacketLine : public SocketLine {
 protected:
  void SetUp() override {
    // Must come before the base SetUp, which creates the pair from this value.
    type = SOCK_SEQPACKET;
    SocketLine::SetUp();
  }
};

// A port is named by number or by UART base address, so 0x2F8 gives the same device as COM2. A
// malformed "fd:x" yields no port instead of falling back to the default device.
TEST(PortMapping, DefaultsEnvironmentAndBaseAddresses) {
  Env env;
  env.vars["HATCHWORK_COM3"] = "/dev/ttyUSB0";
  env.vars["HATCHWORK_COM4"] = "fd:0";
  EXPECT_EQ(ResolvePort(1, env.Lookup())->path, "/dev/ttyS0");
  EXPECT_EQ(ResolvePort(0x2F8, env.Lookup())->path, "/dev/ttyS1");
  EXPECT_EQ(ResolvePort(3, env.Lookup())->path, "/dev/ttyUSB0");
  auto fd0 = ResolvePort(4, env.Lookup());
  ASSERT_TRUE(fd0);
  EXPECT_TRUE(fd0->inherited);
  EXPECT_EQ(fd0->fd, 0);
  EXPECT_FALSE(ResolvePort(5, env.Lookup()));
  env.vars["HATCHWORK_COM1"] = "fd:x";
  EXPECT_FALSE(ResolvePort(1, env.Lookup()));
}

// A failed open still counts as open but hung up, so the door meets it as a lost call, with no
// separate error path.
TEST(PortMapping, UnopenableDeviceIsNoCarrier) {
  Env env;
  env.vars["HATCHWORK_COM1"] = "/nonexistent/tty";
  LinuxLine line(env.Lookup());
  line.Open(Port(1));
  EXPECT_TRUE(line.IsOpen());
  EXPECT_TRUE(line.HungUp());
  EXPECT_FALSE(line.Look());
}

TEST_F(PacketLine, ScreenGoesOutInOneWriteAtTheNextInput) {
  LinuxLine line(env.Lookup());
  line.Open(Port(2));
  line.Send("\x1b[2J");
  line.Send("Hello");
  line.Send(", caller\r\n");
  EXPECT_EQ(Drain(fds[1]), "") << "nothing is written before the next wait or input";
  // Looking for input pushes the pending output out first, even though no input is there.
  EXPECT_FALSE(line.Look());
  char buf[256];
  ssize_t n = recv(fds[1], buf, sizeof buf, MSG_DONTWAIT);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "\x1b[2JHello, caller\r\n") << "one packet";
  EXPECT_EQ(recv(fds[1], buf, sizeof buf, MSG_DONTWAIT), -1);
}

TEST_F(SocketLine, BytesQueueInOrderAndFlushDropsThem) {
  LinuxLine line(env.Lookup());
  line.Open(Port(2));
  EXPECT_EQ(line.TakeByte().value_or(0), 0);
  ASSERT_EQ(write(fds[1], "AB", 2), 2);
  EXPECT_TRUE(line.Look());
  EXPECT_EQ(line.TakeByte().value_or(0), 'A');
  EXPECT_EQ(line.TakeByte().value_or(0), 'B');
  EXPECT_FALSE(line.Look());
  // No Look comes between this write and Flush, so Flush must also discard bytes the line has not
  // yet been asked for.
  ASSERT_EQ(write(fds[1], "junk", 4), 4);
  line.Flush();
  EXPECT_FALSE(line.Look());
  EXPECT_FALSE(line.HungUp());
}

TEST_F(SocketLine, XoffPausesXonResumesNeitherIsQueued) {
  LinuxLine line(env.Lookup());
  line.Open(Port(2));
  // The literal is split because "\x13b" would be read as one hex escape, swallowing the b.
  ASSERT_EQ(write(fds[1],
                  "a\x13"
                  "b",
                  3),
            3);
  EXPECT_TRUE(line.Look());
  line.Send("held");
  line.FlushOutput();
  EXPECT_EQ(Drain(fds[1]), "") << "paused by XOFF";
  EXPECT_EQ(line.TakeByte().value_or(0), 'a');
  EXPECT_EQ(line.TakeByte().value_or(0), 'b');
  ASSERT_EQ(write(fds[1], "\x11", 1), 1);
  // Handling the XON inside Look also releases the held text, with no further flush.
  EXPECT_FALSE(line.Look()) << "XON is not queued";
  EXPECT_EQ(Drain(fds[1]), "held");
}

TEST_F(SocketLine, QueueHoldsAtMost2048AndAsksForPauseAbove1536) {
  LinuxLine line(env.Lookup());
  line.Open(Port(2));
  std::string burst;
  // The repeating digits make a lost or reordered byte show, and contain no XON or XOFF.
  for (int i = 0; i < 3000; ++i) burst += static_cast<char>('0' + i % 10);
  ASSERT_EQ(write(fds[1], burst.data(), burst.size()), 3000);
  EXPECT_TRUE(line.Look());
  EXPECT_EQ(Drain(fds[1]), "\x13") << "XOFF once the queue passed 1536";
  std::string got;
  // From a full queue of 2048, taking 1537 leaves 511, the first count below 512.
  for (int i = 0; i < 1537; ++i) got += static_cast<char>(line.TakeByte().value_or(0));
  EXPECT_EQ(Drain(fds[1]), "\x11") << "XON once reading brought it below 512";
  while (line.Look()) got += static_cast<char>(line.TakeByte().value_or(0));
  EXPECT_EQ(got, burst) << "nothing lost: the rest waited in the kernel";
}

TEST_F(SocketLine, HangUpsAreNoticedAtOnce) {
  struct Case {
    const char* name;
    void (*hangUp)(int peer);
  };
  const Case cases[] = {
      {"peer closed", [](int peer) { close(peer); }},
      {"peer reset",
       [](int peer) {
         struct linger lg = {1, 0};
         setsockopt(peer, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
         close(peer);
       }},
      {"peer shut down", [](int peer) { shutdown(peer, SHUT_RDWR); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case hangs up its own pair, as a closed peer cannot be used again.
    int s[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
    Env e;
    e.vars["HATCHWORK_COM1"] = "fd:" + std::to_string(s[0]);
    LinuxLine line(e.Lookup());
    line.Open(Port(1));
    LinuxConsole noConsole(nullptr);
    LinuxWaiter waiter(&line, &noConsole);
    EXPECT_FALSE(line.HungUp());
    c.hangUp(s[1]);
    // The next wait wakes for it at once (no deadline to run out).
    waiter.WaitUntil(MonotonicNow() + 3600, kWaitLine);
    EXPECT_TRUE(line.HungUp());
    // Sending after the hang-up must neither fail loudly nor make the line look alive again.
    line.Send("lost");
    EXPECT_TRUE(line.HungUp());
    line.Close();
    close(s[0]);
    // Shutdown leaves the peer's descriptor open; the other cases have already closed it, and its
    // number must not be closed twice.
    if (std::string(c.name) == "peer shut down") close(s[1]);
  }
}

TEST_F(SocketLine, CallerWhoStopsReadingDoesNotHoldTheDoor) {
  LinuxLine line(env.Lookup());
  line.stallSeconds = 0.2;
  line.Open(Port(2));
  std::string chunk(16 * 1024, 'x');
  // Nobody reads the peer, so up to 1 MiB (64 chunks of 16 KiB) piles up until a send stalls for
  // 0.2 seconds and the line gives the caller up. The count keeps the loop finite if it never
  // does.
  for (int i = 0; i < 64 && !line.HungUp(); ++i) line.Send(chunk);
  EXPECT_TRUE(line.HungUp());
}

TEST_F(SocketLine, CloseLeavesAnInheritedDescriptorOpenAndReopens) {
  LinuxLine line(env.Lookup());
  line.Open(Port(2));
  line.Send("bye");
  line.Close();
  EXPECT_EQ(Drain(fds[1]), "bye") << "the last screen is sent before close";
  EXPECT_NE(fcntl(fds[0], F_GETFD), -1);
  // The flags belong to the open file, which other holders of the descriptor share, so a leftover
  // O_NONBLOCK would affect them too.
  EXPECT_EQ(fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0) << "flags given back";
  line.Open(Port(2));
  ASSERT_EQ(write(fds[1], "Z", 1), 1);
  EXPECT_TRUE(line.Look());
  EXPECT_EQ(line.TakeByte().value_or(0), 'Z');
}

class PtyLine : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallSignalHandlers();
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    slaveName = name;
  }
  void TearDown() override {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  int master = -1, slave = -1;
  std::string slaveName;
};

TEST_F(PtyLine, DevicePathIsRawAndOtherSideClosingIsAHangUp) {
  Env env;
  env.vars["HATCHWORK_COM1"] = slaveName;
  LinuxLine line(env.Lookup());
  line.Open(Port(1));
  // A terminal in its usual modes would turn the CR into LF and the \x03 into an interrupt.
  ASSERT_EQ(write(master, "a\rb\n\x03", 5), 5);
  std::string got;
  while (got.size() < 5) {
    ASSERT_FALSE(line.HungUp());
    if (line.Look()) got += static_cast<char>(line.TakeByte().value_or(0));
  }
  EXPECT_EQ(got, "a\rb\n\x03") << "no CR/LF translation, no signals, no echo";
  line.Send("\n");
  line.FlushOutput();
  EXPECT_EQ(Drain(master), "\n") << "no output processing";
  // The test's own slave goes first, leaving the line's descriptor alone on that side. The -1
  // values keep TearDown from closing either again.
  close(slave);
  slave = -1;
  close(master);
  master = -1;
  line.Look();
  EXPECT_TRUE(line.HungUp());
}

TEST_F(PtyLine, InheritedTerminalGetsItsModesBack) {
  struct termios before {};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  // Without echo on at the start, the later checks could pass with nothing changed or restored.
  ASSERT_TRUE(before.c_lflag & ECHO);
  Env env;
  env.vars["HATCHWORK_COM1"] = "fd:" + std::to_string(slave);
  LinuxLine line(env.Lookup());
  line.Open(Port(1));
  struct termios during {};
  ASSERT_EQ(tcgetattr(slave, &during), 0);
  EXPECT_FALSE(during.c_lflag & (ECHO | ICANON | ISIG));
  line.Close();
  struct termios after {};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_NE(fcntl(slave, F_GETFD), -1) << "an inherited descriptor stays open";
}

TEST_F(PtyLine, WaiterWakesForInputHangUpAndSignalsAndNeverAgainForAnOldHangUp) {
  Env env;
  env.vars["HATCHWORK_COM1"] = "fd:" + std::to_string(slave);
  LinuxLine line(env.Lookup());
  line.Open(Port(1));
  LinuxConsole noConsole(nullptr);
  LinuxWaiter waiter(&line, &noConsole);
  ASSERT_EQ(write(master, "k", 1), 1);
  waiter.WaitUntil(MonotonicNow() + 3600, kWaitLine);
  EXPECT_TRUE(line.Queued());
  EXPECT_EQ(line.TakeByte().value_or(0), 'k');

  // The signal arrives before the wait begins, so the wait must notice one already delivered and
  // not sleep for the hour.
  raise(SIGTERM);
  waiter.WaitUntil(MonotonicNow() + 3600, kWaitLine);
  EXPECT_TRUE(TakeTermination());
  EXPECT_FALSE(TakeTermination());

  close(master);
  master = -1;
  // Even a wait that asks for nothing ends on a hang-up.
  waiter.WaitUntil(MonotonicNow() + 3600, kWaitNothing);
  EXPECT_TRUE(line.HungUp());
  // Reported once; the next wait runs to its deadline instead of spinning.
  double deadline = MonotonicNow() + 0.05;
  // poll reports a hang-up on every call whatever events are asked for, so a descriptor still
  // watched would end this wait early.
  waiter.WaitUntil(deadline, kWaitLine);
  EXPECT_GE(MonotonicNow(), deadline);
}

}  // namespace
}  // namespace hatchwork::platform::lnx
