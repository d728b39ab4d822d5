#include "tools/dsz/relay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hatchwork::dsz {

namespace {

int g_wake[2] = {-1, -1};
volatile sig_atomic_t g_hangUp = 0;
volatile sig_atomic_t g_stop = 0;

void OnSignal(int sig) {
  int saved = errno;
  if (sig == SIGHUP) g_hangUp = 1;
  else if (sig == SIGTERM || sig == SIGINT) g_stop = 1;
  char c = 1;
  ssize_t ignored = write(g_wake[1], &c, 1);
  (void)ignored;
  errno = saved;
}

void DrainWake() {
  char buf[64];
  while (read(g_wake[0], buf, sizeof buf) > 0) {
  }
}

constexpr size_t kChunk = 64 * 1024;
constexpr double kTick = 0.25;  // progress lines and the DCD check

// Bytes on their way one direction: appended at the back, written from pos.
struct Pending {
  std::string bytes;
  size_t pos = 0;
  size_t Size() const { return bytes.size() - pos; }
  bool Room() const { return Size() < kChunk; }
  void Consumed(size_t n) {
    pos += n;
    if (pos == bytes.size()) {
      bytes.clear();
      pos = 0;
    } else if (pos >= kChunk) {
      bytes.erase(0, pos);
      pos = 0;
    }
  }
};

enum class Io { kOk, kWouldBlock, kEnd };

// One non-blocking read, appended to out.
Io ReadInto(int fd, std::string& out) {
  char buf[kChunk];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      return Io::kOk;
    }
    if (n == 0) return Io::kEnd;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Io::kWouldBlock;
    return Io::kEnd;  // EIO from a pty without its other side, ECONNRESET
  }
}

