// The pieces of the Linux platform, one unit each. LinuxPlatform wires
// them together; tests build them one by one on ptys and sockets.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/byte_filter.h"
#include "platform/line_core.h"
#include "platform/platform.h"
#include "platform/posix/fd.h"
#include "platform/receive_queue.h"

namespace hatchwork::platform::lnx {

// ---------------------------------------------------------------- signals
// SIGHUP, SIGTERM, SIGQUIT and SIGINT become a termination request written
// to a self-pipe, so that a poll() wakes for them; SIGPIPE and SIGXFSZ are
// ignored so that writes fail with an error instead of killing the door.
void InstallSignalHandlers();
int SignalWakeFd();               // read end of the self-pipe (-1 before install)
bool TerminationPending();        // a request not yet taken
bool TakeTermination();           // true once per request
bool TerminationEverRequested();  // a request came at some time (taken or not)
// Every request not yet taken was a SIGHUP (true when none is pending).
bool OnlyHangUpSignalsPending();
void DrainSignalPipe();
// Restores the default dispositions in a child before exec.
void ResetSignalsForChild();

// ------------------------------------------------------------------ clock
class LinuxClock : public Clock {
 public:
  LocalTime Now() override;
  double Monotonic() override;
};
double MonotonicNow();

// ----------------------------------------------------------------- system
class LinuxSystem : public System {
 public:
  LinuxSystem(int argc, char** argv);
  int DosMajorVersion() override { return 6; }
  int DosMinorVersion() override { return 22; }
  std::string CommandTail() override { return tail_; }
  std::string GetEnv(const std::string& name) override;
  bool TakeTerminationRequest() override { return TakeTermination(); }
  // Held: the sysop's console may have the terminal that standard error
  // goes to, and its screen is given back only at the platform's shutdown,
  // which writes them.
  void StandardErrorLine(std::string_view text) override;
  void WriteHeldLines();

 private:
  std::string tail_;
  std::vector<std::string> held_;
};

// ----------------------------------------------------------------- waiting
// What the waiter waits on. A source lists its descriptors before the one
// poll() and hears their results after it; the waiter knows nothing else
// about it.
class WaitSource {
 public:
  virtual ~WaitSource() = default;
  // Work before blocking (writing gathered output, painting the screen).
  virtual void BeforeWait() {}
  // Something to report to a wait for these kinds now, without blocking.
  virtual bool Ready(unsigned what) = 0;
  // Fills at most kMaxDescriptors entries; returns how many.
  static constexpr int kMaxDescriptors = 2;
  virtual int Descriptors(struct pollfd* out) = 0;
  // The poll's results for those entries (all revents 0 after a timeout).
  virtual void Polled(const struct pollfd* results, int count) = 0;
};

// ------------------------------------------------------------------- line
using EnvLookup = std::function<std::string(const std::string&)>;

// Where port n leads: HATCHWORK_COMn ("fd:N" or a device path, either one
// after "telnet:" for a raw telnet connection), else /dev/ttyS(n-1). The PC
// base addresses 3F8h, 2F8h, 3E8h, 2E8h stand for ports 1 to 4.
struct PortTarget {
  bool inherited = false;  // "fd:N"
  int fd = -1;             // for inherited
  std::string path;        // for a device
  bool telnet = false;     // "telnet:" before it
};
std::optional<PortTarget> ResolvePort(int port, const EnvLookup& env);

// The device number of the terminal on fd; /dev/tty gives the controlling
// terminal's own. False when fd is no terminal (or there is none behind it).
bool TerminalDevice(int fd, dev_t& device);

// What a line's descriptor or device is, as far as the line cares.
enum class LineKind { kUnusable, kDevice, kTerminal, kPty, kTcpSocket, kSocket, kPipe };
const char* LineKindName(LineKind kind);
// How a line uses a descriptor: the caller's bytes are read from it, the
// door's are written to it, or both.
inline constexpr unsigned kLineRead = 1, kLineWrite = 2, kLineBothWays = 3;
// Looks at an open descriptor. kUnusable (with the reason) for anything
// that cannot carry a call: a descriptor that is not open, a directory, a
// regular file, a memory device (/dev/null, /dev/zero), a listening or
// datagram socket, or one not open for the reading or writing use needs.
LineKind InspectDescriptor(int fd, std::string* problem, unsigned use = kLineBothWays);

// The line chosen for a call and where the choice came from. The line the
// sysop named (LineSettings::namedLine) decides first, then HATCHWORK_COMn;
// otherwise a drop file that names the line (DOOR32.SYS) does: an open
// handle is the line, anything else means the board put the caller on
// standard input and output (read from 0, written to 1). A line must be
// read and written and carry a byte stream, or the choice has a problem. The telnet filter is
// on for "telnet:", or when the drop file says telnet and the line is a TCP
// socket (a pty, pipe or Unix socket means the board speaks telnet itself).
struct LineChoice {
  std::string setting;  // e.g. "HATCHWORK_COM1=fd:5", "DOOR32.SYS handle 7"
  PortTarget target;
  LineKind kind = LineKind::kUnusable;
  bool telnet = false;
  std::string problem;  // empty when the line can be used
  bool Usable() const { return problem.empty(); }
  // One line: "HATCHWORK_COM1=fd:5: TCP socket, telnet" or
  // "HATCHWORK_COM1=fd:999: descriptor 999 is not open".
  std::string Describe() const;
};
LineChoice ChooseLine(const LineSettings& settings, const EnvLookup& env);

// The descriptor stage: a device the line opens, or descriptors the board
// left open. It sets a terminal raw and gives the board's modes back, and
// reads and writes without blocking without ever leaving O_NONBLOCK on an
// open file description it shares with the board: a socket is used with
// MSG_DONTWAIT; a terminal or pipe is opened anew through /proc/self/fd
// (a description of our own, the same device); only when that fails is the
// shared description switched, and then given back on every way out.
class LineDescriptor {
 public:
  LineDescriptor() = default;
  LineDescriptor(const LineDescriptor&) = delete;
  LineDescriptor& operator=(const LineDescriptor&) = delete;
  ~LineDescriptor() { Close(true); }

