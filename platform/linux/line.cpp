// The caller's line: the descriptor (line_descriptor.cpp) as the transport
// of the line core (platform/line_core.h), which holds the byte filter
// slot (XON/XOFF, a telnet codec nearest the wire), the receive queue, the
// output gathering and the carrier. This unit feeds the core what the
// descriptor gives and writes what the core lets go.
//
// The door's wait (the waiter's one poll over Descriptors) is what reads
// the caller's bytes and hears of a hang-up; asking for a byte or for the
// carrier looks at the descriptor no more. Output is gathered and written
// at the next wait or input, or before a child program, so a screen goes
// out in one write. Every hang-up (DCD, SIGHUP, end of file, EIO, a reset
// socket, a closed pipe, a pty whose other side closed) marks the carrier
// lost at once; nothing here blocks for long or spins.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/linux/linux_units.h"
#include "platform/posix/clock.h"
#include "platform/posix/poll_set.h"
#include "platform/telnet.h"

namespace hatchwork::platform::lnx {

namespace {

// The telnet stages of one line share one codec (see platform/telnet.h).
std::function<std::unique_ptr<ByteFilter>()> TelnetFilterMaker() {
  auto codec = std::make_shared<TelnetCodec>();
  return [codec] { return std::make_unique<TelnetFilter>(codec); };
}

}  // namespace

LinuxLine::LinuxLine(EnvLookup env) : telnetFilter(TelnetFilterMaker()), env_(std::move(env)) {}

LinuxLine::~LinuxLine() {
  if (open_) Close();
  fd_.Close(true);
}

void LinuxLine::Open(const LineSettings& settings) {
  if (open_) Close();
  OpenLine(settings);
  if (onOpened) onOpened();
}

void LinuxLine::OpenLine(const LineSettings& settings) {
  open_ = true;
  hangUpReported_ = false;
  problem_.clear();
  rtsCts_ = settings.flowControl == 2 || settings.flowControl == 3;
  const bool xonXoff = settings.flowControl == 1 || settings.flowControl == 3;

  choice_ = ChooseLine(settings, env_);
  std::unique_ptr<ByteFilter> codec;
  if (choice_.Usable() && choice_.telnet && telnetFilter) codec = telnetFilter();
  core_.Start(std::move(codec), xonXoff);
  if (!choice_.Usable()) {
    fd_.Close(true);
    Refuse(choice_.Describe());
    return;
  }
  std::string why = fd_.Open(choice_.target, rtsCts_);
  if (!why.empty()) {
    Refuse(choice_.setting + ": " + why);
    return;
  }
  if (settings.speed > 0) fd_.SetSpeed(settings.speed);
  // What the peer said already (a client's opening negotiation) reaches
  // the codec before it greets, so that it need not ask again.
  if (core_.Telnet()) Service();
  core_.Greet();
}

// No usable line: as good as no carrier; the start-up tells the sysop why.
void LinuxLine::Refuse(const std::string& why) {
  problem_ = why;
  core_.HangUp();
}

void LinuxLine::Shut(bool giveBack) {
  if (!open_) return;
  if (fd_.IsOpen()) {
    // The last screen (the goodbye) should reach a caller who still reads;
    // a door asked to end does not wait for it.
    if (!core_.HungUp()) DrainOutput(TerminationEverRequested() ? 0.0 : 5.0);
    fd_.Close(giveBack);
  }
  open_ = false;
  core_.Stop();
}

void LinuxLine::Close() {
  Shut(true);
  fd_.Close(true);
}

void LinuxLine::CloseToReopen() { Shut(false); }

void LinuxLine::WriteControl() {
  for (std::string_view c = core_.ControlToWrite(); !c.empty(); c = core_.ControlToWrite()) {
    const long n = fd_.Write(c.data(), c.size());
    if (n < 0) core_.HangUp();
    if (n <= 0) return;  // no room: it goes with the next write
    core_.Wrote(static_cast<size_t>(n));
  }
}

void LinuxLine::ApplyFlow() {
  if (const std::optional<bool> hold = core_.TakeHold()) fd_.HoldCaller(*hold);
  WriteControl();
}

void LinuxLine::ReadOnce() {
  if (!fd_.IsOpen()) return;
  const size_t want = std::min(core_.ReadWanted(), kQueueSize);
  if (want == 0) return;
  unsigned char buf[kQueueSize];
  const long n = fd_.Read(buf, want);
  if (n < 0) {
    core_.HangUp();
    return;
  }
  if (n == 0) return;
  core_.Received(std::string_view(reinterpret_cast<const char*>(buf), static_cast<size_t>(n)));
  ApplyFlow();
}

int LinuxLine::Poll(double seconds, bool writeToo, bool wakeForSignals) {
  if (!open_ || !fd_.IsOpen() || core_.HungUp()) return 0;
  posix::PollSet set;
  const posix::PollSet::Range line = set.AddFilled(kMaxDescriptors, [&](struct pollfd* p) {
    const int n = Descriptors(p);
    if (!writeToo)
      for (int i = 0; i < n; ++i) p[i].events = static_cast<short>(p[i].events & ~POLLOUT);
    return n;
  });
  if (wakeForSignals) set.Add(SignalWakeFd(), POLLIN);
  const int r = set.Wait(seconds <= 0 ? 0 : posix::MillisecondsUntil(MonotonicNow() + seconds));
  if (r < 0) return errno == EINTR ? 0 : -1;
  Polled(set.Results(line), line.Count());
  return r;
}

void LinuxLine::Service() { (void)Poll(0, false, false); }

bool LinuxLine::Look() {
  if (!open_) return false;
  Service();
  FlushOutput();
  return core_.Queued() && !core_.HungUp();
}

void LinuxLine::Polled(short inEvents, short outEvents) {
  if (!open_ || core_.HungUp()) return;
  if (inEvents & (POLLIN | POLLHUP | POLLERR | POLLRDHUP)) ReadOnce();
  // A pty whose other side closed reports POLLHUP with nothing to read (or
  // EIO); a socket's peer reports RDHUP. What it sent before has been read.
  if (inEvents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) core_.HangUp();
  if (outEvents & (POLLERR | POLLHUP | POLLNVAL)) core_.HangUp();
  if (outEvents & POLLOUT) FlushOutput();
}

void LinuxLine::Flush() {
  if (!open_) return;
  Service();
  core_.DropInput();
  ApplyFlow();
}

std::optional<uint8_t> LinuxLine::TakeByte() {
  if (!open_) return std::nullopt;
  // Asking for input sends what was gathered; the carrier checks of the
  // event points do not, so that a screen goes out in one write.
  FlushOutput();
  std::optional<uint8_t> b = core_.TakeByte();
  if (b) ApplyFlow();
  return b;
}

void LinuxLine::Send(std::string_view bytes) {
  if (!open_ || core_.HungUp()) return;
  core_.Send(bytes);
  if (core_.Gathered() > kOutputLimit) {
    // A door on its way out waits for nobody.
    if (TerminationEverRequested()) {
      FlushOutput();
      return;
    }
    // A caller who stopped reading: wait a while, then count the caller
    // as gone rather than hold the door for good.
    if (!DrainOutput(stallSeconds) && !TerminationPending()) core_.HangUp();
  }
}

void LinuxLine::FlushOutput() {
  if (!open_ || !fd_.IsOpen()) return;
  for (std::string_view next = core_.ToWrite(); !next.empty(); next = core_.ToWrite()) {
    const long n = fd_.Write(next.data(), next.size());
    if (n < 0) {
      core_.HangUp();
      return;
    }
    if (n == 0) return;
    core_.Wrote(static_cast<size_t>(n));
  }
}

bool LinuxLine::DrainOutput(double stallSeconds) {
  auto waiting = [this] { return core_.Gathered() > 0 || core_.ControlWaiting(); };
  double lastProgress = MonotonicNow();
  while (open_ && fd_.IsOpen() && !core_.HungUp() && waiting()) {
    const size_t before = core_.Gathered();
    const bool wasHeld = core_.Held();
    FlushOutput();
    if (!waiting() || core_.HungUp()) break;
    if (core_.Gathered() != before || wasHeld != core_.Held()) lastProgress = MonotonicNow();
    // The board wants the door gone: the rest is not waited for.
    if (TerminationPending()) return false;
    const double left = lastProgress + stallSeconds - MonotonicNow();
    if (left <= 0) {
      core_.DropOutput();
      return false;
    }
    // Wait for room, for the caller's XON (which comes as input), or for a
    // termination request.
    if (Poll(left, true, true) < 0) break;
  }
  return core_.Gathered() == 0 && !core_.HungUp();
}

void LinuxLine::BeforeWait() {
  FlushOutput();
  // DCD tells nothing to poll(): it is asked before each wait.
  if (open_ && fd_.IsOpen() && !core_.HungUp() && fd_.CarrierDown()) core_.HangUp();
}

bool LinuxLine::Ready(unsigned what) {
  if (!open_ || !fd_.IsOpen()) return false;
  if (core_.HungUp()) {
    // A hang-up wakes one wait, not every wait after it (the door may wait
    // on with the carrier event off, and must not spin then).
    if (hangUpReported_) return false;
    hangUpReported_ = true;
    return true;
  }
  hangUpReported_ = false;
  return (what & kWaitLine) && core_.Queued();
}

int LinuxLine::Descriptors(struct pollfd* p) {
  if (!open_ || !fd_.IsOpen() || core_.HungUp()) return 0;
  short inEv = POLLRDHUP;
  if (core_.ReadWanted() > 0) inEv = static_cast<short>(inEv | POLLIN);
  const short outEv = core_.WantsToWrite() ? POLLOUT : 0;
  if (fd_.Out() == fd_.In()) {
    p[0] = {fd_.In(), static_cast<short>(inEv | outEv), 0};
    return 1;
  }
  p[0] = {fd_.In(), inEv, 0};
  p[1] = {fd_.Out(), outEv, 0};
  return 2;
}

void LinuxLine::Polled(const struct pollfd* p, int count) {
  if (count <= 0) return;
  short inEv = p[0].revents;
  short outEv = count > 1 ? p[1].revents : p[0].revents;
  if (count == 1) inEv = static_cast<short>(inEv & ~POLLOUT);
  Polled(inEv, outEv);
}

void LinuxLine::BeforeChild() {
  if (!open_ || !fd_.IsOpen()) return;
  if (!core_.HungUp()) DrainOutput(TerminationEverRequested() ? 0.0 : 5.0);
  fd_.BeforeChild();
}

void LinuxLine::AfterChild() {
  if (!open_ || !fd_.IsOpen()) return;
  fd_.AfterChild();
  // What the caller's side sent until the program ended belongs to the
  // program's protocol (a receiver's closing frames): it is no answer to
  // the door's next question.
  core_.Resync();
  Service();
  core_.Resync();
  // A receiver's closing frames can trail the driver's end (rz repeats its
  // ZFIN, with a CR in it, when the sender has already gone): what arrives
  // until the line has been quiet for a moment is dropped as well.
  const double settleQuiet = 0.25, settleLimit = 2.0;
  const double end = MonotonicNow() + settleLimit;
  while (!core_.HungUp() && !TerminationPending()) {
    const double left = end - MonotonicNow();
    if (left <= 0) break;
    // Quiet, or a signal for the door to see.
    if (Poll(std::min(settleQuiet, left), false, false) <= 0) break;
    core_.Resync();
  }
}

namespace {

// The controlling terminal's device number from /proc/self/stat (tty_nr,
// field 7), else from a standard descriptor on a terminal of our session.
bool ControllingTerminalDevice(dev_t& device) {
  if (int fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC); fd >= 0) {
    char buf[1024];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n > 0) {
      buf[n] = '\0';
      // The program name (field 2) may hold blanks and ')': skip past its last ')'.
      const char* p = std::strrchr(buf, ')');
      long long pgrp = 0, session = 0, ttyNr = 0;
      char state = 0;
      int ppid = 0;
      if (p && std::sscanf(p + 1, " %c %d %lld %lld %lld", &state, &ppid, &pgrp, &session, &ttyNr) == 5) {
        if (ttyNr == 0) return false;
        unsigned long long t = static_cast<unsigned long long>(ttyNr);
        device = makedev((t >> 8) & 0xfff, (t & 0xff) | ((t >> 12) & 0xfff00));
        return true;
      }
    }
  }
  pid_t session = getsid(0);
  for (int fd = 0; fd <= 2; ++fd) {
    struct stat st {};
    if (isatty(fd) && tcgetsid(fd) == session && fstat(fd, &st) == 0) {
      device = st.st_rdev;
      return true;
    }
  }
  return false;
}

}  // namespace

bool TerminalDevice(int fd, dev_t& device) {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  // /dev/tty is every process's own controlling terminal, not a terminal
  // of its own: what matters is the terminal behind it.
  if (st.st_rdev == makedev(5, 0)) return ControllingTerminalDevice(device);
  device = st.st_rdev;
  return true;
}

bool LinuxLine::SameTerminal(int otherFd) const {
  if (!open_ || otherFd < 0) return false;
  dev_t other{};
  if (!TerminalDevice(otherFd, other)) return false;
  for (int fd : {fd_.In(), fd_.Out()}) {
    dev_t mine{};
    if (TerminalDevice(fd, mine) && mine == other) return true;
  }
  return false;
}

}  // namespace hatchwork::platform::lnx
