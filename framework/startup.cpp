#include "framework/startup.h"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "caller/convert.h"
#include "caller/door_context.h"
#include "caller/errors.h"
#include "dropfiles/dropfiles.h"
#include "framework/call_line.h"
#include "framework/colour.h"
#include "framework/config.h"
#include "framework/console.h"
#include "framework/events.h"
#include "framework/exit.h"
#include "framework/hotkeys.h"
#include "framework/input.h"
#include "framework/output.h"
#include "framework/refusal.h"
#include "framework/report.h"
#include "framework/terminal_probe.h"
#include "platform/platform.h"
#include "platform/screen.h"

namespace hatchwork {

namespace {

platform::ScreenModel& Screen() { return *platform::Current().screen; }

void ClearLocalScreen() {
  Screen().SetColor(7, 0);
  Screen().ClearAll();
}

void PrintLocalLine(std::string_view text) {
  Screen().Print(text);
  Screen().NewLine();
}

[[noreturn]] void DosTooOld() {
  SayRefusal(ProgramName() + ": this program requires the use of DOS 3.x and above");
  platform::ScreenModel& screen = Screen();
  screen.Beep();
  ClearLocalScreen();
  screen.NewLine();
  PrintLocalLine("This program requires the use of DOS 3.x and above!!");
  screen.Beep();
  PauseForLocalKey(5);
  // The exit writes nothing here (no drop file was read), but the board
  // must still see a failed start.
  try {
    ExitDoor("N");
  } catch (const ProgramEnd&) {
  }
  EndProgram(exit_status::kStartupFailure);
}

[[noreturn]] void NoConfigurationPath() {
  SayRefusal(ProgramName() + ": no configuration file has been specified: the board must start " +
             ProgramName() + " CONFIG, CONFIG the door's configuration file");
  platform::ScreenModel& screen = Screen();
  ClearLocalScreen();
  screen.Beep();
  DrawBanner("ERROR!", "", 8, 20, TextAttribute(12, 0));
  screen.Locate(20, 20);
  screen.Print("No Configuration file has been specified!");
  PauseForLocalKey(5);
  EndProgram(exit_status::kStartupFailure);
}

// The names of the table's formats in their list order, as many to a line
// as fit the width of the heading.
std::vector<std::string> FormatListLines(size_t width) {
  const std::vector<const DropFormat*> formats = FormatsInListOrder();
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < formats.size(); ++i) {
    std::string item(formats[i]->listedName);
    if (i + 2 < formats.size())
      item += ",";
    else if (i + 2 == formats.size())
      item += " or";
    else
      item += ".";
    std::string& line = lines.back();
    if (line.empty())
      line = item;
    else if (line.size() + 1 + item.size() <= width)
      line += " " + item;
    else
      lines.push_back(item);
  }
  return lines;
}

[[noreturn]] void UnknownDropFile() {
  const std::string heading = "Configuration error!  You must specify the path to one of the following:";
  const std::vector<std::string> list = FormatListLines(heading.size());
  std::string names;
  for (const std::string& line : list) names += " " + line;
  SayRefusal(ProgramName() + ": configuration error: line 1 names \"" + Door().dropFilePath +
             "\"; it must be the path to one of the following:" + names);
  platform::ScreenModel& screen = Screen();
  screen.Beep();
  screen.NewLine();
  PrintLocalLine(heading);
  for (const std::string& line : list) PrintLocalLine(line);
  WaitSeconds(2);
  EndProgram(exit_status::kStartupFailure);
}

// "File not found (error 53)", the report's message with its number.
std::string FailureText(const DoorError& error) {
  return std::string(ErrorMessage(error.number())) + " (error " + std::to_string(error.number()) + ")";
}

// What was being read when the start-up failed outside the readers.
std::string StartupFileNamed(const std::string& configPath) {
  return Locations().core == 10 ? ", reading the configuration file " + configPath : std::string();
}

// The reader trap: a reader's failure goes to the error report with the
// reader's own location; a short drop file ends the start-up with its
// message, and neither writes a drop file back.
template <typename Reader>
void RunReader(Reader reader) {
  try {
    reader();
  } catch (const ReaderEnd& end) {
    SayRefusal(ProgramName() + ": " +
               (end.message.empty() ? Door().dropFilePath + " holds no call (no connect speed)"
                                    : end.message + ": the file is empty or too short"));
    if (!end.message.empty()) {
      Screen().Beep();
      PrintLocalLine(end.message);
    }
    WaitSeconds(static_cast<int16_t>(end.waitUnits));
    EndProgram(exit_status::kStartupFailure);
  } catch (const DoorError& error) {
    SayRefusal(ProgramName() + ": " + Door().dropFilePath + " cannot be read: " + FailureText(error));
    TrapReaderError(error);
  }
}

void ReadDropFile() {
  const DropFormat* format = FormatForPath(Door().dropFilePath);
  if (format == nullptr) {
    Locations().core = kUnknownFormatLocation;
    UnknownDropFile();
  }
  Locations().core = format->location;
  RunReader(format->read);
}

// "/" and a digit, or the IRQ variable when "%IRQ%" is there too.
int16_t InterruptLine(const std::string& commandLine) {
  const size_t slash = commandLine.find('/');
  if (slash == std::string::npos) return 0;
  if (commandLine.find("%IRQ%") != std::string::npos) {
    return Int16Value(platform::Current().system->GetEnv("IRQ"));
  }
  if (slash + 1 >= commandLine.size()) return 0;
  const char digit = commandLine[slash + 1];
  return digit >= '0' && digit <= '9' ? static_cast<int16_t>(digit - '0') : 0;
}

std::string ConfigurationPath(const std::string& commandLine) {
  const size_t blank = commandLine.find(' ');
  return Trim(blank == std::string::npos ? commandLine : commandLine.substr(0, blank));
}

// A local logon that no console shows would hold the node with nobody able
// to use it: the board must be told to pass a remote call.
void RefuseLocalLogonWithoutConsole() {
  const platform::Keyboard* console = platform::Current().keyboard;
  if (Door().localMode != 1 || (console != nullptr && console->ConsoleShown())) return;
  SayRefusal(ProgramName() + ": " + LocalLogonRefusal());
  EndProgram(exit_status::kStartupFailure);
}

// Everything from the configuration file on: a failure outside the readers
// is the framework trap's.
void StartFromConfiguration(const std::string& configPath) {
  DoorContext& door = Door();
  const platform::Platform& p = platform::Current();
  Locations().core = 10;
  OpenConfigFile(configPath);
  ReadFrameworkConfig();
  ReadDropFile();
  // A line the sysop names makes the call remote whatever the drop file says.
  door.localMode = LocalLogon() ? 1 : 0;
  RefuseLocalLogonWithoutConsole();
  if (const std::string problem = ReadTerminalSettings(); !problem.empty()) {
    SayRefusal(ProgramName() + ": " + problem, StandardError::kAlways);
    EndProgram(exit_status::kStartupFailure);
  }
  ArmEvent(EventKind::kHotKeys);
  ArmEvent(EventKind::kTimeWatch);
  if (door.localMode == 0) {
    p.line->Open(CallLineSettings());
    // A line that cannot work is a setting to mend, not a caller gone.
    if (const std::string problem = p.line->Problem(); !problem.empty()) {
      SayRefusal(ProgramName() + ": line " + problem, StandardError::kAlways);
      EndProgram(exit_status::kStartupFailure);
    }
    StartCallerCharset();
    ArmEvent(EventKind::kCarrier);
  }
  ClearScreens();
}

}  // namespace