Io WriteFrom(int fd, Pending& p) {
  while (p.Size() > 0) {
    ssize_t n = write(fd, p.bytes.data() + p.pos, p.Size());
    if (n > 0) {
      p.Consumed(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Io::kWouldBlock;
    return Io::kEnd;
  }
  return Io::kOk;
}

int TimeoutMs(double deadline) {
  double left = deadline - Now();
  if (left <= 0) return 0;
  if (left > 3600) return -1;
  return static_cast<int>(std::ceil(left * 1000));
}

// Restores a descriptor's flags on the way out (the door shares them).
class NonBlocking {
 public:
  explicit NonBlocking(int fd) : fd_(fd), saved_(fcntl(fd, F_GETFL)) {
    if (saved_ != -1) fcntl(fd_, F_SETFL, saved_ | O_NONBLOCK);
  }
  ~NonBlocking() {
    if (saved_ != -1) fcntl(fd_, F_SETFL, saved_);
  }
  NonBlocking(const NonBlocking&) = delete;
  NonBlocking& operator=(const NonBlocking&) = delete;

 private:
  int fd_;
  int saved_;
};

}  // namespace

double Now() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

long LineSpeed(int fd) {
  struct termios tio {};
  if (tcgetattr(fd, &tio) != 0) return 0;
  switch (cfgetospeed(&tio)) {
    case B300: return 300;
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 0;
  }
}

bool Relay::InstallSignals() {
  if (g_wake[0] < 0 && pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_NOCLDSTOP;
  for (int s : {SIGHUP, SIGTERM, SIGINT, SIGCHLD}) sigaction(s, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return true;
}

bool Relay::Reap(bool block) {
  if (exited_) return true;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(sender_, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == sender_ || (r < 0 && errno == ECHILD)) {
    exited_ = true;
    senderStatus = r == sender_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return exited_;
}

void Relay::StopSender(int sig) {
  if (!exited_) kill(sender_, sig);
}

// The sender gets SIGTERM, then SIGKILL when it has not gone within the
// grace; either way it is reaped here.
void Relay::KillAndReap() {
  StopSender(SIGTERM);
  double end = Now() + kKillGrace;
  while (!Reap(false)) {
    if (Now() >= end) {
      StopSender(SIGKILL);
      Reap(true);
      break;
    }
    struct pollfd p = {g_wake[0], POLLIN, 0};
    if (poll(&p, 1, TimeoutMs(end)) > 0) DrainWake();
  }
}

bool Relay::CarrierDown() {
  if (g_hangUp) return true;
  int bits = 0;
  return modemLines_ && ioctl(lineIn_, TIOCMGET, &bits) == 0 && !(bits & TIOCM_CD);
}

// lrzsz's verbose report: "Bytes Sent: 12345/ 67890" for ZMODEM,
// "sectors/kbytes sent: 12/ 1k" for XMODEM and YMODEM.
void Relay::ReadSenderErr() {
  std::string chunk;
  Io r = ReadInto(senderErr_, chunk);
  if (r == Io::kEnd) {
    close(senderErr_);
    senderErr_ = -1;
  }
  for (char c : chunk) {
    if (c != '\r' && c != '\n') {
      if (errLine_.size() < 256) errLine_ += c;
      continue;
    }
    long long value = 0;
    size_t at;
    if ((at = errLine_.find("Bytes Sent:")) != std::string::npos) {
      if (std::sscanf(errLine_.c_str() + at + 11, "%lld", &value) == 1) position_ = value;
    } else if ((at = errLine_.find("sectors/kbytes sent:")) != std::string::npos) {
      if (std::sscanf(errLine_.c_str() + at + 20, "%lld", &value) == 1) position_ = value * 128;
    }
    errLine_.clear();
  }
  position_ = std::min(position_, totalBytes);
}

void Relay::Progress(bool final) {
  if (progressFd < 0) return;
  long long at = final ? totalBytes : position_;
  if (at == reported_) return;
  char line[96];
  int n = std::snprintf(line, sizeof line, "%c %lld %lld ", letter, at, totalBytes);
  std::string text = std::string(line, static_cast<size_t>(n)) + fileName + "\n";
  ssize_t w = write(progressFd, text.data(), text.size());
  if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    close(progressFd);  // nobody reads it any more
    progressFd = -1;
  }
  if (w == static_cast<ssize_t>(text.size())) reported_ = at;
}

// The receiver may still send a frame or two (a repeated ZFIN): they are
// no answer to the door's next screen.
void Relay::DropLateBytes() {
  double limit = Now() + kQuietLimit;
  double quiet = Now() + kQuietSeconds;
  for (;;) {
    double until = std::min(limit, quiet);
    struct pollfd p = {lineIn_, POLLIN | POLLRDHUP, 0};
    int r = poll(&p, 1, TimeoutMs(until));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || g_hangUp || g_stop) return;
    std::string dropped;
    if (ReadInto(lineIn_, dropped) == Io::kEnd) return;
    if (p.revents & (POLLHUP | POLLERR | POLLRDHUP)) return;
    quiet = Now() + kQuietSeconds;
    if (Now() >= limit) return;
  }
}

RelayEnd Relay::Run(pid_t sender, int senderIn, int senderOut, int senderErr) {
  sender_ = sender;
  senderErr_ = senderErr;
  int bits = 0;
  modemLines_ = ioctl(lineIn_, TIOCMGET, &bits) == 0;
  if (progressFd >= 0) {
    int fl = fcntl(progressFd, F_GETFL);
    if (fl != -1) fcntl(progressFd, F_SETFL, fl | O_NONBLOCK);
  }
  NonBlocking inFlags(lineIn_);
  NonBlocking outFlags(lineOut_);
  for (int fd : {senderIn, senderOut}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (senderErr_ >= 0) fcntl(senderErr_, F_SETFL, fcntl(senderErr_, F_GETFL) | O_NONBLOCK);

  Pending toCaller, toSender;
  std::string raw, data;
  bool senderEof = false;
  bool stopping = false;
  bool lineGone = false;
  double killAt = 0;
  double flushLimit = 0;
  double nextTick = Now() + kTick;
  Progress(false);

  bool reapDue = true;  // SIGCHLD came (or may have come before the loop)
  for (;;) {
    if (g_hangUp) lineGone = true;
    if (lineGone) break;
    if (g_stop && !stopping) {
      stopping = true;
      StopSender(SIGTERM);  // lrzsz sends its cancel to the receiver
      killAt = Now() + kStopGrace;
    }
    if (stopping && !exited_ && Now() >= killAt) StopSender(SIGKILL);
    bool wasExited = exited_;
    if (reapDue) Reap(false);
    reapDue = false;
    if (exited_ && !wasExited) flushLimit = Now() + (stopping ? kQuietLimit : kFlushLimit);
    if (exited_ && senderEof && toCaller.Size() == 0) break;
    if (exited_ && Now() >= flushLimit) break;  // the caller stopped reading

    struct pollfd p[6];
    int n = 0;
    int iWake = n;
    p[n++] = {g_wake[0], POLLIN, 0};
    int iIn = n;
    p[n++] = {lineIn_, static_cast<short>(POLLRDHUP | (toSender.Room() ? POLLIN : 0)), 0};
    int iOut = -1;
    if (toCaller.Size() > 0) {
      iOut = n;
      p[n++] = {lineOut_, POLLOUT, 0};
    }
    // The sender's bytes are read once the line has taken the last ones:
    // meanwhile they gather in the pipe, and one read takes many.
    int iSender = -1;
    if (!senderEof && toCaller.Size() == 0) {
      iSender = n;
      p[n++] = {senderOut, POLLIN, 0};
    }
    int iToSender = -1;
    if (toSender.Size() > 0 && senderIn >= 0) {
      iToSender = n;
      p[n++] = {senderIn, POLLOUT, 0};
    }
    int iErr = -1;
    if (senderErr_ >= 0) {
      iErr = n;
      p[n++] = {senderErr_, POLLIN, 0};
    }
    double wake = nextTick;
    if (stopping && !exited_) wake = std::min(wake, killAt);
    if (exited_) wake = std::min(wake, flushLimit);
    int r = poll(p, static_cast<nfds_t>(n), TimeoutMs(wake));
    if (r < 0 && errno != EINTR) break;
    if (Now() >= nextTick) {
      nextTick = Now() + kTick;
      Progress(false);
      if (CarrierDown()) lineGone = true;
      reapDue = true;
    }
    if (r <= 0) continue;
    if (p[iWake].revents) {
      DrainWake();
      reapDue = true;
    }

    // The caller's bytes, for the sender (telnet decoded, answers owed
    // to the caller queued in order).
    if (p[iIn].revents & POLLIN) {
      raw.clear();
      Io got = ReadInto(lineIn_, raw);
      if (got == Io::kEnd) {
        lineGone = true;
        continue;
      }
      if (telnet) {
        data.clear();
        std::string replies;
        codec_.Decode(raw, data, replies);
        toSender.bytes += data;
        toCaller.bytes += replies;
      } else {
        toSender.bytes += raw;
      }
    } else if (p[iIn].revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) {
      lineGone = true;
      continue;
    }
    if (iErr >= 0 && p[iErr].revents) ReadSenderErr();

    if (iSender >= 0 && (p[iSender].revents & (POLLIN | POLLHUP | POLLERR))) {
      raw.clear();
      if (ReadInto(senderOut, raw) == Io::kEnd) senderEof = true;
      if (telnet) platform::TelnetCodec::Encode(raw, toCaller.bytes);
      else toCaller.bytes += raw;
    }
    (void)iToSender;  // its readiness only ends the poll
    if (toSender.Size() > 0 && senderIn >= 0 && WriteFrom(senderIn, toSender) == Io::kEnd) {
      close(senderIn);  // the sender closed its side: it is ending
      senderIn = -1;
      toSender = Pending{};
    }
    if (toCaller.Size() > 0 && WriteFrom(lineOut_, toCaller) == Io::kEnd) {
      lineGone = true;
      continue;
    }
    if (iOut >= 0 && (p[iOut].revents & (POLLERR | POLLHUP)) && toCaller.Size() > 0) lineGone = true;
  }

  RelayEnd end;
  // Stopped first, then the receiver hung up on the sender's cancel: still
  // a stop.
  if (stopping) lineGone = false;
  if (lineGone) {
    // A receiver that has its file may hang up before the sender's own end:
    // a sender on its way out with success has done its work. Its last
    // words (the "OO") are read and dropped meanwhile, so it never dies of
    // a closed pipe for them.
    double end0 = Now() + kEndingGrace;
    while (!Reap(false) && Now() < end0) {
      struct pollfd p[2] = {{g_wake[0], POLLIN, 0}, {senderOut, static_cast<short>(senderEof ? 0 : POLLIN), 0}};
      if (poll(p, 2, TimeoutMs(end0)) <= 0) continue;
      if (p[0].revents) DrainWake();
      if (p[1].revents) {
        raw.clear();
        if (ReadInto(senderOut, raw) == Io::kEnd) senderEof = true;
      }
    }
  }
  if (senderIn >= 0) close(senderIn);
  close(senderOut);  // a sender still writing gets EPIPE
  if (lineGone) {
    KillAndReap();
    end = senderStatus == 0 ? RelayEnd::kSenderDone : RelayEnd::kHangUp;
  } else if (stopping) {
    KillAndReap();
    end = RelayEnd::kStopped;
  } else {
    KillAndReap();  // already reaped unless the caller stopped reading
    if (senderStatus == 0) Progress(true);
    DropLateBytes();
    end = RelayEnd::kSenderDone;  // a hang-up now comes after the file
  }
  if (senderErr_ >= 0) close(senderErr_);
  senderErr_ = -1;
  return end;
}

}  // namespace hatchwork::dsz
