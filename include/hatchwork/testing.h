// Whole-call tests of a door without a modem (link Hatchwork::testing).
// A call is scripted, then run to its end on the simulated platform:
// simulated time (nothing sleeps), the caller's bytes and the sysop's keys
// at given moments, the local 80x25 screen as a model, and the door's files
// in a scratch directory that is the current directory while the call lives.
//
//   hatchwork::testing::SimulatedCall call("door.cfg");
//   call.File("door.cfg", "DOOR.SYS\r\nMy Board\r\nx\r\ny\r\n");
//   call.File("DOOR.SYS", hatchwork::testing::SampleDoorSys("JANE ROE"));
//   call.CallerPressesEnter().CallerTypes("hello\r");
//   int status = call.Run(RunMyDoor);  // int RunMyDoor(const platform::Platform&)
//   EXPECT_TRUE(call.CallerSaw({"Press <ENTER>", "hello"}));
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "caller/door_context.h"
#include "caller/errors.h"
#include "framework/events.h"
#include "framework/reset.h"
#include "platform/ansi.h"
#include "platform/charset.h"
#include "platform/memory/sim.h"
#include "platform/platform.h"
#include "platform/screen.h"

namespace hatchwork::testing {

// A DOOR.SYS for a call: the caller's name, the port ("COM1:" for a
// caller on the line, "COM0:" for a local logon), security level 10,
// 60 minutes left, ANSI wanted.
inline std::string SampleDoorSys(std::string_view userName, std::string_view port = "COM1:") {
  const std::string lines[] = {std::string(port),
                               "2400",
                               "8",
                               "1",
                               "19200",
                               "Y",
                               "N",
                               "N",
                               "N",
                               std::string(userName),
                               "Springfield",
                               "555-1212",
                               "555-1213",
                               "SECRET",
                               "10",
                               "5",
                               "01/31/93",
                               "3600",
                               "60",
                               "GR",
                               "24",
                               "N",
                               "1",
                               "1",
                               "12/31/99",
                               "7",
                               "Z",
                               "0",
                               "0",
                               "0",
                               "1000",
                               "01/01/70",
                               "C:\\BBS",
                               "C:\\BBS\\GEN",
                               "Sysop",
                               "",
                               "00:00",
                               "Y",
                               "Y",
                               "N",
                               "7",
                               "0",
                               "01/01/93",
                               "09:30",
                               "09:00",
                               "10",
                               "0",
                               "0",
                               "0",
                               "",
                               "1",
                               "0"};
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A fresh directory, made current while it lives and removed with
// everything in it afterwards.
class ScratchDir {
 public:
  ScratchDir() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "hatchwork-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch directory");
    path_ = pattern;
    std::filesystem::current_path(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// One call: set up its files, script the caller and the sysop, run the
// door, then look at what the caller received, the local screen and the
// files. The first scripted step comes at second 5, when the start-up and
// the terminal probe are over, and each further one a simulated second
// after the one before; Silence leaves a longer gap.
class SimulatedCall {
 public:
  // commandTail: the door's command line after its name (the
  // configuration file, as a board's batch file passes it).
  explicit SimulatedCall(std::string commandTail) { sim_.commandTail = std::move(commandTail); }
  SimulatedCall(const SimulatedCall&) = delete;
  SimulatedCall& operator=(const SimulatedCall&) = delete;

  // ---- before the call
  SimulatedCall& File(const std::string& name, std::string_view bytes) {
    std::ofstream out(dir_.Path() / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + name);
    return *this;
  }
  // The date and time of day when the call starts.
  SimulatedCall& StartsAt(int year, int month, int day, int hour, int minute) {
    sim_.SetStartTime(platform::LocalTime{year, month, day, hour, minute, 0, hour * 3600.0 + minute * 60.0});
    return *this;
  }
  // The caller's terminal answers the ANSI probe (colour and cursor
  // sequences from then on); without it the caller gets plain text.
  SimulatedCall& CallerHasAnsi() {
    sim_.LineBytesAt(0.5, "\x1b[24;80R");
    return *this;
  }
  // The caller is on a raw telnet connection: the door's line negotiates
  // with the caller's client and doubles 255 (CallerTypes gives the
  // client's bytes as they are).
  SimulatedCall& CallerOnTelnet() {
    sim_.telnetLine = true;
    return *this;
  }

  // The caller's terminal answers every position request from where its
  // cursor is (the ANSI probe's and those after it), decoding the door's
  // bytes as UTF-8 or as CP437. A UTF-8 caller types UTF-8 (CallerTypes
  // "\xC3\xA9" for an e acute); ReceivedAsCp437 reads its screen back.
  SimulatedCall& CallerHasTerminal(platform::Charset decodes, int rows = 25, int columns = 80) {
    sim_.terminal.emplace(decodes, rows, columns);
    callerCharset_ = decodes;
    callerRows_ = rows;
    return *this;
  }
  // A setting in the door's environment (HATCHWORK_CHARSET=utf8, say).
  SimulatedCall& Setting(const std::string& name, const std::string& value) {
    sim_.environment[name] = value;
    return *this;
  }

  // ---- the script
  SimulatedCall& CallerPressesEnter() { return CallerTypes("\r"); }
  SimulatedCall& CallerTypes(std::string_view bytes) {
    sim_.LineBytesAt(Next(), std::string(bytes));
    return *this;
  }
  SimulatedCall& SysopTypes(std::string_view text) {
    sim_.KeysAt(Next(), std::string(text));
    return *this;
  }
  SimulatedCall& SysopPresses(const platform::KeyPress& key) {
    sim_.KeyAt(Next(), key);
    return *this;
  }
  SimulatedCall& Silence(double seconds) {
    t_ += seconds;
    return *this;
  }
  SimulatedCall& CallerHangsUp() {
    sim_.CarrierDropAt(Next());
    return *this;
  }
  SimulatedCall& BoardEndsTheCall() {
    sim_.TerminationAt(Next());
    return *this;
  }

  // ---- the call: runs the door's entry on the simulated platform to its
  // end; its exit status.
  int Run(const std::function<int(const platform::Platform&)>& door) {
    const platform::Platform parts = sim_.Parts();
    try {
      return door(parts);
    } catch (const ProgramEnd& end) {
      return end.status;
    }
  }
  // The same for an entry that finds the platform installed.
  int Run(const std::function<int()>& door) {
    sim_.Install();
    ResetAll();
    return Run([&door](const platform::Platform&) { return door(); });
  }

  // ---- after the call
  // Every byte the caller received.
  const std::string& Received() const { return sim_.sent; }
  // The same as it went over the wire: in telnet's form, with the line's
  // own XON and XOFF, and only what the caller's XOFF let go.
  const std::string& Wire() const { return sim_.wire; }
  // The wire as the caller's terminal reads it, in CP437: for a UTF-8
  // caller each character back to its CP437 byte ("?" for one that has
  // none), for a CP437 caller the bytes themselves.
  std::string ReceivedAsCp437() const {
    if (callerCharset_ != platform::Charset::kUtf8) return sim_.wire;
    std::string text;
    platform::Utf8ToCp437().Decode(sim_.wire, text);
    return text;
  }
  // True when the caller received each text, in this order.
  bool CallerSaw(std::initializer_list<std::string_view> texts) const {
    size_t at = 0;
    for (std::string_view text : texts) {
      at = sim_.sent.find(text, at);
      if (at == std::string::npos) return false;
      at += text.size();
    }
    return true;
  }
  // The local screen as the sysop sees it now: row 1 to 25, 80 characters.
  std::string ScreenRow(int row) const { return sim_.screen.RowText(row); }
  bool ScreenShows(std::string_view text) const {
    for (int row = 1; row <= platform::ScreenModel::kRows; ++row)
      if (ScreenRow(row).find(text) != std::string::npos) return true;
    return false;
  }
  // The caller's screen as its terminal shows it after every byte it got,
  // drawn by the same ANSI interpreter as the sysop's window: colours,
  // cursor moves, clears and scrolling, CP437 cells. Its rows are the
  // terminal's (CallerHasTerminal; 24 otherwise, 25 at most), 80 columns.
  platform::ScreenModel CallerScreen() const {
    platform::ScreenModel screen;
    screen.SetWindow(1, std::clamp(callerRows_, 1, platform::ScreenModel::kRows));
    platform::AnsiScreen(screen).Write(callerCharset_ == platform::Charset::kUtf8 ? ReceivedAsCp437()
                                                                                  : sim_.sent);
    return screen;
  }
  // Row n of it, 80 characters; whatever colour codes and cursor moves the
  // door wrote a text with, it stands here as the caller reads it.
  std::string CallerScreenRow(int row) const { return CallerScreen().RowText(row); }
  bool CallerScreenShows(std::string_view text) const {
    const platform::ScreenModel screen = CallerScreen();
    for (int row = 1; row <= screen.WindowBottom(); ++row)
      if (screen.RowText(row).find(text) != std::string::npos) return true;
    return false;
  }
  std::string FileText(const std::string& name) const {
    std::ifstream in(dir_.Path() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Simulated seconds from the start to the end of the call.
  double Elapsed() const { return sim_.Elapsed(); }
  // The platform itself, for what the steps above do not cover.
  platform::SimPlatform& Sim() { return sim_; }
  const std::filesystem::path& Dir() const { return dir_.Path(); }

 private:
  double Next() {
    const double at = t_;
    t_ += 1;
    return at;
  }
  ScratchDir dir_;
  platform::SimPlatform sim_;
  platform::Charset callerCharset_ = platform::Charset::kCp437;
  int callerRows_ = 24;
  double t_ = 5;
};

}  // namespace hatchwork::testing
