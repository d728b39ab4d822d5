// The line's descriptor stage: opening, raw modes and their return,
// non-blocking I/O that leaves the board's open file description alone.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/linux_units.h"
#include "platform/posix/line_speed.h"

namespace hatchwork::platform::lnx {

namespace {

bool SameTarget(const PortTarget& a, const PortTarget& b) {
  return a.inherited == b.inherited && a.fd == b.fd && a.path == b.path;
}

bool SameFile(int a, int b) {
  struct stat sa {
  }, sb{};
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
  return false;
}

}  // namespace

// A terminal or pipe gets a description of its own, so that O_NONBLOCK
// never touches the board's (a SIGKILL could not give it back).
bool LineDescriptor::Take(int boardFd, End& end) {
  end = End{};
  end.boardFd = boardFd;
  struct stat st {};
  if (fstat(boardFd, &st) != 0) return false;
  if (S_ISSOCK(st.st_mode)) {
    socket_ = true;
    end.fd = boardFd;
    return true;
  }
  const int flags = fcntl(boardFd, F_GETFL);
  if (flags == -1) return false;
  if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
    const std::string path = "/proc/self/fd/" + std::to_string(boardFd);
    int fd = open(path.c_str(), (flags & O_ACCMODE) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      end.fd = fd;
      end.ours = true;
      return true;
    }
  }
  end.fd = boardFd;
  end.savedFlags = flags;
  if (!(flags & O_NONBLOCK)) fcntl(boardFd, F_SETFL, flags | O_NONBLOCK);
  return true;
}

std::string LineDescriptor::Open(const PortTarget& target, bool rtsCts) {
  if (held_ && !SameTarget(target, target_)) Close(true);
  rtsCts_ = rtsCts;
  if (held_) {
    held_ = false;  // taken up again: the modes were never given back
  } else {
    target_ = target;
    socket_ = false;
    if (target.inherited) {
      const int inFd = target.fd;
      // fd:0 is the board's standard input and output.
      const int outFd = target.fd == 0 && fcntl(1, F_GETFD) != -1 ? 1 : target.fd;
      if (fcntl(inFd, F_GETFD) == -1 || !Take(inFd, inEnd_)) {
        inEnd_ = End{};
        return "descriptor " + std::to_string(inFd) + " is not open";
      }
      if (outFd == inFd || (inEnd_.ours && SameFile(inFd, outFd))) {
        outEnd_ = End{};  // the same description serves both ways
      } else if (!Take(outFd, outEnd_)) {
        outEnd_ = End{};
      }
      in_ = inEnd_.fd;
      out_ = outEnd_.fd >= 0 ? outEnd_.fd : in_;
    } else {
      int fd = open(target.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) return std::string("cannot open: ") + std::strerror(errno);
      inEnd_ = End{fd, -1, true, -1};
      outEnd_ = End{};
      in_ = out_ = fd;
    }
    struct termios tio {};
    tty_ = tcgetattr(in_, &tio) == 0;
    savedTermiosValid_ = tty_;
    modemLines_ = false;
    if (tty_) {
      savedTermios_.assign(reinterpret_cast<unsigned char*>(&tio),
                           reinterpret_cast<unsigned char*>(&tio) + sizeof tio);
      int bits = 0;
      modemLines_ = ioctl(in_, TIOCMGET, &bits) == 0;
    } else {
      // A socket: echoes must not wait for the caller's acknowledgement.
      int one = 1;
      setsockopt(out_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
  }
  if (tty_) MakeRaw();
  if (modemLines_) {
    int raise = TIOCM_DTR | TIOCM_RTS;
    ioctl(in_, TIOCMBIS, &raise);
  }
  return {};
}

void LineDescriptor::MakeRaw() const {
  struct termios tio {};
  if (!tty_ || tcgetattr(in_, &tio) != 0) return;
  // XON/XOFF are handled by the line, not by the driver, so that they
  // pause sending and never reach the queue.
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
    if (rtsCts_)
      tio.c_cflag |= CRTSCTS;
    else
      tio.c_cflag &= ~CRTSCTS;
  }
  tcsetattr(in_, TCSANOW, &tio);
}

void LineDescriptor::HoldCaller(bool hold) const {
  if (!modemLines_ || !rtsCts_) return;
  int rts = TIOCM_RTS;
  ioctl(in_, hold ? TIOCMBIC : TIOCMBIS, &rts);
}

void LineDescriptor::SetSpeed(long bps) const {
  struct termios tio {};
  speed_t code = posix::SpeedCode(bps);
  if (!tty_ || code == B0 || tcgetattr(in_, &tio) != 0) return;
  cfsetispeed(&tio, code);
  cfsetospeed(&tio, code);
  tcsetattr(in_, TCSANOW, &tio);
}

bool LineDescriptor::CarrierDown() const {
  int bits = 0;
  return modemLines_ && ioctl(in_, TIOCMGET, &bits) == 0 && !(bits & TIOCM_CD);
}

long LineDescriptor::Read(unsigned char* buf, size_t size) {
  for (;;) {
    ssize_t n = socket_ ? recv(in_, buf, size, MSG_DONTWAIT) : read(in_, buf, size);
    if (n > 0) return n;
    if (n == 0) return -1;  // end of file: socket closed, pipe closed, tty hung up
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;  // EIO, ECONNRESET...
  }
}

long LineDescriptor::Write(const char* data, size_t size) {
  for (;;) {
    ssize_t n = socket_ ? send(out_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL) : write(out_, data, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;  // EPIPE, EIO, ECONNRESET
  }
}

void LineDescriptor::SetNonBlocking(bool on) const {
  for (const End* e : {&inEnd_, &outEnd_}) {
    if (e->fd < 0 || socket_) continue;
    if (!e->ours && e->savedFlags == -1) continue;
    int fl = fcntl(e->fd, F_GETFL);
    if (fl == -1) continue;
    int want = on ? fl | O_NONBLOCK : fl & ~O_NONBLOCK;
    if (want != fl) fcntl(e->fd, F_SETFL, want);
  }
}

void LineDescriptor::BeforeChild() const {
  if (in_ < 0) return;
  // The child expects ordinary blocking descriptors.
  SetNonBlocking(false);
}

void LineDescriptor::AfterChild() const {
  if (in_ < 0) return;
  SetNonBlocking(true);
  // The transfer program may have left its own modes: raw again. What the
  // caller's side sent until it ended belongs to its protocol.
  MakeRaw();
  if (tty_) tcflush(in_, TCIFLUSH);
}

void LineDescriptor::Close(bool giveBack) {
  if (in_ < 0) return;
  if (!giveBack) {
    held_ = true;
    return;
  }
  if (savedTermiosValid_) {
    struct termios tio {};
    std::memcpy(&tio, savedTermios_.data(), sizeof tio);
    // Closing must not drop DTR: the caller goes back to the board.
    if (modemLines_) tio.c_cflag &= ~HUPCL;
    tcsetattr(in_, TCSANOW, &tio);
  }
  for (End* e : {&inEnd_, &outEnd_}) {
    if (e->fd < 0) continue;
    if (e->ours)
      close(e->fd);
    else if (e->savedFlags != -1)
      fcntl(e->fd, F_SETFL, e->savedFlags);
    *e = End{};
  }
  savedTermiosValid_ = false;
  held_ = false;
  in_ = out_ = -1;
  tty_ = modemLines_ = socket_ = false;
}

}  // namespace hatchwork::platform::lnx