void RegisterFrameworkEventHandlers() {
  EventHandlers handlers;
  handlers.printer = TogglePrinter;
  handlers.pageBell = TogglePageBell;
  handlers.dosShell = DosShell;
  handlers.callerAlarm = ToggleCallerAlarm;
  handlers.throwOut = ThrowCallerOut;
  handlers.display = ToggleDisplay;
  handlers.chat = SysopChat;
  handlers.sysopExit = ToggleSysopExit;
  handlers.sysopNext = ToggleSysopNext;
  handlers.timeWatch = TimeWatch;
  handlers.carrierLoss = CarrierLost;
  RegisterEventHandlers(handlers);
}

void StartDoor() {
  // Only a call's start keeps the node's log of its refusals.
  const RefusalLog log;
  Locations().core = 9907;
  DoorContext& door = Door();
  const platform::Platform& p = platform::Current();

  int major = p.system->DosMajorVersion();
  if (major == 0) major = 1;  // DOS 1 reports 0
  if (major < 3) DosTooOld();

  door.timeAdjust = 0;
  // The trap table is fixed; nothing is switched on until the drop file
  // has been read.
  ResetEvents();
  RegisterFrameworkEventHandlers();

  const platform::LocalTime now = p.clock->Now();
  const std::string time = platform::TimeText(now);
  door.doorStartMinute = ToInt16(Int16Value(time.substr(0, 2)) * 60.0 + Int16Value(time.substr(3, 2)));
  door.doorStartMonotonic = p.clock->Monotonic();
  door.doorStartSecond = now.secondsSinceMidnight - std::floor(now.secondsSinceMidnight / 60) * 60;
  door.lastKeyTime = door.doorStartMonotonic;

  const std::string commandLine = UpperCase(TrimLeft(p.system->CommandTail()));
  door.comIrq = InterruptLine(commandLine);
  const std::string configPath = ConfigurationPath(commandLine);
  if (configPath.empty()) NoConfigurationPath();

  try {
    StartFromConfiguration(configPath);
  } catch (const DoorError& error) {
    SayRefusal(ProgramName() + ": start-up failed: " + FailureText(error) + " in line " +
               std::to_string(Locations().core) + StartupFileNamed(configPath));
    TrapFrameworkError(error);
  }
}

std::string LocalLogonRefusal() {
  const std::string line = LocalLogonLine(Door());
  if (Door().localMode != 1 || line.empty()) return {};
  return line +
         " and no console shows the local screen: set HATCHWORK_LINE=fd:0 for a caller on the door's "
         "standard input and output (HATCHWORK_LINE names the caller's line), or have the board pass a "
         "remote call";
}

}  // namespace hatchwork
