// The in-memory platform that tests drive. Time is simulated: a test
// scripts what happens when, and the one blocking primitive (WaitUntil)
// advances the clock to the earlier of the next scripted event and the
// deadline, so nothing ever sleeps.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/line_core.h"
#include "platform/memory/terminal_model.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/telnet.h"

namespace hatchwork::platform {

// Thrown when the door would wait for ever with nothing scripted: a hang
// in a real call.
struct SimulationStalled : std::runtime_error {
  SimulationStalled() : std::runtime_error("wait without deadline and nothing scripted") {}
};

class SimPlatform : public Clock,
                    public Keyboard,
                    public Line,
                    public Commands,
                    public System,
                    public Waiter,
                    public FileEvents {
 public:
  SimPlatform();
  ~SimPlatform() override;
  // Makes this the current platform.
  void Install();
  // Its parts, for a call run on it.
  Platform Parts() { return Platform{this, this, this, this, this, this, &screen, this}; }

  // ---- scripting (t in simulated seconds from the start)
  void SetStartTime(const LocalTime& start);  // date and time of day at t = 0
  void KeyAt(double t, const KeyPress& key);
  void KeysAt(double t, const std::string& text);  // one key per byte
  void LineBytesAt(double t, const std::string& bytes);
  void CarrierDropAt(double t);
  void TerminationAt(double t);
  // The clock of the day jumps by seconds at t (NTP, summer time); the
  // monotonic clock goes on unmoved.
  void WallClockStepAt(double t, double seconds);
  void Advance(double seconds) { now_ += seconds; }
  double Elapsed() const { return now_; }

  // ---- observation and settings
  std::string sent;                // every byte sent to the caller
  std::vector<std::string> sends;  // the same, one entry per Send
  // What went out on the wire, as the line's stages made it (telnet's
  // form, the line's own XON/XOFF) and when the caller let it go.
  std::string wire;
  // The caller's terminal, when it answers position requests: it sees
  // the wire and its reports arrive terminalReplySeconds later.
  std::optional<TerminalModel> terminal;
  double terminalReplySeconds = 0.05;
  // The line is a raw telnet connection: the door's line decodes and
  // answers telnet (set before the call opens the line).
  bool telnetLine = false;
  std::vector<LineSettings> opens;  // every Open
  int closes = 0, flushes = 0;
  long byteReads = 0;  // every byte taken, to see that a flood is read no further than it should be
  // Run just before a file replacement is renamed into place (another
  // node's append, say), with the real path of the file replaced.
  std::function<void(const std::string&)> beforeReplace;
  std::vector<std::string> commandLines;  // every Commands::Run
  int shells = 0;
  // Run for every command line that is not a built-in (the transfer
  // driver, say); the built-ins act on the real files.
  std::function<void(const std::string&)> onExternalCommand;
  std::function<void()> onShell;
  // RunWatched: the same, with the watch to play progress and keys on
  // (onExternalCommand when unset), and the environment it was given.
  std::function<void(const std::string&, ChildWatch&)> onWatchedCommand;
  std::vector<EnvironmentSetting> watchedEnvironment;
  // Every RunProgram; onProgram answers it (without one: not found).
  struct ProgramCall {
    std::vector<std::string> argv;
    std::vector<EnvironmentSetting> environment;
    double timeoutSeconds = 0;
  };
  std::vector<ProgramCall> programs;
  std::function<ProgramResult(const ProgramCall&)> onProgram;
  int dosMajor = 6, dosMinor = 22;
  std::string commandTail;
  std::map<std::string, std::string> environment;
  ScreenModel screen;
  bool carrierAtStart = true;

  // ---- Clock
  LocalTime Now() override;
  double Monotonic() override { return now_; }
  // ---- Keyboard
  std::optional<KeyPress> ReadKey() override;
  bool ConsoleShown() const override { return consoleShown; }
  bool consoleShown = true;  // false: headless
  // ---- Line
  void Open(const LineSettings& settings) override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  void Flush() override;
  std::optional<uint8_t> TakeByte() override;
  bool HungUp() const override;
  void Send(std::string_view bytes) override;
  void SetCharset(Charset charset) override { core_.SetCharset(charset); }
  Charset CallerCharset() const override { return core_.CallerCharset(); }
  // ---- Commands
  void Run(const std::string& commandLine) override;
  void RunWatched(const std::string& commandLine, const std::vector<EnvironmentSetting>& env,
                  ChildWatch& watch) override;
  void RunInteractiveShell() override;
  ProgramResult RunProgram(const std::vector<std::string>& argv,
                           const std::vector<EnvironmentSetting>& environment,
                           double timeoutSeconds) override;
  // ---- System
  int DosMajorVersion() override { return dosMajor; }
  int DosMinorVersion() override { return dosMinor; }
  std::string CommandTail() override { return commandTail; }
  std::string GetEnv(const std::string& name) override;
  bool TakeTerminationRequest() override;
  void StandardErrorLine(std::string_view text) override { standardError.emplace_back(text); }
  std::vector<std::string> standardError;  // every line for standard error
  // ---- Waiter
  void WaitUntil(double monotonicDeadline, unsigned what) override;
  int waits = 0;
  // ---- FileEvents
  void BeforeReplace(const std::string& realPath) override {
    if (beforeReplace) beforeReplace(realPath);
  }

 private:
  struct Timed {
    double t;
    KeyPress key;
    std::string bytes;
  };
  bool CarrierGone() const { return !carrierAtStart || now_ >= carrierDrop_; }
  double NextEventAfterNow(unsigned what) const;
  bool LineByteDue() const { return bytePos_ < bytes_.size() && bytes_[bytePos_].t <= now_; }
  // The caller's side of the line up to now: its bytes due, a hang-up.
  void Feed();
  // Puts on the wire what the line lets go.
  void WriteOut();

  double now_ = 0;
  LocalTime start_{1992, 12, 21, 10, 0, 0, 36000};
  std::vector<Timed> keys_;   // kept in time order
  std::vector<Timed> bytes_;  // one byte each, in time order
  size_t keyPos_ = 0, bytePos_ = 0;
  std::vector<std::pair<double, double>> wallSteps_;  // (t, seconds)
  double carrierDrop_ = 1e300;
  double termination_ = 1e300;
  bool terminationTaken_ = false;
  bool hangUpReported_ = false;
  bool open_ = false;
  LineCore core_;
  // One codec for the call: a line opened again keeps what was negotiated.
  std::shared_ptr<TelnetCodec> codec_ = std::make_shared<TelnetCodec>();
};

}  // namespace hatchwork::platform