  // Empty on success, else the reason. A held line (Close(false)) for the
  // same target is taken up again as it was.
  std::string Open(const PortTarget& target, bool rtsCts);
  // giveBack: the board's modes and flags back, our descriptors closed.
  // Otherwise the line stays raw and held for the next Open.
  void Close(bool giveBack);
  bool IsOpen() const { return in_ >= 0 && !held_; }

  int In() const { return IsOpen() ? in_ : -1; }
  int Out() const { return IsOpen() ? out_ : -1; }
  bool IsTerminal() const { return tty_; }
  bool ModemLines() const { return modemLines_; }

  // > 0 bytes read, 0 nothing there now, -1 the line is gone.
  long Read(unsigned char* buf, size_t size);
  // >= 0 bytes written (0: no room now), -1 the line is gone.
  long Write(const char* data, size_t size);
  // DCD dropped (only with modem lines).
  bool CarrierDown() const;
  // RTS/CTS: hold the caller (RTS low) or let go (RTS high).
  void HoldCaller(bool hold) const;
  void SetSpeed(long bps) const;
  // Raw 8-bit; XON/XOFF are handled by the line, not by the driver.
  void MakeRaw() const;
  // Around a child program that takes the descriptors as its own: blocking
  // for the child, raw and non-blocking again after, what the child's peer
  // sent until then dropped.
  void BeforeChild() const;
  void AfterChild() const;

 private:
  struct End {
    int fd = -1;          // what we read or write
    int boardFd = -1;     // the board's descriptor it stands for
    bool ours = false;    // a description of our own (closed at Close)
    int savedFlags = -1;  // the shared description's flags, to give back
  };
  bool Take(int boardFd, End& end);
  void SetNonBlocking(bool on) const;

  PortTarget target_;
  End inEnd_, outEnd_;
  int in_ = -1, out_ = -1;
  bool socket_ = false;
  bool tty_ = false;
  bool modemLines_ = false;
  bool rtsCts_ = false;
  bool held_ = false;
  bool savedTermiosValid_ = false;
  std::vector<unsigned char> savedTermios_;  // struct termios, opaque here
};

class LinuxLine : public Line, public WaitSource {
 public:
  using EnvLookup = lnx::EnvLookup;
  explicit LinuxLine(EnvLookup env);
  ~LinuxLine() override;

