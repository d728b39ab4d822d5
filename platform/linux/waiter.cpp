// The one blocking primitive: a single poll() on the signal pipe and on
// what the sources (the caller's line, the sysop's terminal) expose, until
// input of the kinds asked for, a termination request, a hang-up, or the
// deadline.
#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/linux_units.h"
#include "platform/posix/clock.h"
#include "platform/posix/poll_set.h"

namespace hatchwork::platform::lnx {

namespace {

// The sysop's terminal as a wait source.
class ConsoleSource : public WaitSource {
 public:
  explicit ConsoleSource(LinuxConsole* console) : console_(console) {}
  void BeforeWait() override { console_->Paint(); }
  bool Ready(unsigned what) override { return (what & kWaitKeyboard) && console_->KeyQueued(); }
  int Descriptors(struct pollfd* p) override {
    if (!console_->Active()) return 0;
    p[0] = {console_->Fd(), POLLIN, 0};
    return 1;
  }
  void Polled(const struct pollfd* p, int count) override {
    if (count > 0 && p[0].revents) console_->Service();
  }

 private:
  LinuxConsole* console_;
};

}  // namespace

LinuxWaiter::LinuxWaiter(std::vector<WaitSource*> sources) : sources_(std::move(sources)) {}

LinuxWaiter::LinuxWaiter(LinuxLine* line, LinuxConsole* console)
    : console_(std::make_unique<ConsoleSource>(console)) {
  sources_ = {console_.get(), line};
}

LinuxWaiter::~LinuxWaiter() = default;

void LinuxWaiter::WaitUntil(double deadline, unsigned what) {
  constexpr int kMaxSources = 4;
  const int sources = static_cast<int>(std::min<size_t>(sources_.size(), kMaxSources));
  for (;;) {
    for (int s = 0; s < sources; ++s) sources_[s]->BeforeWait();
    if (TerminationPending()) return;
    bool ready = false;
    for (int s = 0; s < sources; ++s) ready = sources_[s]->Ready(what) || ready;
    if (ready) return;
    const double now = posix::MonotonicSeconds();
    if (deadline <= now) return;

    posix::PollSet set;
    const posix::PollSet::Slot signal = set.Add(SignalWakeFd(), POLLIN);
    posix::PollSet::Range polled[kMaxSources];
    for (int s = 0; s < sources; ++s)
      polled[s] = set.AddFilled(WaitSource::kMaxDescriptors,
                                [&](struct pollfd* room) { return sources_[s]->Descriptors(room); });
    const int r = set.Wait(posix::MillisecondsUntil(deadline, now));
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (set.Fired(signal)) DrainSignalPipe();
    // A timeout tells the sources as much as an event: nothing came.
    for (int s = 0; s < sources; ++s) sources_[s]->Polled(set.Results(polled[s]), polled[s].Count());
    if (r == 0) return;  // the deadline
  }
}

}  // namespace hatchwork::platform::lnx
