// What the PC and DOS gave the door, as small interfaces. Each has a Linux
// implementation (platform/linux) and an in-memory one that tests drive
// (platform/memory). Nothing outside platform/ talks to the operating system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/charset.h"

namespace hatchwork::platform {

class ScreenModel;

// ---------------------------------------------------------------- clock
struct LocalTime {
  int year = 1980, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  double secondsSinceMidnight = 0;  // with fractions, like TIMER
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime Now() = 0;
  // Monotonic seconds for deadlines; never jumps, unrelated to the date.
  virtual double Monotonic() = 0;
};

// "HH:MM:SS" and "MM-DD-YYYY", as the door prints and logs them.
std::string TimeText(const LocalTime& t);
std::string DateText(const LocalTime& t);

// ------------------------------------------------------------- keyboard
// A key as the PC keyboard reports it: one character, or character 0
// followed by the scan code for cursor and function keys.
struct KeyPress {
  std::string code;
  uint8_t shift = 0;  // shift-state byte: 8 = Alt, +32 Num Lock, +64 Caps Lock
};

namespace scan {
inline constexpr uint8_t kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63, kF6 = 64;
inline constexpr uint8_t kF7 = 65, kF8 = 66, kF9 = 67, kF10 = 68;
inline constexpr uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77;
inline constexpr uint8_t kEnd = 79, kDown = 80, kPgDn = 81, kIns = 82, kDel = 83;
inline constexpr uint8_t kAltX = 45, kAltN = 49;
}  // namespace scan

// Bits of the shift-state byte.
namespace shift {
inline constexpr uint8_t kAlt = 8, kNumLock = 32, kCapsLock = 64;
}  // namespace shift

inline KeyPress ExtendedKey(uint8_t scanCode, uint8_t shift = 0) {
  return KeyPress{std::string(1, '\0') + static_cast<char>(scanCode), shift};
}

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Non-waiting: the next key press, if any.
  virtual std::optional<KeyPress> ReadKey() = 0;
  // Whether a sysop's console shows the local screen, or will at the
  // door's first wait; false when the door runs headless.
  virtual bool ConsoleShown() const { return true; }
};

// ----------------------------------------------------------------- line
struct LineSettings {
  int port = 0;  // 1..4, or a base address
  int irq = 0;   // 0 = the port's standard line
  int dataBits = 8;
  int parity = 0;
  long speed = 0;       // 0 = keep what the board set
  int flowControl = 3;  // 3 = XON/XOFF and RTS/CTS
  // The drop file names the line itself (DOOR32.SYS): a handle that is an
  // open descriptor is the line, otherwise the board put the caller on stdio.
  bool lineFromDropFile = false;
  int handle = -1;
  bool telnet = false;  // the drop file says raw telnet (comm type 2)
  // The line the sysop named (HATCHWORK_LINE, the syntax of HATCHWORK_COMn);
  // when set it wins over the port, the environment's port mapping and the
  // drop file's handle.
  std::string namedLine;
};

// The serial kit as the framework sees it. No operation reports an error;
// a lost caller shows only through HungUp. Nothing here waits: the caller's
// bytes and a hang-up come in with the waiter's wait (Waiter::WaitUntil),
// and the questions below are answered from what it found.
class Line {
 public:
  virtual ~Line() = default;
  virtual void Open(const LineSettings& settings) = 0;
  virtual void Close() = 0;
  // Closes for a re-initialisation that opens the line again: the line
  // stays as the door set it in between (raw, not the board's modes).
  virtual void CloseToReopen() { Close(); }
  virtual bool IsOpen() const = 0;
  // Why the line that Open chose cannot be used ("" when it can): one line
  // naming the setting and the reason.
  virtual std::string Problem() const { return {}; }
  virtual void Flush() = 0;  // drop every byte not yet read
  // The next byte the caller sent, if one has come. Asking with none
  // queued sends what was gathered.
  virtual std::optional<uint8_t> TakeByte() = 0;
  // The caller is gone: a hang-up, the carrier dropped, or a line that
  // cannot carry a call.
  virtual bool HungUp() const = 0;
  virtual void Send(std::string_view bytes) = 0;
  // The caller's character set from now on, kept over a reopening: with
  // UTF-8 the door's text is encoded on the way out and the caller's
  // decoded on the way in; a child program that takes the line gets its
  // bytes as they are. CP437 (the start) leaves every byte alone.
  virtual void SetCharset(Charset charset) { (void)charset; }
  virtual Charset CallerCharset() const { return Charset::kCp437; }
};

