// The copy loop between the caller's line and a sender on pipes of its own:
// one poll() for both directions, the sender's end, its progress report,
// signals and hang-ups.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/telnet.h"

namespace hatchwork::dsz {

double Now();  // monotonic seconds
long LineSpeed(int fd);  // the line's bps, 0 when it has none

enum class RelayEnd {
  kSenderDone,  // the sender ended and all it wrote reached the caller
  kHangUp,      // the caller went away (DCD, EOF, reset, SIGHUP)
  kStopped,     // SIGTERM or SIGINT
};

class Relay {
 public:
  Relay(int lineIn, int lineOut) : lineIn_(lineIn), lineOut_(lineOut) {}
  // SIGHUP, SIGTERM, SIGINT and SIGCHLD wake the loop; SIGPIPE is ignored.
  bool InstallSignals();
  // Relays until the sender has ended (or the caller or a signal ended it);
  // the sender is gone when this returns. senderIn and senderOut: the
  // sender's standard input and output; senderErr: its error output when
  // progress is wanted, else -1. All are closed.
  RelayEnd Run(pid_t sender, int senderIn, int senderOut, int senderErr);

  bool telnet = false;
  int progressFd = -1;
  char letter = 'Z';
  std::string fileName;
  long long totalBytes = 0;
  int senderStatus = -1;  // the sender's exit status; -1 when a signal ended it

  // Bounds of the ending.
  static constexpr double kQuietSeconds = 0.3;  // the receiver counts as done
  static constexpr double kQuietLimit = 1.0;    // dropping its late bytes at most
  static constexpr double kStopGrace = 2.0;     // SIGTERM, then SIGKILL
  static constexpr double kFlushLimit = 5.0;    // a caller who stopped reading
  static constexpr double kEndingGrace = 0.4;   // after a hang-up, for a sender that is done
  static constexpr double kKillGrace = 0.2;     // after a hang-up: SIGTERM, then SIGKILL

 private:
  bool Reap(bool block);
  void StopSender(int sig);
  void KillAndReap();
  void Progress(bool final);
  void ReadSenderErr();
  void DropLateBytes();
  bool CarrierDown();

  int lineIn_, lineOut_;
  pid_t sender_ = -1;
  bool exited_ = false;
  bool modemLines_ = false;
  platform::TelnetCodec codec_{false};
  long long position_ = 0;
  long long reported_ = -1;
  int senderErr_ = -1;
  std::string errLine_;
};

}  // namespace hatchwork::dsz
