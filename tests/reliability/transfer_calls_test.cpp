// Many whole calls with a real receiver on every kind of line, for the text
// form and a 1 MB binary form in turn, and a console call with a 20 MB
// send: every one must end with ZFIN and "OO", the caller's own Enter at the
// success pause, the form byte for byte and nothing left running. One more
// series hangs up the moment the receiver is done, on each kind of line in
// turn: every such caller must be upgraded all the same. The number
// of calls per series comes from TOLLBOOTH_TRANSFER_CALLS (scripts/reliability
// sets 50); without it the series are skipped.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "e2e/transfer_call.h"
#include "reliability/reliability_support.h"
#include "support/temp_dir.h"

namespace hatchwork::reliability {
namespace {

using e2e::Wire;

int Calls() {
  const char* v = std::getenv("TOLLBOOTH_TRANSFER_CALLS");
  return v ? std::atoi(v) : 0;
}

struct Series {
  const char* name;
  Wire wire;
  char letter;
  bool hangUpAtOnce = false;  // the caller hangs up as the receiver ends
};
void PrintTo(const Series& c, std::ostream* os) { *os << c.name; }

class TransferCalls : public ::testing::TestWithParam<Series> {};

// Each call in a process of its own, a few at once; a call's failures are
// printed by the process that had them.
TEST_P(TransferCalls, EveryCallEndsCleanly) {
  const int calls = Calls();
  if (calls <= 0) GTEST_SKIP() << "TOLLBOOTH_TRANSFER_CALLS is not set";
  const Series& s = GetParam();
  constexpr int kAtOnce = 4;
  int running = 0, failed = 0;
  double slowest = 0;
  auto reapOne = [&] {
    int status = 0;
    wait(&status);
    --running;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 255;
    if (s.hangUpAtOnce && code < 100)
      slowest = std::max(slowest, code / 100.0);
    else if (code != 0)
      ++failed;
  };
  for (int i = 0; i < calls; ++i) {
    if (running == kAtOnce) reapOne();
    if (s.hangUpAtOnce) {
      // Each call's seconds from the hang-up to the end come back as its
      // exit status, in hundredths (0 to 99: within the bound).
      pid_t pid = fork();
      if (pid == 0) {
        double took = -1;
        {
          testing::TempDir dir;
          constexpr Wire kWires[] = {Wire::kPtyPath, Wire::kPtyFd0, Wire::kPtyTerminal, Wire::kSocket};
          took = e2e::PlayHangUpRightAfterTheDownload(dir.path(), kWires[i % 4], 'Z', e2e::Rz());
        }
        std::fflush(stdout);
        _exit(::testing::Test::HasFailure() || took < 0 ? 255 : std::min(99, static_cast<int>(took * 100)));
      }
      ++running;
      continue;
    }
    pid_t pid = fork();
    if (pid == 0) {
      {
        testing::TempDir dir;
        bool binary = i % 2 == 1;
        std::string form =
            binary ? e2e::BinaryForm(1 << 20, static_cast<unsigned>(i)) : e2e::Node(dir.path()).form;
        e2e::Receiver receiver = s.letter == 'Y'   ? e2e::Rb()
                                 : s.letter == 'X' ? e2e::Rx("form.txt")
                                                   : e2e::Rz();
        e2e::PlayWholeCall(dir.path(), s.wire, s.letter, receiver, form, "form.txt");
      }
      std::fflush(stdout);
      _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    ++running;
  }
  while (running > 0) reapOne();
  Figure(std::string("transfer_calls_") + s.name, std::to_string(calls));
  Figure(std::string("transfer_failed_") + s.name, std::to_string(failed));
  if (s.hangUpAtOnce) Figure(std::string("transfer_slowest_end_") + s.name, slowest);
  EXPECT_EQ(failed, 0) << "of " << calls << " calls";
}

INSTANTIATE_TEST_SUITE_P(Series, TransferCalls,
                         ::testing::Values(Series{"zmodem_pty_path", Wire::kPtyPath, 'Z'},
                                           Series{"zmodem_pty_fd0", Wire::kPtyFd0, 'Z'},
                                           Series{"zmodem_socket", Wire::kSocket, 'Z'},
                                           Series{"xmodem_pty_fd0", Wire::kPtyFd0, 'X'},
                                           Series{"ymodem_socket", Wire::kSocket, 'Y'},
                                           Series{"zmodem_hangup_after_download", Wire::kPtyPath, 'Z', true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TransferCalls, ConsoleProgressOfALargeSend) {
  if (Calls() <= 0) GTEST_SKIP() << "TOLLBOOTH_TRANSFER_CALLS is not set";
  e2e::ConsoleCall console;
  e2e::PlayProgressCall(console, 20 << 20, 4 << 20);
}

}  // namespace
}  // namespace hatchwork::reliability