// ------------------------------------------------------------- commands
// What the door hears while a watched child program runs.
class ChildWatch {
 public:
  virtual ~ChildWatch() = default;
  // One line the child wrote to its progress descriptor (DSZPROGRESS);
  // only offered while somebody is at the console.
  virtual void Progress(std::string_view line) = 0;
  // After keys came from the console; false: stop the child.
  virtual bool KeepRunning() = 0;
  // When the child is stopped at the latest (Clock::Monotonic; 0: never).
  virtual double StopAt() { return 0; }
};

struct EnvironmentSetting {
  std::string name, value;
};

// What became of a program run by Commands::RunProgram.
struct ProgramResult {
  bool started = false;                // false: not found, or it could not be run
  bool timedOut = false;               // stopped: at the time limit, or for the door's own end
  bool stoppedForTermination = false;  // that stop came from the door's termination request
  int exitStatus = -1;                 // its exit code, or 128 + the signal that ended it
  std::string output;                  // standard output and error together, the first kOutputKept bytes
  static constexpr size_t kOutputKept = 4096;
  bool Succeeded() const { return started && !timedOut && exitStatus == 0; }
};

class Commands {
 public:
  virtual ~Commands() = default;
  // Runs a DOS command line ("if exist F CMD", "del F", "copy A B", or a
  // program with arguments) and waits for it; its status is not reported.
  virtual void Run(const std::string& commandLine) = 0;
  // The same for a program that takes over the caller's line (the transfer
  // driver), with settings added to its environment. The console stays the
  // door's: its keys and the child's progress go to watch. The child learns
  // of a raw telnet line from DSZTELNET=1. The wait ends only with the
  // child, which is stopped (SIGTERM, SIGKILL 5 s later) when watch asks
  // or at its StopAt, and on a termination request (SIGKILL 0.5 s later),
  // and dies with the door. A SIGHUP that comes with the caller's hang-up
  // is left to the child, which sees the hang-up itself.
  virtual void RunWatched(const std::string& commandLine, const std::vector<EnvironmentSetting>& environment,
                          ChildWatch& watch) = 0;
  // The sysop's interactive command interpreter on the console.
  virtual void RunInteractiveShell() = 0;
  // Runs a program (argv[0] looked up on PATH) directly, with no shell: the
  // arguments reach it as they are. Its environment is the door's with
  // the given variables added; it gets no input and its output is kept.
  // It is gone, with what it started, after timeoutSeconds: SIGTERM a
  // little before, SIGKILL at the limit. The door's termination request
  // stops it at once (SIGKILL 0.5 s later); the caller's hang-up does not.
  virtual ProgramResult RunProgram(const std::vector<std::string>& argv,
                                   const std::vector<EnvironmentSetting>& environment,
                                   double timeoutSeconds) = 0;
};

// --------------------------------------------------------------- system
class System {
 public:
  virtual ~System() = default;
  virtual int DosMajorVersion() = 0;
  virtual int DosMinorVersion() = 0;
  virtual std::string CommandTail() = 0;                    // the command line after the program name
  virtual std::string GetEnv(const std::string& name) = 0;  // "" when unset
  // True once after SIGHUP or SIGTERM (or their simulation).
  virtual bool TakeTerminationRequest() = 0;
  // One line on standard error, for whoever started the program: a
  // setting that cannot work is said there, since nobody may watch the
  // console. The real platform holds it until it shuts down, after the
  // console is gone.
  virtual void StandardErrorLine(std::string_view text) = 0;
};

// --------------------------------------------------------------- waiting
enum WaitFor : unsigned {
  kWaitNothing = 0,
  kWaitKeyboard = 1,
  kWaitLine = 2,
};

// The one blocking primitive: returns when input of the kinds asked for is
// ready, when a termination request or a hang-up comes, or at the deadline
// (Clock::Monotonic seconds), whichever is first. Never spins.
class Waiter {
 public:
  virtual ~Waiter() = default;
  virtual void WaitUntil(double monotonicDeadline, unsigned what) = 0;
};

// ---------------------------------------------------------------- files
// What another program may do to the door's files at the moments where it
// matters to the door; the simulated platform plays it, the real one has
// none (the other programs are real).
class FileEvents {
 public:
  virtual ~FileEvents() = default;
  // A replacement is complete and about to be renamed over realPath.
  virtual void BeforeReplace(const std::string& realPath) = 0;
};

// ------------------------------------------------------------ aggregate
struct Platform {
  Clock* clock = nullptr;
  Keyboard* keyboard = nullptr;
  Line* line = nullptr;
  Commands* commands = nullptr;
  System* system = nullptr;
  Waiter* waiter = nullptr;
  ScreenModel* screen = nullptr;
  FileEvents* files = nullptr;
};

// The installed platform; the program installs the Linux one, tests the
// in-memory one.
Platform& Current();
void Install(const Platform& platform);

}  // namespace hatchwork::platform
