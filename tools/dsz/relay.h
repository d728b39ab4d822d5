// The copy loop between the caller's line and a sender on pipes of its own:
// one poll() for both directions, the sender's end, its progress report,
// signals, hang-ups and a line where nothing moves.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/line_core.h"
#include "platform/linux/linux_units.h"
#include "platform/telnet.h"
#include "tools/dsz/frames.h"

namespace hatchwork::dsz {

enum class RelayEnd {
  kSenderDone,  // the sender ended and all it wrote reached the caller
  kHangUp,      // the caller went away (DCD, EOF, reset, SIGHUP)
  kStopped,     // SIGTERM or SIGINT
  kStalled,     // no byte either way for stallSeconds
};

class Relay {
 public:
  // The line is open: its reads and writes never block and never touch
  // the board's own open file description.
  explicit Relay(platform::lnx::LineDescriptor& line) : line_(line) {}
  // SIGHUP, SIGTERM, SIGINT and SIGCHLD wake the loop; SIGPIPE is ignored.
  bool InstallSignals();
  // Relays until the sender has ended (or the caller or a signal ended it);
  // the sender is gone when this returns. senderIn and senderOut: the
  // sender's standard input and output; senderErr: its error output (its
  // progress and what it skipped). All are closed.
  RelayEnd Run(pid_t sender, int senderIn, int senderOut, int senderErr);

  bool telnet = false;
  int progressFd = -1;
  char letter = 'Z';
  std::string fileName;
  long long totalBytes = 0;
  double stallSeconds = kStallSeconds;
  int senderStatus = -1;  // the sender's exit status; -1 when a signal ended it
  // Files the sender reported as skipped by the receiver, as it named them.
  std::vector<std::string> skipped;
  // The receiver's own ZMODEM headers: lrzsz's sz also says "skipped" when
  // a repeated ZFILE meets a receiver that already has the file.
  ReceiverFrames frames;

  // No byte either way for this long: the transfer is stuck.
  static constexpr double kStallSeconds = 60;
  // Bounds of the ending.
  static constexpr double kQuietSeconds = 0.3;  // the receiver counts as done, at most
  static constexpr double kQuietLimit = 1.0;    // dropping its late bytes at most
  static constexpr double kStopGrace = 0.15;    // a stop: SIGTERM, then SIGKILL
  // A stop: what is not written by then is dropped. An XMODEM or YMODEM
  // receiver may throw a cancel away with a bad block: each answer it
  // sends meanwhile gets the cancel again.
  static constexpr double kStopLimit = 0.35;
  static constexpr double kFlushLimit = 5.0;  // a caller who stopped reading
  // A hang-up: a sender with all its bytes on the line and all of the
  // receiver's in hand has only its own end left; one with bytes still to
  // send cannot succeed. Then SIGKILL.
  static constexpr double kEndingGrace = 0.5;
  static constexpr double kCutGrace = 0.1;
  // A receiver's late frame answers what it got last, so it comes within a
  // round trip: the quiet wait is a few of the caller's answer times and a
  // margin, no longer than kQuietSeconds.
  static constexpr double kQuietAnswers = 3;
  static constexpr double kQuietMargin = 0.025;

 private:
  bool Reap(bool block);
  void StopSender(int sig);
  void EndSender(double killAt, int senderOut);
  void Progress(bool final);
  bool ReadSenderErr();  // true when it read something
  void SenderLine();
  void DropLateBytes(double quietSeconds);
  bool CarrierDown();

  platform::lnx::LineDescriptor& line_;
  pid_t sender_ = -1;
  bool exited_ = false;
  // The line's side: the telnet codec (every byte kept, no CR folding)
  // and what is gathered for the caller.
  platform::LineCore core_;
  long long position_ = 0;
  long long reported_ = -1;
  int senderErr_ = -1;
  std::string errLine_;
};

}  // namespace hatchwork::dsz
