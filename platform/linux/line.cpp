// The caller's line: a serial device (or a pty named by path), or a
// descriptor the board left open (a pty, a socket, a pipe pair).
//
// Received bytes go to a queue of 2048 with the XON/XOFF thresholds of the
// old serial kit; received XON/XOFF pause and resume sending. Output is
// gathered and written at the next wait, input or child program, so a
// screen goes out in one write. Every hang-up (DCD, SIGHUP, end of file,
// EIO, a reset socket, a closed pipe, a pty whose other side closed) marks
// the carrier lost at once; nothing here blocks for long or spins.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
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

namespace hatchwork::platform::lnx {

namespace {

constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;

bool ParseInt(const std::string& s, int& out) {
  if (s.empty() || s.size() > 9) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

speed_t SpeedCode(long bps) {
  switch (bps) {
    case 300: return B300;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B0;
  }
}

}  // namespace

std::optional<PortTarget> ResolvePort(int port, const std::function<std::string(const std::string&)>& env) {
  switch (port) {
    case 0x3F8: port = 1; break;
    case 0x2F8: port = 2; break;
    case 0x3E8: port = 3; break;
    case 0x2E8: port = 4; break;
    default: break;
  }
  if (port < 1 || port > 4) return std::nullopt;
  std::string value = env ? env("HATCHWORK_COM" + std::to_string(port)) : std::string();
  PortTarget t;
  if (value.empty()) {
    t.path = "/dev/ttyS" + std::to_string(port - 1);
    return t;
  }
  if (value.rfind("fd:", 0) == 0) {
    int fd = -1;
    if (!ParseInt(value.substr(3), fd)) return std::nullopt;
    t.inherited = true;
    t.fd = fd;
    return t;
  }
  t.path = value;
  return t;
}

LinuxLine::LinuxLine(EnvLookup env) : env_(std::move(env)) {}

LinuxLine::~LinuxLine() {
  if (open_) Close();
}

void LinuxLine::Open(const LineSettings& settings) {
  if (open_) Close();
  open_ = true;
  owned_ = false;
  hungUp_ = false;
  carrierEvent_ = false;
  paused_ = sentXoff_ = false;
  queue_.clear();
  out_.clear();
  inFd_ = outFd_ = -1;
  isTty_ = modemLines_ = false;
  xonXoff_ = settings.flowControl == 1 || settings.flowControl == 3;
  rtsCts_ = settings.flowControl == 2 || settings.flowControl == 3;

  std::optional<PortTarget> target = ResolvePort(settings.port, env_);
  if (!target) {
    hungUp_ = true;  // no such port: as good as no carrier
    return;
  }
  if (target->inherited) {
    inFd_ = target->fd;
    // fd:0 is the board's standard input and output.
    outFd_ = target->fd == 0 && fcntl(1, F_GETFD) != -1 ? 1 : target->fd;
    if (fcntl(inFd_, F_GETFD) == -1) {
      inFd_ = outFd_ = -1;
      hungUp_ = true;
      return;
    }
  } else {
    int fd = open(target->path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      hungUp_ = true;
      return;
    }
    owned_ = true;
    inFd_ = outFd_ = fd;
  }
  Setup();
  if (isTty_ && settings.speed > 0) {
    struct termios tio {};
    speed_t code = SpeedCode(settings.speed);
    if (code != B0 && tcgetattr(inFd_, &tio) == 0) {
      cfsetispeed(&tio, code);
      cfsetospeed(&tio, code);
      tcsetattr(inFd_, TCSANOW, &tio);
    }
  }
  if (onOpened) onOpened();
}

void LinuxLine::Setup() {
  savedInFlags_ = fcntl(inFd_, F_GETFL);
  savedOutFlags_ = outFd_ != inFd_ ? fcntl(outFd_, F_GETFL) : -1;
  if (savedInFlags_ != -1) fcntl(inFd_, F_SETFL, savedInFlags_ | O_NONBLOCK);
  if (savedOutFlags_ != -1) fcntl(outFd_, F_SETFL, savedOutFlags_ | O_NONBLOCK);

  struct termios tio {};
  isTty_ = tcgetattr(inFd_, &tio) == 0;
  savedTermiosValid_ = isTty_;
  if (isTty_) {
    savedTermios_.assign(reinterpret_cast<unsigned char*>(&tio),
                         reinterpret_cast<unsigned char*>(&tio) + sizeof tio);
    int bits = 0;
    modemLines_ = ioctl(inFd_, TIOCMGET, &bits) == 0;
    // Raw 8-bit: XON/XOFF are handled here, not by the driver, so that
    // they pause sending and never reach the queue.
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~(CSIZE | PARENB);
    tio.c_cflag |= CS8 | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (modemLines_) {
      // Carrier from DCD: the driver hangs the line up when it drops, which
      // poll() reports at once. No hang-up on close: the caller stays with
      // the board.
      tio.c_cflag &= ~(CLOCAL | HUPCL);
      if (rtsCts_) tio.c_cflag |= CRTSCTS;
      else tio.c_cflag &= ~CRTSCTS;
    }
    tcsetattr(inFd_, TCSANOW, &tio);
    if (modemLines_) {
      int raise = TIOCM_DTR | TIOCM_RTS;
      ioctl(inFd_, TIOCMBIS, &raise);
    }
  } else {
    // A socket: echoes must not wait for the caller's acknowledgement.
    int one = 1;
    setsockopt(outFd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
}

void LinuxLine::Restore() {
  if (savedTermiosValid_ && inFd_ >= 0) {
    struct termios tio {};
    std::memcpy(&tio, savedTermios_.data(), sizeof tio);
    // Closing must not drop DTR: the caller goes back to the board.
    if (modemLines_) tio.c_cflag &= ~HUPCL;
    tcsetattr(inFd_, TCSANOW, &tio);
  }
  if (savedInFlags_ != -1 && inFd_ >= 0) fcntl(inFd_, F_SETFL, savedInFlags_);
  if (savedOutFlags_ != -1 && outFd_ >= 0) fcntl(outFd_, F_SETFL, savedOutFlags_);
  savedTermiosValid_ = false;
  savedInFlags_ = savedOutFlags_ = -1;
}

void LinuxLine::Close() {
  if (!open_) return;
  if (inFd_ >= 0) {
    // The last screen (the goodbye) should reach a caller who still reads.
    if (!hungUp_) DrainOutput(5.0);
    Restore();
    if (owned_) close(inFd_);
  }
  open_ = false;
  owned_ = false;
  inFd_ = outFd_ = -1;
  queue_.clear();
  out_.clear();
}

void LinuxLine::Flush() {
  if (!open_) return;
  Service();
  queue_.clear();
  if (sentXoff_) {
    sentXoff_ = false;
    SendControl(kXon);
    if (modemLines_ && rtsCts_) {
      int rts = TIOCM_RTS;
      ioctl(inFd_, TIOCMBIS, &rts);
    }
  }
}

void LinuxLine::MarkHungUp() {
  if (!hungUp_) {
    hungUp_ = true;
    out_.clear();
  }
}

void LinuxLine::SendControl(char c) {
  if (outFd_ < 0 || hungUp_) return;
  ssize_t n = write(outFd_, &c, 1);
  if (n < 0 && (errno == EPIPE || errno == EIO || errno == ECONNRESET)) MarkHungUp();
}

void LinuxLine::Service() {
  if (!open_ || inFd_ < 0 || hungUp_) return;
  if (modemLines_) {
    int bits = 0;
    if (ioctl(inFd_, TIOCMGET, &bits) == 0 && !(bits & TIOCM_CD)) {
      MarkHungUp();
      return;
    }
  }
  unsigned char buf[kQueueSize];
  while (!hungUp_ && queue_.size() < kQueueSize) {
    size_t room = kQueueSize - queue_.size();
    ssize_t n = read(inFd_, buf, room);
    if (n > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        char c = static_cast<char>(buf[i]);
        if (xonXoff_ && c == kXoff) {
          paused_ = true;
        } else if (xonXoff_ && c == kXon) {
          paused_ = false;
        } else {
          queue_.push_back(buf[i]);
        }
      }
      if (queue_.size() > kXoffAbove && !sentXoff_) {
        sentXoff_ = true;
        if (xonXoff_) SendControl(kXoff);
        if (modemLines_ && rtsCts_) {
          int rts = TIOCM_RTS;
          ioctl(inFd_, TIOCMBIC, &rts);
        }
      }
      if (static_cast<size_t>(n) < room) break;
      continue;
    }
    if (n == 0) {
      MarkHungUp();  // end of file: socket closed, pipe closed, tty hung up
      break;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) MarkHungUp();  // EIO, ECONNRESET...
    break;
  }
  if (!hungUp_ && queue_.size() >= kQueueSize) CheckHangUpNow();
}

bool LinuxLine::CheckHangUpNow() {
  if (hungUp_) return true;
  struct pollfd p[2] = {{inFd_, POLLRDHUP, 0}, {outFd_, 0, 0}};
  int count = outFd_ != inFd_ ? 2 : 1;
  if (poll(p, count, 0) > 0) {
    if ((p[0].revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) ||
        (count == 2 && (p[1].revents & (POLLHUP | POLLERR | POLLNVAL))))
      MarkHungUp();
  }
  return hungUp_;
}

void LinuxLine::Polled(short inEvents, short outEvents) {
  if (!open_ || hungUp_) return;
  if (inEvents & (POLLIN | POLLHUP | POLLERR | POLLRDHUP)) Service();
  if (!hungUp_ && (inEvents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP))) {
    // A pty whose other side closed reports POLLHUP with nothing to read
    // (or EIO); a socket's peer reports RDHUP.
    if (queue_.size() < kQueueSize) MarkHungUp();
    else CheckHangUpNow();
  }
  if (outEvents & (POLLERR | POLLHUP | POLLNVAL)) MarkHungUp();
  if (!hungUp_ && (outEvents & POLLOUT)) FlushOutput();
}

bool LinuxLine::ByteWaiting() {
  if (!open_) return false;
  Service();
  // Asking for input sends what was gathered; the carrier checks of the
  // event points do not, so that a screen goes out in one write.
  if (!paused_) FlushOutput();
  if (hungUp_) {
    carrierEvent_ = true;
    return false;
  }
  return !queue_.empty();
}

uint8_t LinuxLine::ReadByte() {
  if (!open_) return 0;
  if (queue_.empty()) Service();
  if (queue_.empty()) return 0;
  uint8_t b = queue_.front();
  queue_.pop_front();
  if (sentXoff_ && queue_.size() < kXonBelow) {
    sentXoff_ = false;
    if (xonXoff_) SendControl(kXon);
    if (modemLines_ && rtsCts_) {
      int rts = TIOCM_RTS;
      ioctl(inFd_, TIOCMBIS, &rts);
    }
  }
  return b;
}

bool LinuxLine::CarrierLost() {
  if (!open_) return false;
  if (!hungUp_ && inFd_ >= 0) {
    // Asked at every event point, so a quiet line costs one poll: the read
    // (and its end-of-file test) only when the descriptor has something.
    struct pollfd p[2] = {{inFd_, static_cast<short>(POLLIN | POLLRDHUP), 0}, {outFd_, 0, 0}};
    int count = outFd_ != inFd_ ? 2 : 1;
    if (modemLines_ || poll(p, count, 0) != 0) {
      Service();
      CheckHangUpNow();
    }
  }
  return hungUp_;
}

void LinuxLine::Send(std::string_view bytes) {
  if (!open_) return;
  if (hungUp_) {
    carrierEvent_ = true;
    return;
  }
  out_.append(bytes);
  if (out_.size() > kOutputLimit) {
    // A caller who stopped reading: wait a while, then count the caller
    // as gone rather than hold the door for good.
    if (!DrainOutput(stallSeconds)) {
      MarkHungUp();
      carrierEvent_ = true;
    }
  }
}

void LinuxLine::FlushOutput() {
  while (!out_.empty() && !paused_ && !hungUp_ && outFd_ >= 0) {
    ssize_t n = write(outFd_, out_.data(), out_.size());
    if (n > 0) {
      out_.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    MarkHungUp();  // EPIPE, EIO, ECONNRESET
  }
}

bool LinuxLine::DrainOutput(double stallSeconds) {
  double lastProgress = MonotonicNow();
  while (open_ && !hungUp_ && !out_.empty()) {
    size_t before = out_.size();
    bool wasPaused = paused_;
    FlushOutput();
    if (out_.empty() || hungUp_) break;
    if (out_.size() != before || wasPaused != paused_) lastProgress = MonotonicNow();
    double left = lastProgress + stallSeconds - MonotonicNow();
    if (left <= 0) {
      out_.clear();
      return false;
    }
    // Wait for room, or for the caller's XON (which comes as input).
    struct pollfd p[2] = {{outFd_, static_cast<short>(paused_ ? 0 : POLLOUT), 0},
                          {inFd_, static_cast<short>(POLLRDHUP | (QueueFull() ? 0 : POLLIN)), 0}};
    int count = inFd_ != outFd_ ? 2 : 1;
    if (count == 1) p[0].events = static_cast<short>(p[0].events | p[1].events);
    int r = poll(p, count, static_cast<int>(std::ceil(left * 1000)));
    if (r < 0 && errno != EINTR) break;
    if (r > 0) {
      short outEv = p[0].revents;
      short inEv = count == 2 ? p[1].revents : p[0].revents;
      if (inEv & (POLLIN | POLLHUP | POLLERR | POLLRDHUP)) Service();
      if (outEv & (POLLERR | POLLNVAL)) MarkHungUp();
    }
  }
  return out_.empty() && !hungUp_;
}

bool LinuxLine::TakeCarrierEvent() {
  bool e = carrierEvent_;
  carrierEvent_ = false;
  return e;
}

void LinuxLine::BeforeChild() {
  if (!open_ || inFd_ < 0) return;
  if (!hungUp_) DrainOutput(5.0);
  // The child expects ordinary blocking descriptors (the flags are shared
  // with ours through the open file description).
  if (savedInFlags_ != -1) fcntl(inFd_, F_SETFL, savedInFlags_ & ~O_NONBLOCK);
  if (savedOutFlags_ != -1) fcntl(outFd_, F_SETFL, savedOutFlags_ & ~O_NONBLOCK);
}

void LinuxLine::AfterChild() {
  if (!open_ || inFd_ < 0) return;
  if (savedInFlags_ != -1) fcntl(inFd_, F_SETFL, savedInFlags_ | O_NONBLOCK);
  if (savedOutFlags_ != -1) fcntl(outFd_, F_SETFL, savedOutFlags_ | O_NONBLOCK);
  if (isTty_) {
    // The transfer program may have left its own modes: raw again.
    struct termios tio {};
    if (tcgetattr(inFd_, &tio) == 0) {
      tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
      tio.c_oflag &= ~OPOST;
      tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
      tio.c_cflag &= ~(CSIZE | PARENB);
      tio.c_cflag |= CS8 | CREAD;
      tio.c_cc[VMIN] = 1;
      tio.c_cc[VTIME] = 0;
      tcsetattr(inFd_, TCSANOW, &tio);
    }
  }
  paused_ = false;
  // What the caller's side sent until the program ended belongs to the
  // program's protocol (a receiver's closing frames): it is no answer to
  // the door's next question.
  if (isTty_) tcflush(inFd_, TCIFLUSH);
  Service();
  queue_.clear();
  // A receiver's closing frames can trail the driver's end (rz repeats its
  // ZFIN, with a CR in it, when the sender has already gone): what arrives
  // until the line has been quiet for a moment is dropped as well.
  const double settleQuiet = 0.25, settleLimit = 2.0;
  const double end = MonotonicNow() + settleLimit;
  while (!hungUp_) {
    double left = end - MonotonicNow();
    if (left <= 0) break;
    struct pollfd p = {inFd_, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(std::min(settleQuiet, left) * 1000) + 1);
    if (r <= 0) break;  // quiet, or a signal for the door to see
    Service();
    queue_.clear();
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
  dev_t other {};
  if (!TerminalDevice(otherFd, other)) return false;
  for (int fd : {inFd_, outFd_}) {
    dev_t mine {};
    if (TerminalDevice(fd, mine) && mine == other) return true;
  }
  return false;
}

}  // namespace hatchwork::platform::lnx