  void Open(const LineSettings& settings) override;
  void Close() override;
  void CloseToReopen() override;
  bool IsOpen() const override { return open_; }
  std::string Problem() const override { return open_ ? problem_ : std::string(); }
  void Flush() override;
  std::optional<uint8_t> TakeByte() override;
  bool HungUp() const override { return open_ && core_.HungUp(); }
  void Send(std::string_view bytes) override;
  void SetCharset(Charset charset) override { core_.SetCharset(charset); }
  Charset CallerCharset() const override { return core_.CallerCharset(); }

  // ---- for the waiter
  void BeforeWait() override;
  bool Ready(unsigned what) override;
  int Descriptors(struct pollfd* out) override;
  void Polled(const struct pollfd* results, int count) override;

  // ---- for the commands, the console and tests
  const LineChoice& Choice() const { return choice_; }
  bool Telnet() const { return core_.Telnet(); }  // a telnet filter sits in the slot
  int InputFd() const { return open_ ? fd_.In() : -1; }
  int OutputFd() const { return open_ ? fd_.Out() : -1; }
  bool QueueFull() const { return core_.QueueFull(); }
  bool Queued() const { return core_.Queued(); }
  bool WantsToWrite() const { return core_.WantsToWrite(); }
  // One look without waiting, outside the door's waits: what the
  // descriptor holds goes into the queue, a hang-up is noticed, what can
  // go is written. True when a byte is queued.
  bool Look();
  // Reads what the descriptor holds into the queue (through the filters),
  // noticing a hang-up; writes nothing. One poll, and a read only when
  // there is something.
  void Service();
  // Writes what goes without blocking.
  void FlushOutput();
  // Writes everything, waiting for the caller at most stallSeconds without
  // progress; the rest is dropped. False when it had to give up, or
  // stopped for a termination request.
  bool DrainOutput(double stallSeconds);
  // Around a child program that takes the line as its stdin/stdout.
  void BeforeChild();
  void AfterChild();
  // True when otherFd is a terminal behind the line's descriptors (with
  // /dev/tty taken as the controlling terminal it stands for), to tell the
  // caller's line from the sysop's terminal.
  bool SameTerminal(int otherFd) const;

  // Run after every Open (the platform hands the sysop's terminal over to
  // headless when it turns out to be the caller's line).
  std::function<void()> onOpened;
  // Makes the telnet stage for a line chosen as telnet; null or returning
  // null: the line stays raw. By default the real codec.
  std::function<std::unique_ptr<ByteFilter>()> telnetFilter;
  // How long Send waits for a caller who stopped reading, once 64 KiB are
  // waiting, before counting the caller as gone.
  double stallSeconds = 30.0;

  static constexpr size_t kQueueSize = ReceiveQueue::kSize;
  static constexpr size_t kXoffAbove = ReceiveQueue::kPauseAbove;
  static constexpr size_t kXonBelow = ReceiveQueue::kResumeBelow;
  static constexpr size_t kOutputLimit = 64 * 1024;

 private:
  void OpenLine(const LineSettings& settings);
  void Shut(bool giveBack);
  void Refuse(const std::string& why);
  void ReadOnce();
  // The queue's flow requests: RTS, and a control byte written at once.
  void ApplyFlow();
  void WriteControl();
  // Poll results for the line's descriptors.
  void Polled(short inEvents, short outEvents);
  // The line's one poll outside the door's waits (a look, the drain of the
  // last screen, the quiet after a child): at most seconds, on the line's
  // descriptors (for room to write only when writeToo) and the signal
  // pipe when asked. poll()'s result, 0 for EINTR.
  int Poll(double seconds, bool writeToo, bool wakeForSignals);

  EnvLookup env_;
  LineChoice choice_;
  std::string problem_;
  LineDescriptor fd_;
  LineCore core_;
  bool open_ = false;
  bool rtsCts_ = false;
  bool hangUpReported_ = false;
};

// ---------------------------------------------------------------- console
// The sysop's terminal: paints the screen model with ncursesw and decodes
// keys into PC codes. Inactive (headless) when there is no such terminal.
// ncursesw is opened by the first Start, so a headless door never loads it.
struct CursesLibrary;
class LinuxConsole : public Keyboard {
 public:
  // cursesLibrary: the shared object to open (null: the one built against).
  explicit LinuxConsole(ScreenModel* screen, const char* cursesLibrary = nullptr);
  ~LinuxConsole() override;

