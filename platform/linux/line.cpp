// The caller's line, as stages: the descriptor (line_descriptor.cpp), the
// byte filter slot (XON/XOFF, a telnet codec nearest the wire), the receive
// queue and the output gathering. This unit moves bytes between them and
// keeps the carrier state.
//
// Output is gathered and written at the next wait or input, or before a
// child program, so a screen goes out in one write. Every hang-up (DCD,
// SIGHUP, end of file, EIO, a reset socket, a closed pipe, a pty whose
// other side closed) marks the carrier lost at once; nothing here blocks
// for long or spins. The input side is as the last poll found it until
// the door writes or asks for input with the queue dry: a pass of the
// input loop costs one look at the descriptor, not one per question.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/linux/linux_units.h"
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
  hungUp_ = hangUpReported_ = fresh_ = false;
  problem_.clear();
  queue_.Clear();
  (void)queue_.TakeFlow();
  out_.Clear();
  filters_.Clear();
  flow_ = nullptr;
  telnet_ = false;
  rtsCts_ = settings.flowControl == 2 || settings.flowControl == 3;
  const bool xonXoff = settings.flowControl == 1 || settings.flowControl == 3;

  choice_ = ChooseLine(settings, env_);
  if (!choice_.Usable()) {
    fd_.Close(true);
    Refuse(choice_.Describe());
    return;
  }
  if (choice_.telnet && telnetFilter) {
    if (std::unique_ptr<ByteFilter> codec = telnetFilter()) {
      filters_.AddNearWire(std::move(codec));
      telnet_ = true;
    }
  }
  if (xonXoff) {
    auto flow = std::make_unique<XonXoffFilter>();
    flow_ = flow.get();
    filters_.AddNearDoor(std::move(flow));
  }
  // Behind a codec the transport holds the caller back (TCP's window); a
  // byte of ours in the middle of its wire form would corrupt it.
  sendControls_ = xonXoff && !telnet_;

  std::string why = fd_.Open(choice_.target, rtsCts_);
  if (!why.empty()) {
    Refuse(choice_.setting + ": " + why);
    return;
  }
  if (settings.speed > 0) fd_.SetSpeed(settings.speed);
  // What the peer said already (a client's opening negotiation) reaches
  // the codec before it greets, so that it need not ask again.
  if (telnet_) Service();
  std::string greeting = filters_.Greeting();
  if (!greeting.empty()) out_.Append(greeting);
}

// No usable line: as good as no carrier; the start-up tells the sysop why.
void LinuxLine::Refuse(const std::string& why) {
  problem_ = why;
  hungUp_ = true;
}

void LinuxLine::Shut(bool giveBack) {
  if (!open_) return;
  if (fd_.IsOpen()) {
    // The last screen (the goodbye) should reach a caller who still reads;
    // a door asked to end does not wait for it.
    if (!hungUp_) DrainOutput(TerminationEverRequested() ? 0.0 : 5.0);
    fd_.Close(giveBack);
  }
  open_ = false;
  queue_.Clear();
  out_.Clear();
}

void LinuxLine::Close() {
  Shut(true);
  fd_.Close(true);
}

void LinuxLine::CloseToReopen() { Shut(false); }

void LinuxLine::MarkHungUp() {
  if (!hungUp_) {
    hungUp_ = true;
    out_.Clear();
  }
}

void LinuxLine::WriteControl() {
  while (out_.HasControl() && !hungUp_) {
    long n = fd_.Write(out_.Next(true).data(), 1);
    if (n < 0) MarkHungUp();
    if (n <= 0) return;  // no room: it goes with the next write
    out_.Written(1);
  }
}

void LinuxLine::ApplyFlow() {
  const ReceiveQueue::Flow f = queue_.TakeFlow();
  if (f == ReceiveQueue::Flow::kNone) return;
  const bool pause = f == ReceiveQueue::Flow::kPause;
  if (sendControls_) {
    out_.SetControl(pause ? XonXoffFilter::kXoff : XonXoffFilter::kXon);
    WriteControl();
  }
  fd_.HoldCaller(pause);
}

