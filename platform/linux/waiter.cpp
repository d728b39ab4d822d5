// The one blocking primitive: a single poll() on the signal pipe, the
// caller's line and the sysop's terminal, until input of the kinds asked
// for, a termination request, a hang-up, or the deadline.
#include <poll.h>

#include <cerrno>
#include <climits>
#include <cmath>

#include "platform/linux/linux_units.h"

namespace hatchwork::platform::lnx {

LinuxWaiter::LinuxWaiter(LinuxLine* line, LinuxConsole* console) : line_(line), console_(console) {}

void LinuxWaiter::WaitUntil(double deadline, unsigned what) {
  for (;;) {
    console_->Paint();
    bool lineUp = line_->IsOpen() && line_->InputFd() >= 0;
    if (lineUp) line_->FlushOutput();
    if (TerminationPending()) return;
    if (lineUp) {
      if (line_->HungUp()) {
        if (!hangUpReported_) {
          hangUpReported_ = true;
          return;
        }
        lineUp = false;  // nothing more to hear from it
      } else {
        hangUpReported_ = false;
        if ((what & kWaitLine) && line_->Queued()) return;
      }
    }
    if ((what & kWaitKeyboard) && console_->KeyQueued()) return;
    double left = deadline - MonotonicNow();
    if (left <= 0) return;

    struct pollfd p[4];
    int n = 0;
    int sig = -1, in = -1, out = -1, con = -1;
    if (SignalWakeFd() >= 0) {
      sig = n;
      p[n++] = {SignalWakeFd(), POLLIN, 0};
    }
    if (lineUp) {
      short inEv = POLLRDHUP;
      if (!line_->QueueFull()) inEv = static_cast<short>(inEv | POLLIN);
      short outEv = line_->WantsToWrite() ? POLLOUT : 0;
      in = n;
      if (line_->OutputFd() == line_->InputFd()) {
        p[n++] = {line_->InputFd(), static_cast<short>(inEv | outEv), 0};
        out = in;
      } else {
        p[n++] = {line_->InputFd(), inEv, 0};
        out = n;
        p[n++] = {line_->OutputFd(), outEv, 0};
      }
    }
    if (console_->Active()) {
      con = n;
      p[n++] = {console_->Fd(), POLLIN, 0};
    }
    int timeout = left > 86400.0 * 365 ? -1 : static_cast<int>(std::min(std::ceil(left * 1000), double(INT_MAX)));
    int r = poll(p, static_cast<nfds_t>(n), timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (r == 0) return;  // the deadline
    if (sig >= 0 && p[sig].revents) DrainSignalPipe();
    if (in >= 0) {
      short inEv = p[in].revents;
      short outEv = out == in ? p[in].revents : p[out].revents;
      if (out == in) inEv = static_cast<short>(inEv & ~POLLOUT);
      line_->Polled(inEv, outEv);
    }
    if (con >= 0 && p[con].revents) console_->Service();
  }
}

}  // namespace hatchwork::platform::lnx
