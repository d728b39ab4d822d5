#include "framework/startup.h"

#include <cmath>
#include <string>
#include <string_view>

#include "dropfiles/dropfiles.h"
#include "framework/config.h"
#include "framework/context/convert.h"
#include "framework/context/door_context.h"
#include "framework/context/errors.h"
#include "framework/events.h"
#include "framework/exit.h"
#include "framework/output.h"
#include "framework/report.h"
#include "platform/platform.h"
#include "platform/screen.h"

namespace hatchwork {

namespace {

platform::ScreenModel& Screen() { return *platform::Current().screen; }

// A pause that a local key press cuts short (the key is used up).
void ClearLocalScreen() {
  Screen().SetColor(7, 0);
  Screen().ClearAll();
}

void PrintLocalLine(std::string_view text) {
  Screen().Print(text);
  Screen().NewLine();
}

[[noreturn]] void DosTooOld() {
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
  platform::ScreenModel& screen = Screen();
  ClearLocalScreen();
  screen.Beep();
  DrawBanner("ERROR!", "", 8, 20, TextAttribute(12, 0));
  screen.Locate(20, 20);
  screen.Print("No Configuration file has been specified!");
  PauseForLocalKey(5);
  EndProgram(exit_status::kStartupFailure);
}

[[noreturn]] void UnknownDropFile() {
  platform::ScreenModel& screen = Screen();
  screen.Beep();
  screen.NewLine();
  PrintLocalLine("Configuration error!  You must specify the path to one of the following:");
  PrintLocalLine("USER.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,");
  PrintLocalLine("DORINFOx.DEF, SFDOORS.DAT or CHAIN.TXT.");
  WaitSeconds(2);
  EndProgram(exit_status::kStartupFailure);
}

// The reader trap: a reader's failure goes to the error report with the
// reader's own location; a short drop file ends the start-up quietly.
template <typename Reader>
void RunReader(Reader reader) {
  try {
    reader();
  } catch (const ReaderEnd& end) {
    if (!end.message.empty()) {
      Screen().Beep();
      PrintLocalLine(end.message);
    }
    WaitSeconds(static_cast<int16_t>(end.waitUnits));
    EndProgram(exit_status::kStartupFailure);
  } catch (const DoorError& error) {
    TrapReaderError(error);
  }
}

bool EndsWith(std::string_view path, std::string_view name) {
  return RightText(path, name.size()) == name;
}

void ReadDropFile() {
  DoorContext& door = Door();
  ErrorLocations& at = Locations();
  const std::string path = door.dropFilePath;
  at.core = 11;
  if (EndsWith(path, "PCBOARD.SYS")) return RunReader(ReadPcboardSys);
  at.core = 12;
  if (EndsWith(path, "USERS.SYS")) return RunReader(ReadUsersSys);
  at.core = 13;
  if (EndsWith(path, "DOOR.SYS")) return RunReader(ReadDoorSys);
  at.core = 14;
  if (EndsWith(path, "CALLINFO.BBS")) return RunReader(ReadCallinfo);
  at.core = 15;
  if (EndsWith(path, "CHAIN.TXT")) return RunReader(ReadChainTxt);
  at.core = 16;
  if (RightText(path, 12).find("DORINFO") != std::string_view::npos) return RunReader(ReadDorinfo);
  at.core = 17;
  if (EndsWith(path, "SFDOORS.DAT")) return RunReader(ReadSfdoors);
  at.core = 18;
  if (EndsWith(path, "USERINFO.DAT")) {
    // The DOOR.SYS beside it first, then USERINFO.DAT over it.
    door.dropFilePath = path.substr(0, path.size() - 12) + "DOOR.SYS";
    RunReader(ReadDoorSys);
    door.dropFilePath = path;
    return RunReader(ReadUserinfo);
  }
  at.core = 19;
  UnknownDropFile();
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

// Everything from the configuration file on: a failure outside the readers
// is the framework trap's.
void StartFromConfiguration(const std::string& configPath) {
  DoorContext& door = Door();
  const platform::Platform& p = platform::Current();
  Locations().core = 10;
  OpenConfigFile(configPath);
  ReadFrameworkConfig();
  ReadDropFile();
  door.localMode = door.baudRate == "LOCAL" ? 1 : 0;
  ArmEvent(EventKind::kHotKeys);
  ArmEvent(EventKind::kTimeWatch);
  if (door.localMode == 0) {
    platform::LineSettings settings;
    settings.port = door.comPort;
    settings.irq = door.comIrq;
    settings.dataBits = 8;
    settings.parity = 0;
    settings.speed = 0;
    settings.flowControl = 3;
    p.line->Open(settings);
    // A line that cannot work is a setting to mend, not a caller gone.
    if (const std::string problem = p.line->Problem(); !problem.empty()) {
      const std::string program = door.productName.empty() ? std::string("door") : LowerCase(door.productName);
      p.system->StandardErrorLine(program + ": line " + problem);
      EndProgram(exit_status::kStartupFailure);
    }
    ArmEvent(EventKind::kCarrier);
  }
  ClearScreens();
}


}  // namespace

void StartDoor() {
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
    TrapFrameworkError(error);
  }
}

}  // namespace hatchwork
