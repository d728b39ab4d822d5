// The POSIX pieces on real descriptors: ownership, the self-pipe's
// wake-ups, poll slots, timeouts, line speeds and switches.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/clock.h"
#include "platform/posix/fd.h"
#include "platform/posix/line_speed.h"
#include "platform/posix/poll_set.h"
#include "platform/posix/self_pipe.h"
#include "platform/posix/settings.h"

namespace hatchwork::posix {
namespace {

// F_GETFD fails on a closed number. The answer holds only while no later open has been given the
// same number.
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// A timeout of 0 asks without waiting, and nothing is read, so the bytes stay for the test. A
// hang-up without data does not count as readable.
bool Readable(int fd) {
  struct pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

TEST(UniqueFd, ClosesExactlyOnceWhateverHappensToIt) {
  auto ends = OpenPipe();
  ASSERT_TRUE(ends);
  // The plain numbers are noted now, because moving or releasing the owners leaves nothing to ask
  // for them later.
  const int r = ends->read.Get(), w = ends->write.Get();
  {
    UniqueFd assigned;
    {
      // The first owner goes away with the descriptor moved out of it.
      UniqueFd moved = std::move(ends->read);
      assigned = std::move(moved);
    }
    EXPECT_EQ(assigned.Get(), r);
    EXPECT_TRUE(IsOpen(r));
  }
  EXPECT_FALSE(IsOpen(r));

  // Released: the holder no longer closes it.
  {
    UniqueFd writer = std::move(ends->write);
    // Release hands the number back and gives up the duty to close it, so from here until holder
    // takes it the test itself owns w.
    EXPECT_EQ(writer.Release(), w);
  }
  EXPECT_TRUE(IsOpen(w));

  // Reset closes what it held, keeps what it is given.
  UniqueFd holder(w);
  // The copy is a second number for the same pipe end, so closing w leaves it open and each can be
  // checked by itself.
  const int other = dup(w);
  ASSERT_GE(other, 0);
  holder.Reset(other);
  EXPECT_FALSE(IsOpen(w));
  EXPECT_TRUE(IsOpen(other));
  holder.Reset(other);  // the same one again: not closed
  EXPECT_TRUE(IsOpen(other));
  holder.Reset();
  EXPECT_FALSE(IsOpen(other));
}

TEST(UniqueFd, PipeFlagsAndCopiesAboveAFloor) {
  auto ends = OpenPipe(O_CLOEXEC | O_NONBLOCK);
  ASSERT_TRUE(ends);
  EXPECT_TRUE(fcntl(ends->read.Get(), F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(fcntl(ends->write.Get(), F_GETFL) & O_NONBLOCK);
  char c;
  // The pipe is empty but its write end is open, so a non-blocking read fails with EAGAIN. With
  // the write end closed it would return 0 for end of file.
  EXPECT_EQ(read(ends->read.Get(), &c, 1), -1);
  EXPECT_EQ(errno, EAGAIN);

  // The floor is inclusive: 40 itself may be given. The copy is closed on exec as well.
  UniqueFd high = DuplicateAbove(ends->write.Get(), 40);
  ASSERT_TRUE(high);
  EXPECT_GE(high.Get(), 40);
  EXPECT_TRUE(fcntl(high.Get(), F_GETFD) & FD_CLOEXEC);
  // A byte written through the copy arrives at the original read end, which shows that both
  // numbers name the same pipe.
  ASSERT_EQ(write(high.Get(), "x", 1), 1);
  EXPECT_TRUE(Readable(ends->read.Get()));
  EXPECT_FALSE(DuplicateAbove(-1, 10).Valid());
}

TEST(SelfPipe, WakesAPollAndNeverBlocksTheHandler) {
  SelfPipe pipe;
  EXPECT_EQ(pipe.ReadFd(), -1);
  pipe.Wake();  // before Open: nothing to write to, no harm
  pipe.Drain();
  ASSERT_TRUE(pipe.Open());
  const int fd = pipe.ReadFd();
  ASSERT_TRUE(pipe.Open());
  EXPECT_EQ(pipe.ReadFd(), fd);  // opened once
  EXPECT_FALSE(Readable(fd));

  // A value that writing to a pipe does not set, so finding it unchanged afterwards means that
  // Wake left errno as it was.
  errno = ENOTTY;
  pipe.Wake();
  EXPECT_EQ(errno, ENOTTY);  // the interrupted code's errno survives
  EXPECT_TRUE(Readable(fd));
  pipe.Drain();
  EXPECT_FALSE(Readable(fd));

  // Far more wake-ups than the pipe holds: none blocks, one is left to see.
  for (int i = 0; i < 200000; ++i) pipe.Wake();
  EXPECT_TRUE(Readable(fd));
  // One Drain must empty the pipe however many wake-ups have piled up. A single byte left over
  // would make the next poll return at once.
  pipe.Drain();
  EXPECT_FALSE(Readable(fd));
  // The handler's end must not reach a program the door runs.
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
}

TEST(PollSet, EachSlotHearsOnlyItsOwnDescriptor) {
  auto a = OpenPipe(), b = OpenPipe();
  ASSERT_TRUE(a && b);
  PollSet set;
  // poll() skips entries with a negative descriptor, so a caller can add one that is not open and
  // still get a slot to ask about.
  const PollSet::Slot none = set.Add(-1, POLLIN);
  const PollSet::Slot first = set.Add(a->read.Get(), POLLIN);
  const PollSet::Slot second = set.Add(b->read.Get(), POLLIN);
  const PollSet::Slot never;
  ASSERT_EQ(write(b->write.Get(), "x", 1), 1);
  // The result counts descriptors with events, not bytes. Only the second pipe has something to
  // report.
  EXPECT_EQ(set.Wait(1000), 1);
  EXPECT_FALSE(set.Fired(first));
  EXPECT_TRUE(set.Any(second, POLLIN));
  EXPECT_FALSE(set.Any(second, POLLOUT));
  EXPECT_FALSE(set.Fired(none));
  EXPECT_FALSE(set.Fired(never));

  // Results of the wait before do not linger into the next.
  char c;
  ASSERT_EQ(read(b->read.Get(), &c, 1), 1);
  // Closing the last write end raises POLLHUP on the reader. poll() reports it although only
  // POLLIN was asked for.
  a->write.Reset();  // a hang-up on the first
  EXPECT_EQ(set.Wait(1000), 1);
  EXPECT_TRUE(set.Any(first, POLLHUP));
  EXPECT_FALSE(set.Fired(second));

  // A slot of a set since cleared reports nothing.
  set.Clear();
  EXPECT_FALSE(set.Fired(first));
  EXPECT_EQ(set.Wait(0), 0);
}

TEST(PollSet, FilledRangesAndAFullSet) {
  auto a = OpenPipe(), b = OpenPipe();
  ASSERT_TRUE(a && b);
  PollSet set;
  const PollSet::Slot before = set.Add(a->read.Get(), POLLIN);
  // The callback writes entries straight into the set and returns how many it filled. The number
  // passed before it is the room it has.
  const PollSet::Range range = set.AddFilled(2, [&](struct pollfd* p) {
    p[0] = {a->write.Get(), POLLOUT, 0};
    p[1] = {b->read.Get(), POLLIN, 0};
    return 2;
  });
  const PollSet::Range clipped = set.AddFilled(1, [&](struct pollfd* p) {
    p[0] = {b->write.Get(), POLLOUT, 0};
    return 5;  // more than it had room for: only one counts
  });
  const PollSet::Slot after = set.Add(b->read.Get(), POLLIN);
  ASSERT_EQ(range.Count(), 2);
  ASSERT_EQ(clipped.Count(), 1);
  ASSERT_EQ(write(b->write.Get(), "x", 1), 1);
  // Four entries are ready: both write ends have room, and the byte in b shows in the range and
  // again in the slot added after it. The empty pipe a stays silent.
  EXPECT_EQ(set.Wait(1000), 4);
  EXPECT_FALSE(set.Fired(before));
  EXPECT_TRUE(set.Results(range)[0].revents & POLLOUT);
  EXPECT_TRUE(set.Results(range)[1].revents & POLLIN);
  EXPECT_TRUE(set.Results(clipped)[0].revents & POLLOUT);
  EXPECT_TRUE(set.Any(after, POLLIN));

  // Past its capacity a set gives out slots and ranges that stay silent,
  // and the slots it has keep working.
  PollSet full;
  PollSet::Slot last;
  // The byte in b is still unread, so each of these entries is ready. poll() counts entries, even
  // when they name the same descriptor, and the wait below returns the full capacity.
  for (int i = 0; i < PollSet::kCapacity; ++i) last = full.Add(b->read.Get(), POLLIN);
  const PollSet::Slot over = full.Add(b->read.Get(), POLLIN);
  const PollSet::Range noRoom = full.AddFilled(1, [](struct pollfd*) { return 1; });
  EXPECT_EQ(noRoom.Count(), 0);
  EXPECT_EQ(full.Wait(1000), PollSet::kCapacity);
  EXPECT_TRUE(full.Fired(last));
  EXPECT_FALSE(full.Fired(over));
}

TEST(Clock, MonotonicSecondsGoForward) {
  const double a = MonotonicSeconds();
  const double b = MonotonicSeconds();
  EXPECT_GT(a, 0);
  EXPECT_GE(b, a);
}

// Fractions round up, since a timeout cut short would wake the caller before its deadline: 1.5 ms
// becomes 2. A wait of 3e6 seconds is 3e9 ms, more than an int holds, and is clamped to
// 2147483647. A deadline 366 days away is treated like none and gives -1, which makes poll() wait
// without limit.
TEST(Clock, PollTimeoutsForADeadline) {
  const struct {
    const char* what;
    double deadline, now;
    int ms;
  } cases[] = {
      {"passed", 99.0, 100.0, 0},
      {"now", 100.0, 100.0, 0},
      {"a part of a millisecond: rounded up", 100.0000001, 100.0, 1},
      {"a millisecond and a half", 100.0015, 100.0, 2},
      {"whole seconds", 130.0, 100.0, 30000},
      {"a day", 100.0 + 86400, 100.0, 86400000},
      {"the longest poll() takes", 100.0 + 3e6, 100.0, 2147483647},
      {"over a year: no timeout", 100.0 + 86400.0 * 366, 100.0, -1},
      {"none", kNoDeadline, 100.0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MillisecondsUntil(c.deadline, c.now), c.ms);
  }
  EXPECT_EQ(MillisecondsUntil(kNoDeadline), -1);
  // Without a second argument the deadline is measured against the current monotonic clock, so one
  // already a second old gives 0 and not a negative number, which poll() would take as endless.
  EXPECT_EQ(MillisecondsUntil(MonotonicSeconds() - 1), 0);
}

TEST(LineSpeed, TableBothWays) {
  const struct {
    long bps;
    speed_t code;
  } speeds[] = {{300, B300},     {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},
                {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}};
  for (const auto& s : speeds) {
    SCOPED_TRACE(s.bps);
    EXPECT_EQ(SpeedCode(s.bps), s.code);
    EXPECT_EQ(SpeedBps(s.code), s.bps);
  }
  // Only exact table speeds have a code: 9601 is not rounded to 9600, and 14400 gets B0 as well.
  for (long odd : {0L, -1L, 14400L, 28800L, 9601L}) EXPECT_EQ(SpeedCode(odd), B0) << odd;
  EXPECT_EQ(SpeedBps(B0), 0);
  EXPECT_EQ(SpeedBps(B110), 0);  // a code outside the table
}

TEST(LineSpeed, OfATerminalAndOfWhatIsNone) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // The owners take both ends at once, so a failed assertion further down still closes them.
  UniqueFd m(master), s(slave);
  struct termios tio {};
  ASSERT_EQ(tcgetattr(slave, &tio), 0);
  // Both directions are set, so the expected speed does not depend on which one is read back.
  cfsetospeed(&tio, B19200);
  cfsetispeed(&tio, B19200);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &tio), 0);
  EXPECT_EQ(LineSpeed(slave), 19200);

  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  UniqueFd p0(pair[0]), p1(pair[1]);
  // A socket has no terminal settings to read, and the answer is 0, the same as for an invalid
  // descriptor.
  EXPECT_EQ(LineSpeed(pair[0]), 0);
  EXPECT_EQ(LineSpeed(-1), 0);
}

// The whole value must match a known word in any mix of cases. Blanks are not trimmed and prefixes
// do not count, so " 1" and "tru" are unknown. An empty value is off, not unknown.
TEST(Settings, Switches) {
  const struct {
    const char* value;
    Switch expected;
  } cases[] = {
      {"1", Switch::kOn},        {"yes", Switch::kOn},     {"YES", Switch::kOn},
      {"On", Switch::kOn},       {"tRuE", Switch::kOn},    {"", Switch::kOff},
      {"0", Switch::kOff},       {"no", Switch::kOff},     {"OFF", Switch::kOff},
      {"False", Switch::kOff},   {" 1", Switch::kUnknown}, {"on ", Switch::kUnknown},
      {"2", Switch::kUnknown},   {"y", Switch::kUnknown},  {"yess", Switch::kUnknown},
      {"tru", Switch::kUnknown}, {"01", Switch::kUnknown}, {"enabled", Switch::kUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSwitch(c.value), c.expected) << '"' << c.value << '"';
}

TEST(Settings, EnvironmentValues) {
  ASSERT_EQ(setenv("HATCHWORK_POSIX_TEST", "fd:5 with blanks", 1), 0);
  EXPECT_EQ(EnvValue("HATCHWORK_POSIX_TEST"), "fd:5 with blanks");
  ASSERT_EQ(setenv("HATCHWORK_POSIX_TEST", "", 1), 0);
  EXPECT_EQ(EnvValue("HATCHWORK_POSIX_TEST"), "");
  ASSERT_EQ(unsetenv("HATCHWORK_POSIX_TEST"), 0);
  // An unset variable and an empty one look the same to the caller.
  EXPECT_EQ(EnvValue("HATCHWORK_POSIX_TEST"), "");
}

}  // namespace
}  // namespace hatchwork::posix
