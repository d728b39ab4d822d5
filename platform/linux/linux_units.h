// The pieces of the Linux platform, one unit each. InstallLinuxPlatform
// wires them together; tests build them one by one on ptys and sockets.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace hatchwork::platform::lnx {

// ---------------------------------------------------------------- signals
// SIGHUP, SIGTERM and SIGINT become a termination request written to a
// self-pipe, so that a poll() wakes for them; SIGPIPE and SIGXFSZ are
// ignored so that writes fail with an error instead of killing the door.
void InstallSignalHandlers();
int SignalWakeFd();             // read end of the self-pipe (-1 before install)
bool TerminationPending();      // a request not yet taken
bool TakeTermination();         // true once per request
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

 private:
  std::string tail_;
};

// ------------------------------------------------------------------- line
// Where port n leads: HATCHWORK_COMn ("fd:N" or a device path), else
// /dev/ttyS(n-1). The PC base addresses 3F8h, 2F8h, 3E8h, 2E8h stand for
// ports 1 to 4.
struct PortTarget {
  bool inherited = false;  // "fd:N"
  int fd = -1;             // for inherited
  std::string path;        // for a device
};
std::optional<PortTarget> ResolvePort(int port, const std::function<std::string(const std::string&)>& env);

// The device number of the terminal on fd; /dev/tty gives the controlling
// terminal's own. False when fd is no terminal (or there is none behind it).
bool TerminalDevice(int fd, dev_t& device);

class LinuxLine : public Line {
 public:
  using EnvLookup = std::function<std::string(const std::string&)>;
  explicit LinuxLine(EnvLookup env);
  ~LinuxLine() override;

  void Open(const LineSettings& settings) override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  void Flush() override;
  bool ByteWaiting() override;
  uint8_t ReadByte() override;
  bool CarrierLost() override;
  void Send(std::string_view bytes) override;
  bool TakeCarrierEvent() override;

  // ---- for the waiter, the commands and the console
  int InputFd() const { return open_ ? inFd_ : -1; }
  int OutputFd() const { return open_ ? outFd_ : -1; }
  bool HungUp() const { return hungUp_; }
  bool QueueFull() const { return queue_.size() >= kQueueSize; }
  bool Queued() const { return !queue_.empty(); }
  bool WantsToWrite() const { return !out_.empty() && !paused_ && !hungUp_; }
  // Reads what the descriptor holds into the queue (XON/XOFF acted on),
  // noticing a hang-up. Never blocks.
  void Service();
  // Writes what goes without blocking.
  void FlushOutput();
  // Writes everything, waiting for the caller at most stallSeconds without
  // progress; the rest is dropped. False when it had to give up.
  bool DrainOutput(double stallSeconds);
  // Poll results for the line's descriptors (from the waiter).
  void Polled(short inEvents, short outEvents);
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
  // How long Send waits for a caller who stopped reading, once 64 KiB are
  // waiting, before counting the caller as gone.
  double stallSeconds = 30.0;

  static constexpr size_t kQueueSize = 2048;
  static constexpr size_t kXoffAbove = 1536;
  static constexpr size_t kXonBelow = 512;
  static constexpr size_t kOutputLimit = 64 * 1024;

 private:
  void MarkHungUp();
  void SendControl(char c);
  void Setup();
  void Restore();
  bool CheckHangUpNow();

  EnvLookup env_;
  bool open_ = false;
  bool owned_ = false;      // a device we opened (closed at Close)
  bool isTty_ = false;
  bool modemLines_ = false;  // TIOCMGET works: carrier from DCD
  bool xonXoff_ = false;
  bool rtsCts_ = false;
  int inFd_ = -1, outFd_ = -1;
  int savedInFlags_ = -1, savedOutFlags_ = -1;
  bool savedTermiosValid_ = false;
  std::vector<unsigned char> savedTermios_;  // struct termios, opaque here
  bool hungUp_ = false;
  bool carrierEvent_ = false;
  bool paused_ = false;     // caller sent XOFF
  bool sentXoff_ = false;   // we asked the caller to stop
  std::deque<uint8_t> queue_;
  std::string out_;
};

// ---------------------------------------------------------------- console
// The sysop's terminal: paints the screen model with ncursesw and decodes
// keys into PC codes. Inactive (headless) when there is no such terminal.
class LinuxConsole : public Keyboard {
 public:
  explicit LinuxConsole(ScreenModel* screen);
  ~LinuxConsole() override;

  // Takes the terminal on fd (kept open by the console). False: headless.
  bool Start(int fd);
  void Stop();  // restores the terminal; safe to call twice
  bool Active() const { return active_; }
  int Fd() const { return active_ ? fd_ : -1; }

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

  ScreenModel* screen_;
  bool active_ = false;
  bool suspended_ = false;
  int fd_ = -1;
  void* term_ = nullptr;   // SCREEN*
  void* inFile_ = nullptr; // FILE*
  void* outFile_ = nullptr;
  uint64_t paintedVersion_ = ~0ull;
  int paintedBeeps_ = 0;
  std::deque<KeyPress> keys_;
};

// CP437 and Unicode.
std::string Cp437ToUtf8(uint8_t ch);
char32_t Cp437ToUnicode(uint8_t ch);
uint8_t UnicodeToCp437(char32_t u);  // 0 when CP437 has no such character
// The PC scan code of Alt with a letter (0 for other characters).
uint8_t AltScanCode(char letter);

// --------------------------------------------------------------- commands
class LinuxCommands : public Commands {
 public:
  LinuxCommands(LinuxLine* line, LinuxConsole* console, ScreenModel* screen,
                LinuxLine::EnvLookup env);
  void Run(const std::string& commandLine) override;
  void RunInteractiveShell() override;
  ProgramResult RunProgram(const std::vector<std::string>& argv, const Environment& environment,
                           double timeoutSeconds) override;
  // How long a program has after SIGTERM before SIGKILL.
  double killGraceSeconds = 2.0;

 private:
  // Runs argv with the given stdin/stdout/stderr and waits for it.
  void Spawn(const std::vector<std::string>& argv, int in, int out, int err, bool forwardTermination);

  LinuxLine* line_;
  LinuxConsole* console_;
  ScreenModel* screen_;
  LinuxLine::EnvLookup env_;
};

// Looks a program up the way a shell would: a name with "/" as it is,
// otherwise each directory of PATH. Empty when not found.
std::string FindProgram(const std::string& name, const std::string& path);

// ----------------------------------------------------------------- waiter
class LinuxWaiter : public Waiter {
 public:
  LinuxWaiter(LinuxLine* line, LinuxConsole* console);
  void WaitUntil(double monotonicDeadline, unsigned what) override;

 private:
  LinuxLine* line_;
  LinuxConsole* console_;
  // A hang-up wakes one wait, not every wait after it (the door may wait
  // on with the carrier event off, and must not spin then).
  bool hangUpReported_ = false;
};

}  // namespace hatchwork::platform::lnx