void LinuxLine::Deliver(const unsigned char* wire, size_t size) {
  data_.clear();
  replies_.clear();
  filters_.Receive(std::string_view(reinterpret_cast<const char*>(wire), size), data_, replies_);
  queue_.Push(data_);  // what does not fit is dropped, as a UART overrun
  if (!replies_.empty()) out_.Append(replies_);
  ApplyFlow();
}

void LinuxLine::ReadOnce() {
  if (!fd_.IsOpen() || hungUp_) return;
  const size_t want = queue_.Full() ? (ReadPastFull() ? kQueueSize : 0) : queue_.Room();
  if (want == 0) return;
  unsigned char buf[kQueueSize];
  long n = fd_.Read(buf, want);
  if (n < 0) {
    MarkHungUp();
    return;
  }
  if (n == 0) return;
  if (static_cast<size_t>(n) == want) fresh_ = false;  // more may be waiting
  Deliver(buf, static_cast<size_t>(n));
}

void LinuxLine::Service() {
  if (!open_ || !fd_.IsOpen() || hungUp_) return;
  if (fd_.CarrierDown()) {
    MarkHungUp();
    return;
  }
  struct pollfd p[kMaxDescriptors];
  const int n = Descriptors(p);
  if (n == 0) return;
  for (int i = 0; i < n; ++i) p[i].events = static_cast<short>(p[i].events & ~POLLOUT);
  if (poll(p, static_cast<nfds_t>(n), 0) < 0) return;
  Polled(p, n);
}

bool LinuxLine::CheckHangUpNow() {
  if (hungUp_) return true;
  struct pollfd p[2] = {{fd_.In(), POLLRDHUP, 0}, {fd_.Out(), 0, 0}};
  int count = fd_.Out() != fd_.In() ? 2 : 1;
  if (poll(p, count, 0) > 0) {
    if ((p[0].revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) ||
        (count == 2 && (p[1].revents & (POLLHUP | POLLERR | POLLNVAL))))
      MarkHungUp();
  }
  return hungUp_;
}

void LinuxLine::Polled(short inEvents, short outEvents) {
  if (!open_ || hungUp_) return;
  fresh_ = true;
  dry_ = false;
  if (inEvents & (POLLIN | POLLHUP | POLLERR | POLLRDHUP)) ReadOnce();
  if (!hungUp_ && (inEvents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP))) {
    // A pty whose other side closed reports POLLHUP with nothing to read
    // (or EIO); a socket's peer reports RDHUP.
    if (!queue_.Full())
      MarkHungUp();
    else
      CheckHangUpNow();
  }
  if (outEvents & (POLLERR | POLLHUP | POLLNVAL)) MarkHungUp();
  if (!hungUp_ && (outEvents & POLLOUT)) FlushOutput();
}

void LinuxLine::Flush() {
  if (!open_) return;
  fresh_ = false;
  Service();
  queue_.Clear();
  ApplyFlow();
}

bool LinuxLine::Look() {
  if (!open_) return false;
  if (!fresh_) Service();
  // Asking for input sends what was gathered; the carrier checks of the
  // event points do not, so that a screen goes out in one write.
  const size_t before = out_.Size();
  FlushOutput();
  // The queue ran dry since the last look: look again only now, so that a
  // key's echo follows its read at once, as with cat. After a write the
  // next look is the wait's own (or the next call's), so none is made here.
  if (dry_ && out_.Size() >= before) {
    Service();
    FlushOutput();  // what the look let go (an XON) or answered (telnet)
  }
  if (hungUp_) return false;
  if (queue_.Empty()) {
    fresh_ = false;  // the next look asks the descriptor again
    return false;
  }
  return true;
}

uint8_t LinuxLine::ReadByte() {
  if (!open_) return 0;
  if (queue_.Empty() && (!fresh_ || dry_)) Service();
  std::optional<uint8_t> b = queue_.Pop();
  if (queue_.Empty()) dry_ = true;
  if (!b) return 0;
  ApplyFlow();
  return *b;
}

std::optional<uint8_t> LinuxLine::TakeByte() {
  if (!Look()) return std::nullopt;
  return ReadByte();
}

void LinuxLine::Send(std::string_view bytes) {
  if (!open_) return;
  if (hungUp_) return;
  filters_.Send(bytes, out_.AppendTarget());
  if (out_.Size() > kOutputLimit) {
    // A door on its way out waits for nobody.
    if (TerminationEverRequested()) {
      FlushOutput();
      return;
    }
    // A caller who stopped reading: wait a while, then count the caller
    // as gone rather than hold the door for good.
    if (!DrainOutput(stallSeconds) && !TerminationPending()) {
      MarkHungUp();
    }
  }
}