  // Takes the terminal on fd (kept open by the console). False: headless;
  // when the library cannot be loaded the terminal is told so.
  bool Start(int fd);
  void Stop();  // restores the terminal; safe to call twice
  bool Active() const { return active_; }
  int Fd() const { return active_ ? fd_ : -1; }
  // A terminal held back until the line is known (it may be the caller's);
  // a call with no line takes it.
  bool pendingTerminal = false;
  bool ConsoleShown() const override { return active_ || pendingTerminal; }

  // Brings the terminal up to date with the model (cheap when unchanged).
  void Paint();
  std::optional<KeyPress> ReadKey() override;
  // Keys decoded but not read yet.
  bool KeyQueued() const { return !keys_.empty(); }
  // Reads the terminal's pending input into the key queue; notices a
  // terminal that went away (the console then turns headless).
  void Service();

  // Around child programs: the terminal back in the mode the sysop had.
  void Suspend();
  void Resume();

 private:
  void Decode(int status, unsigned wideKey);
  void Release();  // frees the curses screen and the terminal's streams

  ScreenModel* screen_;
  const char* libraryName_;
  std::shared_ptr<const CursesLibrary> curses_;  // kept from the first Start on
  bool active_ = false;
  bool suspended_ = false;
  int fd_ = -1;
  void* term_ = nullptr;    // SCREEN*
  void* inFile_ = nullptr;  // FILE*
  void* outFile_ = nullptr;
  uint64_t paintedVersion_ = ~0ull;
  int paintedBeeps_ = 0;
  bool colors_ = false;  // the terminal's, found by Start
  bool sixteenColors_ = false;
  std::deque<KeyPress> keys_;
};

// The PC scan code of Alt with a letter (0 for other characters).
uint8_t AltScanCode(char letter);

// --------------------------------------------------------------- commands
struct ChildSpec;  // platform/linux/child.h
struct ChildWaitHooks;

class LinuxCommands : public Commands {
 public:
  LinuxCommands(LinuxLine* line, LinuxConsole* console, ScreenModel* screen, EnvLookup env);
  void Run(const std::string& commandLine) override;
  void RunWatched(const std::string& commandLine, const std::vector<EnvironmentSetting>& environment,
                  ChildWatch& watch) override;
  void RunInteractiveShell() override;
  ProgramResult RunProgram(const std::vector<std::string>& argv,
                           const std::vector<EnvironmentSetting>& environment,
                           double timeoutSeconds) override;

 private:
  // A built-in runs here (false); otherwise argv with its program's path.
  bool Prepare(const std::string& commandLine, std::vector<std::string>& argv);
  void BadCommand();
  // The caller has hung up: asked of the line's descriptor without reading
  // from it, so that a child that has the line loses none of its bytes.
  bool LineGone() const;
  // Starts the child and waits for it, the line and console set up around it.
  // childOnly: a descriptor for the child alone, closed here once it runs.
  void Spawn(const ChildSpec& spec, ChildWaitHooks& hooks, bool suspendConsole,
             posix::UniqueFd childOnly = posix::UniqueFd());

  LinuxLine* line_;
  LinuxConsole* console_;
  ScreenModel* screen_;
  EnvLookup env_;
};

// Looks a program up the way a shell would: a name with "/" as it is,
// otherwise each directory of PATH. Empty when not found.
std::string FindProgram(const std::string& name, const std::string& path);

// ----------------------------------------------------------------- waiter
class LinuxWaiter : public Waiter {
 public:
  explicit LinuxWaiter(std::vector<WaitSource*> sources);
  LinuxWaiter(LinuxLine* line, LinuxConsole* console);
  ~LinuxWaiter() override;
  void WaitUntil(double monotonicDeadline, unsigned what) override;

 private:
  std::vector<WaitSource*> sources_;
  std::unique_ptr<WaitSource> console_;  // the console seen as a source
};

}  // namespace hatchwork::platform::lnx
