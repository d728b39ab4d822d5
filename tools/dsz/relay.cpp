#include "tools/dsz/relay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/clock.h"
#include "platform/posix/poll_set.h"
#include "platform/posix/self_pipe.h"

namespace hatchwork::dsz {

namespace {

posix::SelfPipe g_wake;
volatile sig_atomic_t g_hangUp = 0;
volatile sig_atomic_t g_stop = 0;

void OnSignal(int sig) {
  if (sig == SIGHUP)
    g_hangUp = 1;
  else if (sig == SIGTERM || sig == SIGINT)
    g_stop = 1;
  g_wake.Wake();
}

constexpr size_t kChunk = 64 * 1024;
constexpr double kTick = 0.25;          // progress lines and the DCD check
constexpr size_t kErrLineLimit = 4096;  // a sender's line, a file's path in it

enum class Io { kOk, kWouldBlock, kEnd };

// One non-blocking read of a pipe, appended to out.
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
    return Io::kEnd;
  }
}

// The caller's bytes on their way to the sender.
Io WriteFrom(int fd, platform::OutputGather& p) {
  while (p.Size() > 0) {
    const std::string_view next = p.Next(false);
    ssize_t n = write(fd, next.data(), next.size());
    if (n > 0) {
      p.Written(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Io::kWouldBlock;
    return Io::kEnd;
  }
  return Io::kOk;
}

// The same on the caller's line, through its own non-blocking calls.
Io ReadLine(platform::lnx::LineDescriptor& line, std::string& out) {
  unsigned char buf[kChunk];
  long n = line.Read(buf, sizeof buf);
  if (n > 0) {
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
    return Io::kOk;
  }
  return n == 0 ? Io::kWouldBlock : Io::kEnd;  // EOF, EIO from a pty without its other side, ECONNRESET
}

Io WriteLine(platform::lnx::LineDescriptor& line, platform::LineCore& core) {
  for (std::string_view next = core.ToWrite(); !next.empty(); next = core.ToWrite()) {
    long n = line.Write(next.data(), next.size());
    if (n < 0) return Io::kEnd;
    if (n == 0) return Io::kWouldBlock;
    core.Wrote(static_cast<size_t>(n));
  }
  return Io::kOk;
}

// What tells a receiver the transfer is over, wherever it is: five CANs
// anywhere end ZMODEM; XMODEM and YMODEM see two only at a block's start,
// so first a block's worth for one cut short. The backspaces wipe them off
// a caller's screen.
std::string CancelFor(char letter) {
  std::string cancel(letter == 'Z' ? 10 : 1030 + 10, '\x18');
  return cancel.append(10, '\b');
}

// lrzsz's rx and rb drop what they have read ahead when a block is bad,
// the CANs that made it bad among them, and then ask for the block again:
// that request is answered at a block's start, where two CANs are enough.
bool CancelAgainOnAnswer(char letter) { return letter != 'Z'; }

}  // namespace

bool Relay::InstallSignals() {
  if (!g_wake.Open()) return false;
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

// Waits until killAt for the sender's own end, reading and dropping what
// it still writes on senderOut (-1: nothing to read) so that a sender on
// its way out never dies of a full or closed pipe; then SIGKILL. Either
// way it is reaped here.
void Relay::EndSender(double killAt, int senderOut) {
  while (!Reap(false) && posix::MonotonicSeconds() < killAt) {
    posix::PollSet set;
    const auto wake = set.Add(g_wake.ReadFd(), POLLIN);
    const auto out = set.Add(senderOut, POLLIN);
    if (set.Wait(posix::MillisecondsUntil(killAt)) <= 0) continue;
    if (set.Fired(wake)) g_wake.Drain();
    if (set.Fired(out)) {
      std::string dropped;
      if (ReadInto(senderOut, dropped) == Io::kEnd) senderOut = -1;
    }
  }
  if (!exited_) {
    StopSender(SIGKILL);
    Reap(true);
  }
}

bool Relay::CarrierDown() { return g_hangUp || line_.CarrierDown(); }

// lrzsz's report on its error output: "Bytes Sent: 12345/ 67890" for
// ZMODEM, "sectors/kbytes sent: 12/ 1k" for XMODEM and YMODEM, and
// "sz: skipped: NAME" when the receiver declined a file. The caller's
// bytes never reach it.
void Relay::SenderLine() {
  long long value = 0;
  size_t at;
  if ((at = errLine_.find("Bytes Sent:")) != std::string::npos) {
    if (std::sscanf(errLine_.c_str() + at + 11, "%lld", &value) == 1) position_ = value;
  } else if ((at = errLine_.find("sectors/kbytes sent:")) != std::string::npos) {
    if (std::sscanf(errLine_.c_str() + at + 20, "%lld", &value) == 1) position_ = value * 128;
  } else if ((at = errLine_.find(": skipped: ")) != std::string::npos) {
    skipped.push_back(errLine_.substr(at + 11));
  }
  position_ = std::min(position_, totalBytes);
  errLine_.clear();
}

bool Relay::ReadSenderErr() {
  if (senderErr_ < 0) return false;
  std::string chunk;
  Io r = ReadInto(senderErr_, chunk);
  if (r == Io::kEnd) {
    close(senderErr_);
    senderErr_ = -1;
  }
  for (char c : chunk) {
    if (c != '\r' && c != '\n') {
      if (errLine_.size() < kErrLineLimit) errLine_ += c;
      continue;
    }
    SenderLine();
  }
  return r == Io::kOk;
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
// no answer to the door's next screen. A hang-up or a stop ends the wait.
void Relay::DropLateBytes(double quietSeconds) {
  double limit = posix::MonotonicSeconds() + kQuietLimit;
  double quiet = posix::MonotonicSeconds() + quietSeconds;
  for (;;) {
    if (g_hangUp || g_stop) return;
    double until = std::min(limit, quiet);
    posix::PollSet set;
    const auto wake = set.Add(g_wake.ReadFd(), POLLIN);
    const auto in = set.Add(line_.In(), POLLIN | POLLRDHUP);
    int r = set.Wait(posix::MillisecondsUntil(until));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    if (set.Fired(wake)) g_wake.Drain();
    if (!set.Fired(in)) continue;
    std::string dropped;
    if (ReadLine(line_, dropped) == Io::kEnd) return;
    if (set.Any(in, POLLHUP | POLLERR | POLLRDHUP)) return;
    quiet = posix::MonotonicSeconds() + quietSeconds;
    if (posix::MonotonicSeconds() >= limit) return;
  }
}

RelayEnd Relay::Run(pid_t sender, int senderIn, int senderOut, int senderErr) {
  sender_ = sender;
  senderErr_ = senderErr;
  const int lineIn = line_.In(), lineOut = line_.Out();
  if (progressFd >= 0) {
    int fl = fcntl(progressFd, F_GETFL);
    if (fl != -1) fcntl(progressFd, F_SETFL, fl | O_NONBLOCK);
  }
  // The sender's pipes are dsz's own.
  for (int fd : {senderIn, senderOut, senderErr_})
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

  // What the caller sent, for the sender; the caller's side is the core's.
  platform::OutputGather toSender;
  core_.Start(telnet
                  ? std::make_unique<platform::TelnetFilter>(std::make_shared<platform::TelnetCodec>(false))
                  : nullptr,
              false);
  std::string raw;
  bool senderEof = false;
  bool stopping = false;  // SIGTERM or a stall: the sender is told to go
  bool stalled = false;
  bool killed = false;
  bool lineGone = false;
  double killAt = 0;
  double stopBy = 0;
  double flushLimit = 0;
  double lastMoved = posix::MonotonicSeconds();  // a byte either way
  // The caller's answer time: from the line taking bytes to the caller's
  // next bytes. The last one is the receiver's answer to the sender's end.
  double sentAt = -1;
  double answerSeconds = -1;
  double nextTick = posix::MonotonicSeconds() + kTick;
  Progress(false);

  bool reapDue = true;  // SIGCHLD came (or may have come before the loop)
  for (;;) {
    if (g_hangUp) lineGone = true;
    if (lineGone) break;
    double now = posix::MonotonicSeconds();
    if (!stopping && !exited_ && (g_stop || now >= lastMoved + stallSeconds)) {
      stopping = true;
      stalled = !g_stop;
      StopSender(SIGTERM);
      // The sender's own cancel would wait behind all it has written on a
      // slow line: the receiver gets one at once instead.
      core_.DropOutput();
      core_.Send(CancelFor(letter));
      killAt = now + kStopGrace;
      stopBy = now + kStopLimit;
    }
    if (stopping && !killed && !exited_ && now >= killAt) {
      StopSender(SIGKILL);
      killed = true;
    }
    bool wasExited = exited_;
    if (reapDue) Reap(false);
    reapDue = false;
    if (exited_ && !wasExited) flushLimit = now + kFlushLimit;
    // After a stop, a receiver that may have lost the cancel is listened
    // to until the stop's limit.
    if (exited_ && (senderEof || stopping) && core_.Gathered() == 0 &&
        !(stopping && CancelAgainOnAnswer(letter)))
      break;
    if (stopping) {
      if (now >= stopBy) break;  // the cancel is dropped if it is not out by now
    } else if (exited_ && (now >= flushLimit || g_stop)) {
      break;  // the caller stopped reading; or a stop after the sender's own end
    }

    posix::PollSet set;
    const auto wakeSlot = set.Add(g_wake.ReadFd(), POLLIN);
    const auto in = set.Add(lineIn, static_cast<short>(POLLRDHUP | (toSender.Size() < kChunk ? POLLIN : 0)));
    posix::PollSet::Slot out, fromSender, err;
    if (core_.Gathered() > 0) out = set.Add(lineOut, POLLOUT);
    // The sender's bytes are read once the line has taken the last ones:
    // meanwhile they gather in the pipe, and one read takes many. After a
    // stop they are read and dropped, so that it never waits on the pipe.
    if (!senderEof && (stopping || core_.Gathered() == 0)) fromSender = set.Add(senderOut, POLLIN);
    // Its readiness only ends the poll.
    if (toSender.Size() > 0 && senderIn >= 0) set.Add(senderIn, POLLOUT);
    if (senderErr_ >= 0) err = set.Add(senderErr_, POLLIN);
    double wake = nextTick;
    if (stopping)
      wake = std::min(wake, killed || exited_ ? stopBy : killAt);
    else if (exited_)
      wake = std::min(wake, flushLimit);
    else
      wake = std::min(wake, lastMoved + stallSeconds);
    int r = set.Wait(posix::MillisecondsUntil(wake));
    if (r < 0 && errno != EINTR) break;
    if (posix::MonotonicSeconds() >= nextTick) {
      nextTick = posix::MonotonicSeconds() + kTick;
      Progress(false);
      if (CarrierDown()) lineGone = true;
      reapDue = true;
    }
    if (r <= 0) continue;
    if (set.Fired(wakeSlot)) {
      g_wake.Drain();
      reapDue = true;
    }

    // The caller's bytes, for the sender (telnet decoded, answers owed
    // to the caller queued in order).
    if (set.Any(in, POLLIN)) {
      raw.clear();
      Io got = ReadLine(line_, raw);
      if (got == Io::kEnd) {
        lineGone = true;
        continue;
      }
      if (got == Io::kOk) {
        lastMoved = posix::MonotonicSeconds();
        if (sentAt >= 0) answerSeconds = lastMoved - sentAt;
        sentAt = -1;
        if (stopping && CancelAgainOnAnswer(letter) && core_.Gathered() == 0) core_.Send(CancelFor('Z'));
      }
      // Decoded straight behind what the sender has not taken yet.
      std::string& forSender = toSender.AppendTarget();
      const size_t before = forSender.size();
      core_.Pass(raw, forSender);
      frames.Feed(std::string_view(forSender).substr(before));
    } else if (set.Any(in, POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) {
      lineGone = true;
      continue;
    }
    if (set.Fired(err)) ReadSenderErr();

    if (set.Any(fromSender, POLLIN | POLLHUP | POLLERR)) {
      raw.clear();
      if (ReadInto(senderOut, raw) == Io::kEnd) senderEof = true;
      if (!stopping) core_.Send(raw);
    }
    if (toSender.Size() > 0 && senderIn >= 0 && WriteFrom(senderIn, toSender) == Io::kEnd) {
      close(senderIn);  // the sender closed its side: it is ending
      senderIn = -1;
      toSender.Clear();
    }
    if (core_.Gathered() > 0) {
      size_t before = core_.Gathered();
      Io put = WriteLine(line_, core_);
      if (core_.Gathered() < before) lastMoved = sentAt = posix::MonotonicSeconds();
      if (put == Io::kEnd) {
        lineGone = true;
        continue;
      }
    }
    if (set.Any(out, POLLERR | POLLHUP) && core_.Gathered() > 0) lineGone = true;
  }

  RelayEnd end;
  // Stopped first, then the receiver hung up on the sender's cancel: still
  // a stop.
  if (stopping) lineGone = false;
  if (senderIn >= 0) close(senderIn);
  if (lineGone) {
    // A receiver that has its file may hang up before the sender's own end:
    // a sender on its way out with success has done its work.
    // Its end is all that is left when the line has taken all it wrote,
    // it has all the receiver said, and the receiver has said its last:
    // ZMODEM's ZFIN, or for XMODEM and YMODEM an answer to the sender's
    // last bytes.
    bool onlyItsEndLeft = core_.Gathered() == 0 && toSender.Size() == 0 &&
                          (letter == 'Z' ? frames.Finished() : sentAt < 0 && answerSeconds >= 0);
    EndSender(posix::MonotonicSeconds() + (onlyItsEndLeft ? kEndingGrace : kCutGrace),
              senderEof ? -1 : senderOut);
    end = senderStatus == 0 ? RelayEnd::kSenderDone : RelayEnd::kHangUp;
    close(senderOut);
  } else if (stopping) {
    close(senderOut);  // a sender still writing gets EPIPE
    EndSender(killAt, -1);
    end = stalled ? RelayEnd::kStalled : RelayEnd::kStopped;
  } else {
    close(senderOut);
    EndSender(posix::MonotonicSeconds(), -1);  // already reaped unless the loop failed
    if (senderStatus == 0 && senderEof && core_.Gathered() == 0) {
      Progress(true);
      DropLateBytes(answerSeconds < 0
                        ? kQuietSeconds
                        : std::min(kQuietSeconds, kQuietMargin + kQuietAnswers * answerSeconds));
    }
    end = RelayEnd::kSenderDone;  // a hang-up now comes after the file
  }
  // The sender is gone: all it reported is in the pipe.
  while (ReadSenderErr()) {
  }
  if (!errLine_.empty()) SenderLine();
  if (senderErr_ >= 0) close(senderErr_);
  senderErr_ = -1;
  return end;
}

}  // namespace hatchwork::dsz