void LinuxLine::FlushOutput() {
  if (!open_ || !fd_.IsOpen()) return;
  while (!hungUp_ && out_.Pending(Held())) {
    std::string_view next = out_.Next(Held());
    long n = fd_.Write(next.data(), next.size());
    if (n < 0) {
      MarkHungUp();
      return;
    }
    if (n == 0) return;
    out_.Written(static_cast<size_t>(n));
    fresh_ = false;
  }
}

bool LinuxLine::DrainOutput(double stallSeconds) {
  double lastProgress = MonotonicNow();
  while (open_ && fd_.IsOpen() && !hungUp_ && (out_.Size() > 0 || out_.HasControl())) {
    const size_t before = out_.Size();
    const bool wasHeld = Held();
    FlushOutput();
    if ((out_.Size() == 0 && !out_.HasControl()) || hungUp_) break;
    if (out_.Size() != before || wasHeld != Held()) lastProgress = MonotonicNow();
    // The board wants the door gone: the rest is not waited for.
    if (TerminationPending()) return false;
    const double left = lastProgress + stallSeconds - MonotonicNow();
    if (left <= 0) {
      out_.Clear();
      return false;
    }
    // Wait for room, for the caller's XON (which comes as input), or for a
    // termination request.
    struct pollfd p[kMaxDescriptors + 1];
    const int n = Descriptors(p);
    p[n] = {SignalWakeFd(), POLLIN, 0};
    const int count = SignalWakeFd() >= 0 ? n + 1 : n;
    int r = poll(p, static_cast<nfds_t>(count), static_cast<int>(std::ceil(left * 1000)));
    if (r < 0 && errno != EINTR) break;
    if (r > 0) Polled(p, n);
  }
  return out_.Size() == 0 && !hungUp_;
}

void LinuxLine::BeforeWait() { FlushOutput(); }

bool LinuxLine::Ready(unsigned what) {
  if (!open_ || !fd_.IsOpen()) return false;
  if (hungUp_) {
    // A hang-up wakes one wait, not every wait after it (the door may wait
    // on with the carrier event off, and must not spin then).
    if (hangUpReported_) return false;
    hangUpReported_ = true;
    return true;
  }
  hangUpReported_ = false;
  return (what & kWaitLine) && !queue_.Empty();
}

int LinuxLine::Descriptors(struct pollfd* p) {
  if (!open_ || !fd_.IsOpen() || hungUp_) return 0;
  short inEv = POLLRDHUP;
  if (!queue_.Full() || ReadPastFull()) inEv = static_cast<short>(inEv | POLLIN);
  const short outEv = out_.Pending(Held()) ? POLLOUT : 0;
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
  if (!hungUp_) DrainOutput(TerminationEverRequested() ? 0.0 : 5.0);
  fd_.BeforeChild();
}

void LinuxLine::AfterChild() {
  if (!open_ || !fd_.IsOpen()) return;
  fd_.AfterChild();
  if (flow_) flow_->Resume();
  filters_.Resync();
  // What the caller's side sent until the program ended belongs to the
  // program's protocol (a receiver's closing frames): it is no answer to
  // the door's next question.
  fresh_ = false;
  Service();
  queue_.Clear();
  (void)queue_.TakeFlow();
  // A receiver's closing frames can trail the driver's end (rz repeats its
  // ZFIN, with a CR in it, when the sender has already gone): what arrives
  // until the line has been quiet for a moment is dropped as well.
  const double settleQuiet = 0.25, settleLimit = 2.0;
  const double end = MonotonicNow() + settleLimit;
  while (!hungUp_ && !TerminationPending()) {
    double left = end - MonotonicNow();
    if (left <= 0) break;
    struct pollfd p = {fd_.In(), POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(std::min(settleQuiet, left) * 1000) + 1);
    if (r <= 0) break;  // quiet, or a signal for the door to see
    Polled(p.revents, 0);
    queue_.Clear();
    (void)queue_.TakeFlow();
  }
  fresh_ = false;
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
