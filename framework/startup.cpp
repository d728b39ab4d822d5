/*
 * Turns a command tail into a running call in two steps: PlanCall works out how the call should
 * start and notes what stands in the way, then Begin carries the plan out or ends the program for
 * its first problem. The CallPlan takes configuration path, drop-file format, line settings and
 * problems from one step to the other, while the session's record takes what was read.
 * session.locations.core follows the work in both steps, because failure texts and the error traps
 * report whatever it holds at that moment. Begin needs a plan made on the same session, since it
 * opens the line and draws from what planning left there.
 */
#include "framework/startup.h"
#include "framework/internal.h"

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
#include "framework/session.h"
#include "framework/terminal_probe.h"
#include "platform/platform.h"
#include "platform/screen.h"

namespace hatchwork {

namespace {

platform::ScreenModel& Screen(Session& session) { return *session.platform.screen; }

void ClearLocalScreen(Session& session) {
  Screen(session).SetColor(7, 0);
  Screen(session).ClearAll();
}

void PrintLocalLine(Session& session, std::string_view text) {
  Screen(session).Print(text);
  Screen(session).NewLine();
}

// Runs before Begin has reset the events or set the start time, so it uses only the local screen
// and the refusal text.
[[noreturn]] void DosTooOld(Session& session) {
  SayRefusal(session, ProgramName(session) + ": this program requires the use of DOS 3.x and above");
  platform::ScreenModel& screen = Screen(session);
  screen.Beep();
  ClearLocalScreen(session);
  screen.NewLine();
  PrintLocalLine(session, "This program requires the use of DOS 3.x and above!!");
  screen.Beep();
  PauseForLocalKey(session, 5);
  // The exit writes nothing here (no drop file was read), but the board
  // must still see a failed start.
  try {
    ExitDoor(session, "N");
  } catch (const ProgramEnd&) {
  }
  // Swallowing ProgramEnd above lets this status replace the one ExitDoor would have ended with.
  EndProgram(exit_status::kStartupFailure);
}

// The text is built here and not taken from the plan, so a change of wording must also be made in
// PlanCall, which records the same sentence.
[[noreturn]] void NoConfigurationPath(Session& session) {
  SayRefusal(session, ProgramName(session) +
                          ": no configuration file has been specified: the board must start " +
                          ProgramName(session) + " CONFIG, CONFIG the door's configuration file");
  platform::ScreenModel& screen = Screen(session);
  ClearLocalScreen(session);
  screen.Beep();
  DrawBanner(session, "ERROR!", "", 8, 20, TextAttribute(12, 0));
  screen.Locate(20, 20);
  screen.Print("No Configuration file has been specified!");
  PauseForLocalKey(session, 5);
  EndProgram(exit_status::kStartupFailure);
}

// The names of the table's formats in their list order, as many to a line
// as fit the width of the heading.
std::vector<std::string> FormatListLines(size_t width) {
  // Four formats A, B, C and D read "A, B, C or D.", and a single one is just "A.". Comparing i +
  // 2 with the size, and not i with size - 2, keeps the unsigned arithmetic from wrapping when
  // there are fewer than two.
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
    // The list starts with one empty line, so back() is valid on the first pass. The punctuation
    // is already part of the item and counts towards the width; a name wider than the line is kept
    // whole on a line of its own.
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

constexpr std::string_view kFormatListHeading =
    "Configuration error!  You must specify the path to one of the following:";

// Standard error gets the list as one long line, each wrapped line joined by a blank; the caller
// adds the program's name in front.
std::string UnknownDropFileText(const Session& session) {
  std::string names;
  for (const std::string& line : FormatListLines(kFormatListHeading.size())) names += " " + line;
  return "configuration error: line 1 names \"" + session.door.dropFilePath +
         "\"; it must be the path to one of the following:" + names;
}

[[noreturn]] void UnknownDropFile(Session& session, const std::string& text) {
  SayRefusal(session, ProgramName(session) + ": " + text);
  platform::ScreenModel& screen = Screen(session);
  screen.Beep();
  screen.NewLine();
  PrintLocalLine(session, kFormatListHeading);
  for (const std::string& line : FormatListLines(kFormatListHeading.size())) PrintLocalLine(session, line);
  WaitSeconds(session, 2);
  EndProgram(exit_status::kStartupFailure);
}

// "File not found (error 53)", the report's message with its number.
std::string FailureText(const DoorError& error) {
  return std::string(ErrorMessage(error.number())) + " (error " + std::to_string(error.number()) + ")";
}

// "start-up failed: File not found (error 53) in line 10, reading the
// configuration file DOOR.CFG": the configuration file is named while it is
// what was being read.
std::string StartFailureText(const DoorError& error, int16_t location, const std::string& configPath) {
  return "start-up failed: " + FailureText(error) + " in line " + std::to_string(location) +
         (location == 10 ? ", reading the configuration file " + configPath : std::string());
}

// "/" and a digit, or the IRQ variable when "%IRQ%" is there too.
int16_t InterruptLine(const Session& session, const std::string& commandLine) {
  // The tail must already be in upper case for "%IRQ%" to match. Only the first slash and the one
  // character after it count: "DOOR.CFG /5" gives 5, "/12" gives 1, and a slash with no digit
  // behind it gives 0. Without a slash the IRQ variable is not looked at either.
  const size_t slash = commandLine.find('/');
  if (slash == std::string::npos) return 0;
  if (commandLine.find("%IRQ%") != std::string::npos) {
    return Int16Value(session.platform.system->GetEnv("IRQ"));
  }
  if (slash + 1 >= commandLine.size()) return 0;
  const char digit = commandLine[slash + 1];
  return digit >= '0' && digit <= '9' ? static_cast<int16_t>(digit - '0') : 0;
}

// Takes everything up to the first blank, so "DOOR.CFG /5" gives "DOOR.CFG". A leading blank would
// give an empty path, which is why PlanCall trims the left side first.
std::string ConfigurationPath(const std::string& commandLine) {
  const size_t blank = commandLine.find(' ');
  return Trim(blank == std::string::npos ? commandLine : commandLine.substr(0, blank));
}

// The reader trap: a reader's failure goes to the error report with the
// reader's own location; a short drop file ends the start-up with its
// message, and neither writes a drop file back.
[[noreturn]] void RefuseDropFile(Session& session, const StartProblem& problem) {
  if (problem.kind == StartProblemKind::kReaderFailed) {
    SayRefusal(session, ProgramName(session) + ": " + problem.text);
    // Puts back the location the reader had reached while planning, so that the report names that
    // place.
    session.locations.readers = problem.location;
    TrapReaderError(session, DoorError(problem.errorNumber));
  }
  SayRefusal(session, ProgramName(session) + ": " + problem.text);
  // An empty message leaves the local screen alone; standard error has been told either way.
  if (!problem.readerMessage.empty()) {
    Screen(session).Beep();
    PrintLocalLine(session, problem.readerMessage);
  }
  WaitSeconds(session, static_cast<int16_t>(problem.waitUnits));
  EndProgram(exit_status::kStartupFailure);
}

// A failure outside the readers is the framework trap's.
[[noreturn]] void TrapStartFailure(Session& session, const StartProblem& problem) {
  // Begin has moved the core location on since the plan was made, so the problem's own location
  // must be restored before the trap reports it.
  session.locations.core = problem.location;
  SayRefusal(session, ProgramName(session) + ": " + problem.text);
  TrapFrameworkError(session, DoorError(problem.errorNumber));
}

// The reference returned points into the plan's vector and holds only until the next problem is
// added; fill in further fields at once, as the short drop file case does.
StartProblem& AddProblem(CallPlan& plan, StartProblemKind kind, std::string text, int16_t errorNumber,
                         int16_t location) {
  StartProblem& problem = plan.problems.emplace_back();
  problem.kind = kind;
  problem.text = std::move(text);
  problem.errorNumber = errorNumber;
  problem.location = location;
  return problem;
}

// Everything from the configuration file on, as the plan found it.
void BeginFromConfiguration(Session& session, const CallPlan& plan) {
  const platform::Platform& p = session.platform;
  session.locations.core = 10;
  if (!plan.problems.empty()) {
    const StartProblem& problem = plan.problems.front();
    // No case has a break: each relies on its handler ending the program, and a new case that
    // returned would run on into the next one.
    switch (problem.kind) {
      case StartProblemKind::kSettingRefused:
        RefuseSetting(session, ProgramName(session) + ": " + problem.text);
      case StartProblemKind::kUnknownDropFile:
        session.locations.core = problem.location;
        UnknownDropFile(session, problem.text);
      case StartProblemKind::kShortDropFile:
      case StartProblemKind::kReaderFailed:
        // The format cannot be null here, because both kinds are recorded only after a format was
        // found and its reader started.
        session.locations.core = plan.format->location;
        RefuseDropFile(session, problem);
      case StartProblemKind::kLocalLogonUnseen:
        // A local logon that no console shows would hold the node with
        // nobody able to use it: the board must be told to pass a remote call.
        session.locations.core = problem.location;
        SayRefusal(session, ProgramName(session) + ": " + problem.text);
        EndProgram(exit_status::kStartupFailure);
      case StartProblemKind::kTerminalSettings:
        session.locations.core = problem.location;
        SayRefusal(session, ProgramName(session) + ": " + problem.text, StandardError::kAlways);
        EndProgram(exit_status::kStartupFailure);
      // Left for this are a configuration file that could not be opened or read and a DoorError
      // caught by PlanCall; Begin has dealt with the two earliest kinds itself.
      default: TrapStartFailure(session, problem);
    }
  }
  // A plan without problems has a format, since planning records a problem whenever none matches.
  session.locations.core = plan.format->location;
  ArmEvent(session, EventKind::kHotKeys);
  ArmEvent(session, EventKind::kTimeWatch);
  if (!plan.local) {
    // Problem() is asked after Open, and the carrier watch is armed only when it came back empty.
    // A local call has no line, so it skips all of this.
    p.line->Open(plan.line);
    // A line that cannot work is a setting to mend, not a caller gone.
    if (const std::string problem = p.line->Problem(); !problem.empty()) {
      SayRefusal(session, ProgramName(session) + ": line " + problem, StandardError::kAlways);
      EndProgram(exit_status::kStartupFailure);
    }
    StartCallerCharset(session);
    ArmEvent(session, EventKind::kCarrier);
  }
  ClearScreens(session);
}

// Configuration lines 1 to 4 and the drop file into the record; false when
// a problem stops the plan.
bool PlanFromConfiguration(Session& session, CallPlan& plan, bool consoleShown) {
  DoorContext& door = session.door;
  // While this is 10, StartFailureText adds the configuration file's name to the message; it
  // changes as soon as a format is chosen.
  session.locations.core = 10;
  try {
    OpenConfigFile(session, plan.configPath);
  } catch (const DoorError& error) {
    AddProblem(plan, StartProblemKind::kConfigurationUnopened,
               StartFailureText(error, session.locations.core, plan.configPath), error.number(),
               session.locations.core);
    return false;
  }
  try {
    if (std::string refusal = ReadFrameworkSettings(session); !refusal.empty()) {
      // Cuts the program's name and the ": " after it, because Begin puts them back: with the name
      // "DOOR" six characters go. This counts on the refusal starting with exactly that prefix.
      refusal.erase(0, ProgramName(session).size() + 2);
      AddProblem(plan, StartProblemKind::kSettingRefused, refusal, 0, session.locations.core);
      return false;
    }
  } catch (const DoorError& error) {
    AddProblem(plan, StartProblemKind::kConfigurationUnread,
               StartFailureText(error, session.locations.core, plan.configPath), error.number(),
               session.locations.core);
    return false;
  }
  plan.format = FormatForPath(door.dropFilePath);
  if (plan.format == nullptr) {
    AddProblem(plan, StartProblemKind::kUnknownDropFile, UnknownDropFileText(session), 0,
               kUnknownFormatLocation);
    return false;
  }
  session.locations.core = plan.format->location;
  try {
    plan.format->read(session);
  } catch (const ReaderEnd& end) {
    // The text for standard error always says something, while readerMessage keeps the reader's
    // own words, even when empty, for the local screen.
    StartProblem& problem =
        AddProblem(plan, StartProblemKind::kShortDropFile,
                   end.message.empty() ? door.dropFilePath + " holds no call (no connect speed)"
                                       : end.message + ": the file is empty or too short",
                   0, session.locations.readers);
    problem.readerMessage = end.message;
    problem.waitUnits = end.waitUnits;
    return false;
  } catch (const DoorError& error) {
    AddProblem(plan, StartProblemKind::kReaderFailed,
               door.dropFilePath + " cannot be read: " + FailureText(error), error.number(),
               session.locations.readers);
    return false;
  }
  // A line the sysop names makes the call remote whatever the drop file says.
  plan.local = LocalLogon(session);
  // Must be set before LocalLogonRefusal is called, as that returns nothing unless localMode is
  // on.
  door.localMode = plan.local;
  // Planning goes on after this problem, so that a fault in the terminal settings is listed as
  // well; the earlier stages return at once because later ones need their results.
  if (plan.local && !consoleShown)
    AddProblem(plan, StartProblemKind::kLocalLogonUnseen, LocalLogonRefusal(session), 0,
               session.locations.core);
  if (std::string problem = ReadTerminalSettings(session); !problem.empty())
    AddProblem(plan, StartProblemKind::kTerminalSettings, std::move(problem), 0, session.locations.core);
  if (!plan.local) plan.line = CallLineSettings(session);
  return plan.problems.empty();
}

}  // namespace

// Only ties each event to its handler; BeginFromConfiguration arms events later, once the plan has
// proved free of problems.
void RegisterFrameworkEventHandlers(Session& session) {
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
  RegisterEventHandlers(session, handlers);
}

CallPlan PlanCall(Session& session, std::string_view commandTail, bool consoleShown) {
  CallPlan plan;
  const platform::Platform& p = session.platform;
  session.locations.core = 9907;
  int major = p.system->DosMajorVersion();
  if (major == 0) major = 1;  // DOS 1 reports 0
  if (major < 3) {
    AddProblem(plan, StartProblemKind::kDosTooOld, "this program requires the use of DOS 3.x and above", 0,
               session.locations.core);
    return plan;
  }
  // Upper case lets "%irq%" match in any spelling, and it also means the configuration path is
  // used in capitals.
  const std::string commandLine = UpperCase(TrimLeft(std::string(commandTail)));
  plan.comIrq = InterruptLine(session, commandLine);
  // The line's settings read it with the drop file's.
  session.door.comIrq = plan.comIrq;
  plan.configPath = ConfigurationPath(commandLine);
  if (plan.configPath.empty()) {
    AddProblem(plan, StartProblemKind::kNoConfigurationPath,
               "no configuration file has been specified: the board must start " + ProgramName(session) +
                   " CONFIG, CONFIG the door's configuration file",
               0, session.locations.core);
    return plan;
  }
  try {
    PlanFromConfiguration(session, plan, consoleShown);
  } catch (const DoorError& error) {
    // Catches what the stages did not handle themselves, such as an error while choosing the
    // format or the line. A problem recorded earlier stays in front and still decides how the
    // start ends.
    AddProblem(plan, StartProblemKind::kStartFailed,
               StartFailureText(error, session.locations.core, plan.configPath), error.number(),
               session.locations.core);
  }
  return plan;
}

// The refusal log is a named local so that it lasts until Begin is left and spans every refusal
// made below.
void Begin(Session& session, const CallPlan& plan) {
  // Only a call's start keeps the node's log of its refusals.
  const RefusalLog log(session);
  session.locations.core = 9907;
  DoorContext& door = session.door;
  const platform::Platform& p = session.platform;
  // An empty plan gives kTerminalSettings, a kind neither test below looks for; both also check
  // that there are problems.
  const StartProblemKind first =
      plan.problems.empty() ? StartProblemKind::kTerminalSettings : plan.problems.front().kind;
  if (!plan.problems.empty() && first == StartProblemKind::kDosTooOld) DosTooOld(session);

  // Minutes left are the drop file's time less this adjustment and the minutes in the door, so a
  // leftover value would change the caller's time.
  door.timeAdjust = 0;
  // The trap table is fixed; nothing is switched on until the drop file
  // has been read.
  ResetEvents(session);
  RegisterFrameworkEventHandlers(session);

  const platform::LocalTime now = p.clock->Now();
  const std::string time = platform::TimeText(now);
  // The start is kept as a minute of the day: 14:07 becomes 14 * 60 + 7 = 847. The hour and minute
  // come from the same clock reading as the seconds below, so they cannot straddle a minute.
  door.doorStartMinute = ToInt16(Int16Value(time.substr(0, 2)) * 60.0 + Int16Value(time.substr(3, 2)));
  door.doorStartMonotonic = p.clock->Monotonic();
  // Seconds into the current minute: at 14:07:15.5 the day has run 50835.5 seconds, less 847 * 60
  // = 50820, which leaves 15.5. MinutesSince adds this to the elapsed time, so the first minute is
  // counted after 44.5 seconds, when the wall clock turns too.
  door.doorStartSecond = now.secondsSinceMidnight - std::floor(now.secondsSinceMidnight / 60) * 60;
  // Starts the last key time at the door's start, on the monotonic clock, before any key has been
  // pressed.
  door.lastKeyTime = door.doorStartMonotonic;

  door.comIrq = plan.comIrq;
  if (!plan.problems.empty() && first == StartProblemKind::kNoConfigurationPath) NoConfigurationPath(session);

  try {
    BeginFromConfiguration(session, plan);
  } catch (const DoorError& error) {
    // The message depends on the core location left by the step that threw, so each new step in
    // BeginFromConfiguration should set it first.
    SayRefusal(session, ProgramName(session) + ": " +
                            StartFailureText(error, session.locations.core, plan.configPath));
    TrapFrameworkError(session, error);
  }
}

void StartDoor(Session& session) {
  const platform::Platform& p = session.platform;
  const platform::Keyboard* console = p.keyboard;
  // A platform without a keyboard counts as showing no console, which makes a local logon a
  // problem in the plan.
  Begin(session, PlanCall(session, p.system->CommandTail(), console != nullptr && console->ConsoleShown()));
}

std::string LocalLogonRefusal(const Session& session) {
  const std::string line = LocalLogonLine(session.door);
  // Also empty for a local call when LocalLogonLine has no line to name.
  if (!session.door.localMode || line.empty()) return {};
  return line +
         " and no console shows the local screen: set HATCHWORK_LINE=fd:0 for a caller on the door's "
         "standard input and output (HATCHWORK_LINE names the caller's line), or have the board pass a "
         "remote call";
}

}  // namespace hatchwork
