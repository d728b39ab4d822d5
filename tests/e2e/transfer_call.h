// Whole calls with a transfer: the built door on a pty (named by path or as
// fd:0) or a socket, driven as a caller would, and a real lrzsz receiver
// behind a tap that keeps every byte the door sent it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/start_program.h"
#include "support/temp_dir.h"

namespace hatchwork::e2e {

// kPtyTerminal: the pty as fd:0 and the door's controlling terminal, as
// boards run doors, so that the caller's hang-up also brings SIGHUP.
enum class Wire { kPtyPath, kPtyFd0, kSocket, kPtyTerminal };
std::string WireName(Wire wire);
inline void PrintTo(Wire wire, std::ostream* os) { *os << WireName(wire); }

// The caller's end (master) is the pty's, or a socket's.
class Call : public Caller {
 public:
  Call(const Node& node, Wire wire, std::map<std::string, std::string> env = {});
  // Only the pty, for a door that the test starts in some other way.
  static constexpr struct PtyOnly {
  } kPtyOnly{};
  explicit Call(PtyOnly);
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // The door's exit status, -1 while it runs after timeoutSeconds.
  int Wait(double timeoutSeconds = 30);
  // Splash, menu, introduction, the protocol letter and B.
  bool ToTransfer(char letter);

  pid_t pid = -1;  // also the door's session

 private:
  std::unique_ptr<Door> door_;
};

struct Receiver {
  std::vector<std::string> argv;  // run in the inbox, on a socket of the tap
  // What the line does to the door's bytes on their way (a board that
  // alters them); none when empty.
  std::function<void(std::string_view, std::string&)> alter;
  // The same for the receiver's bytes on their way to the door.
  std::function<void(std::string_view, std::string&)> alterBack;
  size_t bytesPerSecond = 0;  // a slowed line; 0: as fast as it goes
  size_t stopAfter = 0;       // the receiver is killed after this many bytes (0: never)
  double timeoutSeconds = 120;
};

struct Received {
  int status = -1;   // the receiver's exit status (-1: killed or timed out)
  std::string wire;  // the door's bytes while the receiver ran, as sent
  bool lineEnded = false;
};

// Runs the receiver until it ends, relaying between it and the line fd;
// the line's bytes are also appended to seen.
Received ReceiveOn(int fd, std::string& seen, const std::string& inbox, const Receiver& receiver);
// The same on the caller's end of a call.
Received Receive(Call& call, const std::string& inbox, const Receiver& receiver);

using testing::StartProgram;
// Waits for a program StartProgram started: its exit status, or 128 + the
// signal that ended it.
int ExitStatus(pid_t pid);

// A whole call with the receiver: the form arrives byte for byte (XMODEM
// pads it with ^Z), a ZMODEM session ends with ZFIN and "OO", the success
// pause waits for the caller's Enter, the caller is upgraded and nothing
// of the call is left running. env: settings added to the door's environment.
void PlayWholeCall(const std::string& dir, Wire wire, char letter, const Receiver& receiver,
                   const std::string& form, const std::string& formName,
                   const std::map<std::string, std::string>& env = {});

// A whole call whose caller hangs up the moment the receiver has sent its
// last frame: the door ends through the carrier-lost exit with the caller
// upgraded and listed, the bulletin rebuilt, the log gone, nothing left
// running. The seconds from the hang-up to the door's end.
double PlayHangUpRightAfterTheDownload(const std::string& dir, Wire wire, char letter,
                                       const Receiver& receiver);

// Receive in a process of its own, so that the test can watch something
// else meanwhile (a test with threads must not fork).
class BackgroundReceive {
 public:
  BackgroundReceive(Call& call, const std::string& inbox, const Receiver& receiver);
  ~BackgroundReceive();
  bool Done();  // the receiver has ended
  // Waits for the end; the receiver's status, the bytes it saw go to call.seen.
  int Finish();

 private:
  Call& call_;
  pid_t pid_ = -1;
  int pipe_ = -1;
  int status_ = -1;
};

// The door in tmux with its console, the caller on a pty named by path.
struct ConsoleCall {
  // To the start of a ZMODEM send of a random form.txt of formBytes; skips
  // the test without tmux.
  void Start(size_t formBytes);
  // The percents of the progress rows the console shows now.
  std::set<int> Percents(bool& sawBar);
  testing::TempDir dir;
  std::unique_ptr<Node> node;
  Call call{Call::kPtyOnly};
  Tmux tmux;
};

// A console call on a slowed line: the progress row moves and reaches
// 100 %, and the call ends with the upgrade.
void PlayProgressCall(ConsoleCall& console, size_t formBytes, size_t bytesPerSecond);

Receiver Rz();
Receiver Rb();
Receiver Rx(const std::string& name);

// True when the ZMODEM session's last ZFIN from the sender is followed by "OO".
bool EndsWithZfinAndOO(const std::string& wire);

// A record-file line (1-based) of the node.
std::string RecordLine(const std::string& dir, int n);

// count random bytes with every value, 0xFF runs and CR LF pairs among them.
std::string BinaryForm(size_t count, unsigned seed);

// Waits until no live process of the session is left, at most
// timeoutSeconds; those left.
std::vector<pid_t> WaitSessionEmpty(pid_t sid, double timeoutSeconds);

}  // namespace hatchwork::e2e
