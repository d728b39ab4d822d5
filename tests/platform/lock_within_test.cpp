// The bounded wait for another node's lock, on a clock the test moves.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/posix/fd.h"
#include "support/temp_dir.h"

namespace hatchwork::platform {
namespace {

using hatchwork::testing::TempDir;

TEST(LockWithin, WaitsInNapsUpToItsBoundAndNoLonger) {
  struct Case {
    const char* name;
    bool heldByAnother;
    double seconds, nap;
    int releaseAtNap;  // the other holder lets go in this nap (0: never)
    int refuseAtNap;   // this nap gives up (0: none)
    bool held;
    std::vector<double> napsUntil;
  };
  const Case cases[] = {
      {"free at once", false, 30, 0.25, 0, 0, true, {}},
      {"held for good", true, 1, 0.25, 0, 0, false, {0.25, 0.5, 0.75, 1.0}},
      {"the last nap ends at the bound", true, 1, 0.4, 0, 0, false, {0.4, 0.8, 1.0}},
      {"let go in the third nap", true, 30, 0.25, 3, 0, true, {0.25, 0.5, 0.75}},
      {"a nap that gives up", true, 30, 0.25, 0, 2, false, {0.25, 0.5}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    posix::UniqueFd other;
    if (c.heldByAnother) {
      other.Reset(open("list.txt", O_RDONLY | O_CREAT, 0644));
      ASSERT_EQ(flock(other.Get(), LOCK_EX), 0);
    }
    LockedFile file("list.txt");
    double clock = 0;
    std::vector<double> naps;
    const bool held = file.LockWithin(
        c.seconds, c.nap, [&] { return clock; },
        [&](double until) {
          naps.push_back(until);
          EXPECT_GT(until, clock);
          clock = until;
          if (static_cast<int>(naps.size()) == c.releaseAtNap) flock(other.Get(), LOCK_UN);
          return static_cast<int>(naps.size()) != c.refuseAtNap;
        });
    EXPECT_EQ(held, c.held);
    EXPECT_EQ(naps, c.napsUntil);
    // Held means held: another open description of the file cannot take it.
    if (held) {
      const posix::UniqueFd probe(open("list.txt", O_RDONLY));
      ASSERT_TRUE(probe);
      EXPECT_NE(flock(probe.Get(), LOCK_EX | LOCK_NB), 0);
    }
  }
}

}  // namespace
}  // namespace hatchwork::platform
