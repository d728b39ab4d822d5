/*
 * Rehearses the start of a call and records each finding as a fact, a note or a problem.
 * CheckSetup builds a session and a door around it and hands both to Check. Check plans the call,
 * then goes through the configuration, drop file, line, files, programs and settings in that
 * order. The plan, the configuration and the drop file can end the run early, because later steps
 * use what they supply; the steps after them all run, so one report can name several problems. The
 * problems alone decide the verdict in the text.
 */
#include "door/setup_check.h"

#include <string>
#include <vector>

#include "caller/convert.h"
#include "caller/door_context.h"
#include "caller/errors.h"
#include "door/after_upgrade.h"
#include "door/tollbooth.h"
#include "dropfiles/dropfiles.h"
#include "framework/config.h"
#include "framework/report.h"
#include "framework/session.h"
#include "framework/startup.h"
#include "framework/terminal_probe.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/machine_check.h"
#include "platform/platform.h"
#include "platform/posix/settings.h"

namespace hatchwork::tollbooth {

namespace {

// The number follows the message text, so error 70 ends in " (error 70)" and can be looked up even
// when the wording is general.
std::string Failure(const DoorError& e) {
  return std::string(ErrorMessage(e.number())) + " (error " + std::to_string(e.number()) + ")";
}

// Joins the listed names with ", " before each name but the first, in the order FormatsInListOrder
// gives them.
std::string KnownDropFiles() {
  const std::vector<const DropFormat*> formats = FormatsInListOrder();
  std::string list;
  for (const DropFormat* f : formats) list += (list.empty() ? "" : ", ") + std::string(f->listedName);
  return list;
}

// One pass over one setup. Findings go into the caller's report as they are made, so whatever was
// recorded before an early return stays in it. Run fills plan_ first, and the other steps read it.
class Check {
 public:
  Check(SetupReport& report, Tollbooth& tollbooth) : r_(report), tollbooth_(tollbooth) {}

  // An early return means that nothing further can be examined. ReadConfiguration comes before
  // CheckFiles because it fills the paths in tollbooth_.state that CheckFiles tests, and
  // ReadDropFile makes sure that the plan has a usable caller before the level is compared.
  void Run(const std::string& commandTail) {
    plan_ = PlanCall(tollbooth_.session, commandTail, platform::ConsoleCouldStart());
    if (Stopped(StartProblemKind::kDosTooOld)) {
      Problem("DOS version", problem_->text);
      return;
    }
    if (Stopped(StartProblemKind::kNoConfigurationPath)) {
      Problem("command line",
              "no configuration file named: run tollbooth --check CONFIG, CONFIG as the board passes it");
      return;
    }
    if (!ReadConfiguration()) return;
    if (!ReadDropFile()) return;
    CheckLine();
    CheckFiles();
    CheckPrograms();
    CheckSettings();
  }

 private:
  std::string Env(const std::string& name) { return tollbooth_.session.platform.system->GetEnv(name); }
  void Line(const std::string& text) { r_.lines.push_back(text); }
  void Note(const std::string& text) { r_.notes.push_back(text); }
  void Problem(const std::string& setting, const std::string& what) {
    r_.problems.push_back(setting + ": " + what);
  }

  // The plan's first problem when it is of this kind.
  bool Stopped(StartProblemKind kind) {
    // Only the front of the list is looked at, and problem_ is overwritten on each call, with null
    // on a mismatch. Read problem_ only inside the branch where this returned true, before the
    // next call.
    problem_ =
        !plan_.problems.empty() && plan_.problems.front().kind == kind ? &plan_.problems.front() : nullptr;
    return problem_ != nullptr;
  }
  // Unlike Stopped, this searches the whole list and leaves problem_ alone. It serves the problems
  // that are reported without ending the check, which may stand behind another one.
  const StartProblem* Found(StartProblemKind kind) const {
    for (const StartProblem& p : plan_.problems)
      if (p.kind == kind) return &p;
    return nullptr;
  }

  void EndsBefore(int line) {
    Problem("configuration file", "ends before line " + std::to_string(line) +
                                      ": it needs eight lines (drop file, board name, two unused, record "
                                      "file, form, upgrade level, bulletin)");
  }

  bool ReadConfiguration() {
    const std::string& configPath = plan_.configPath;
    std::string shown = configPath;
    try {
      // The resolved path is only for display. If resolving throws, the path is shown as it was
      // given, and whether the file opens is judged below from the plan.
      shown = platform::ResolvePath(configPath);
    } catch (const DoorError&) {
    }
    // Written before any verdict, so that a file that fails to open is still shown with the
    // directory a relative path starts from.
    Line("configuration: " + shown + " in " + platform::WorkingDirectory());
    if (Stopped(StartProblemKind::kConfigurationUnopened)) {
      Problem("configuration file", configPath + ": " + Failure(DoorError(problem_->errorNumber)) +
                                        ": give the path of the door's eight-line configuration file");
      return false;
    }
    if (Stopped(StartProblemKind::kConfigurationUnread)) {
      if (problem_->errorNumber == err::kInputPastEnd)
        EndsBefore(4);
      else
        Problem("configuration file", Failure(DoorError(problem_->errorNumber)) +
                                          " while reading it: make it a readable text file");
      return false;
    }
    if (Stopped(StartProblemKind::kSettingRefused)) {
      Problem("configuration file", problem_->text);
      return false;
    }
    try {
      // Bad settings arrive in two ways: a refused value comes back as text, a failed read is
      // thrown. The refusal must begin with the program's name and two more characters, which are
      // cut because Problem puts the setting in front; after a name of nine characters the text is
      // taken from position 11.
      if (const std::string refusal = ReadDoorSettings(tollbooth_); !refusal.empty()) {
        // Said by the door itself: its name first.
        Problem("configuration file", refusal.substr(ProgramName(tollbooth_.session).size() + 2));
        return false;
      }
    } catch (const DoorError& e) {
      // Running out of lines is kept apart from other read errors because the remedy differs: add
      // the missing lines, or make the file readable.
      if (e.number() == err::kInputPastEnd)
        EndsBefore(8);
      else
        Problem("configuration file", Failure(e) + " while reading it: make it a readable text file");
      return false;
    }
    Line("board name: " + tollbooth_.session.door.boardName);
    return true;
  }

  // The plan has already read the drop file; this puts its first problem into words, or lists the
  // caller when none of these kinds stands first. At most one of the Stopped tests can match,
  // since they all look at the same front entry.
  bool ReadDropFile() {
    DoorContext& door = tollbooth_.session.door;
    const std::string path = door.dropFilePath;
    if (Stopped(StartProblemKind::kUnknownDropFile)) {
      Problem("configuration line 1 (drop file)",
              "\"" + path + "\" is not a drop file the door reads: name one of " + KnownDropFiles());
      return false;
    }
    // The reader's own message is optional; when it is empty the brackets are left out too.
    if (Stopped(StartProblemKind::kShortDropFile)) {
      const std::string& message = problem_->readerMessage;
      Problem("configuration line 1 (drop file)",
              path + " is too short" + (message.empty() ? std::string() : " (" + message + ")") +
                  ": the board must write the whole file before it starts the door");
      return false;
    }
    if (Stopped(StartProblemKind::kReaderFailed)) {
      // The format can be dereferenced here and below because an unknown drop file has already
      // returned.
      DropFileFailure(*plan_.format, DoorError(problem_->errorNumber));
      return false;
    }
    if (Stopped(StartProblemKind::kStartFailed)) {
      Problem("configuration file", "start-up failed: " + Failure(DoorError(problem_->errorNumber)) +
                                        " in line " + std::to_string(problem_->location));
      return false;
    }
    Line("drop file: " + path + " (" + std::string(plan_.format->listedName) + ")");
    const std::string named = plan_.line.namedLine;
    // Local is tested first, then a named line, and the COM port is shown only when neither
    // applies. A remote caller of level 10 with 60 minutes on port 2 and no named line gives
    // "level 10, 60 minutes left, remote on COM2".
    Line("caller: " + door.userName + ", level " + std::to_string(door.securityLevel) + ", " +
         std::to_string(door.timeLeftAtStart) + " minutes left, " +
         (plan_.local     ? std::string("local")
          : named.empty() ? "remote on COM" + std::to_string(door.comPort)
                          : "remote on the named line (HATCHWORK_LINE)"));
    // The start refuses a local logon nobody could see or answer.
    if (const StartProblem* unseen = Found(StartProblemKind::kLocalLogonUnseen))
      r_.problems.push_back(unseen->text);
    else if (plan_.local)
      Note(
          "the drop file gives a local logon: the door will not send the form (a remote call names its "
          "COM port in the drop file, DOOR.SYS as \"COM1:\")");
    // A local logon that cannot be seen is recorded as a problem, yet the check goes on, because
    // the files and programs can be judged without it.
    return true;
  }

  // Which of the files the reader reads failed: the drop file, or for the
  // PCBoard formats a file the board keeps beside it.
  void DropFileFailure(const DropFormat& format, const DoorError& e) {
    const std::string path = tollbooth_.session.door.dropFilePath;
    // The format is recognised by its reader function, so another format using the same reader
    // would be handled the same way.
    const bool pcboard = format.read == ReadPcboardSys;
    const bool usersSys = format.read == ReadUsersSys;
    // For USERS.SYS the drop file is the companion and PCBOARD.SYS has to be located beside it;
    // for the other format the drop file already is PCBOARD.SYS.
    const std::string sys = usersSys ? PcboardPathBesideUsersSys(path) : path;
    // A companion file can be blamed only when the drop file itself can be read. The tests then
    // follow the chain from PCBOARD.SYS to PCBOARD.DAT to the users file and report the first that
    // cannot be read.
    if (platform::CanRead(path) && (pcboard || usersSys)) {
      if (!platform::CanRead(sys)) {
        Problem("PCBOARD.SYS", sys + ": " + Failure(e) +
                                   ": a USERS.SYS comes with the PCBOARD.SYS the board writes "
                                   "beside it");
        return;
      }
      const std::string data = PcboardDataPath(*tollbooth_.session.platform.system, sys);
      if (!platform::CanRead(data)) {
        Problem("PCBOARD.DAT", data +
                                   " cannot be read: the PCBoard formats need the board's system data file "
                                   "beside PCBOARD.SYS or named by PCBDAT; a board that writes none needs "
                                   "another drop file");
        return;
      }
      // An empty path gives nothing to test, so the failure falls through to the general message.
      const std::string users = tollbooth_.session.door.usersFilePath;
      if (!users.empty() && !platform::CanRead(users)) {
        Problem("PCBOARD.DAT line 29 (users file)",
                users + ": " + Failure(e) + ": name the board's users file");
        return;
      }
    }
    // Also reached when the companions can all be read: the reader still failed, so the drop file
    // is named with the original error.
    Problem("configuration line 1 (drop file)",
            path + ": " + Failure(e) +
                ": the board must write it before it starts the door, at "
                "this path (relative paths are from the door's directory)");
  }

  void CheckLine() {
    if (plan_.local) {
      Line("line: none (local logon)");
      return;
    }
    // The platform:: prefix matters: inside this class the bare name means this method.
    platform::LineCheck line = platform::CheckLine(plan_.line);
    if (!line.usable) {
      Line("line: " + line.setting + ", cannot be opened");
      Problem(line.setting, line.problem);
      return;
    }
    Line("line: " + line.target + " (" + line.kind + ", from " + line.setting + "), can be opened");
  }

  // Nothing here returns early, so each file gets its own verdict. The tests take the paths
  // exactly as read, as LoadRecordFile does; the trimmed copies are only for the messages.
  void CheckFiles() {
    TollboothState& s = tollbooth_.state;
    const std::string record = Trim(s.recordFilePath);
    // Reading is tested first so that a missing file is not reported as a lack of write access.
    // The directory matters as well, because the upgrade renames a new record into place.
    if (!platform::CanRead(s.recordFilePath))
      Problem("configuration line 5 (record file)",
              "\"" + record + "\" cannot be read: give the caller's record file, an existing text file");
    else if (!platform::CanReplace(s.recordFilePath))
      Problem("configuration line 5 (record file)", "\"" + record +
                                                        "\" cannot be rewritten: the door's user needs write "
                                                        "access to it and to its directory");
    else
      Line("record file: " + record + ", can be read and rewritten");

    const std::string form = Trim(s.formFile);
    if (!platform::CanRead(s.formFile)) {
      Problem(
          "configuration line 6 (form)",
          "\"" + form + "\" cannot be read: give the file the door sends, relative to the door's directory");
    } else {
      int64_t size = platform::FileLength(s.formFile);
      Line("form: " + form + ", " + std::to_string(size) + " bytes, can be read");
      // Only a note: an empty form can still be read, so it leaves the verdict and the exit status
      // as they are.
      if (size == 0) Note("the form is empty");
    }
    Line("upgrade level: " + Trim(s.upgradeLevel));
    // A blank level skips the comparison. An equal level counts as not above: for a caller at 20,
    // an upgrade level of 20 brings the note and 21 does not.
    if (!Trim(s.upgradeLevel).empty() &&
        NumericValue(Trim(s.upgradeLevel)) <= tollbooth_.session.door.securityLevel)
      Note("the upgrade level " + Trim(s.upgradeLevel) + " is not above the caller's level " +
           std::to_string(tollbooth_.session.door.securityLevel) +
           ": this caller would not be raised; configuration line 7 "
           "should be above the level the board gives new callers");

    const std::string bulletin = Trim(s.bulletinPath);
    // The clash is tested before write access, because a writable callers list or record file
    // would otherwise pass as a good bulletin path.
    if (platform::SameFile(s.bulletinPath, kCallersListFile) ||
        platform::SameFile(s.bulletinPath, s.recordFilePath))
      Problem("configuration line 8 (bulletin)",
              "\"" + bulletin +
                  "\" is the callers list or the record file: give the bulletin "
                  "a file of its own");
    else if (!platform::CanReplace(s.bulletinPath))
      Problem("configuration line 8 (bulletin)",
              "\"" + bulletin +
                  "\" cannot be written: the door's user needs write access "
                  "to it and to its directory");
    else
      Line("bulletin: " + bulletin + ", can be written");

    // The callers list, the transfer log and tolbo.def have fixed names without a directory, so
    // they are looked for where the door runs, not beside the configuration file. Appending is
    // what is tested, since the list grows by a line for each upgrade.
    if (!platform::CanAppend(std::string(kCallersListFile)))
      Problem("callers list",
              std::string(kCallersListFile) +
                  " cannot be written in the door's directory: give the door's user write access");
    else
      Line("callers list: " + std::string(kCallersListFile) + ", can be written");
    if (!platform::CanAppend("dszlog.log"))
      Problem("transfer log",
              "dszlog.log cannot be written in the door's directory: give the door's user write "
              "access to it");
    if (!platform::CanRead("tolbo.def"))
      Problem("tolbo.def",
              "missing from the door's directory: a transfer that leaves no log would end the call "
              "with an error; copy the one from the door's examples");
    else
      Line("tolbo.def: can be read");
  }

  void CheckPrograms() {
    std::string dsz = platform::ProgramOnPath("dsz");
    if (dsz.empty())
      Problem("PATH", "dsz is not on it: add the directory of the dsz that comes with the door");
    else
      Line("dsz: " + dsz);
    std::string found;
    // Each missing sender is a problem of its own, while those found are still collected for one
    // line. With sx and sz present and sb missing, the report has one problem and one line with
    // two paths.
    for (const char* sender : {"sx", "sb", "sz"}) {
      std::string where = platform::ProgramOnPath(sender);
      if (where.empty())
        Problem("PATH",
                std::string(sender) + " is not on it: install lrzsz, which dsz runs to send the form");
      else
        found += (found.empty() ? "" : ", ") + where;
    }
    if (!found.empty()) Line("lrzsz: " + found);
  }

  void CheckSettings() {
    const std::string escape = Env("TOLLBOOTH_ESCAPE");
    switch (posix::ParseSwitch(escape)) {  // as dsz reads it
      case posix::Switch::kOn:
        Line("escaping (TOLLBOOTH_ESCAPE): on, every control character (ZMODEM)");
        break;
      case posix::Switch::kOff: Line("escaping (TOLLBOOTH_ESCAPE): off"); break;
      case posix::Switch::kUnknown:
        Problem("TOLLBOOTH_ESCAPE", "\"" + escape +
                                        "\" is neither on (1, yes, on, true) nor off (0, no, off, "
                                        "false, unset): set one of them");
    }

    // The problem's text goes in unchanged, without a setting put before it. The character set and
    // probe lines are given only when the terminal settings hold.
    if (const StartProblem* terminal = Found(StartProblemKind::kTerminalSettings)) {
      r_.problems.push_back(terminal->text);
    } else {
      Line(CharsetSettingText(tollbooth_.session));
      Line(ProbeSettingText(tollbooth_.session));
    }

    const std::string command = Env(kAfterUpgradeSetting);
    std::vector<std::string> words = AfterUpgradeWords(command);
    bool secondsValid = true;
    const std::string secondsText = Env(kAfterUpgradeSecondsSetting);
    // Validity comes back through the flag and is reported at the end of the method, so a bad
    // number of seconds shows up even when no command is set.
    const double seconds = AfterUpgradeSeconds(secondsText, &secondsValid);
    if (words.empty()) {
      Line(std::string("after upgrade (") + kAfterUpgradeSetting + "): not set");
    } else if (std::string where = platform::ProgramOnPath(words[0]); where.empty()) {
      Problem(kAfterUpgradeSetting, "\"" + words[0] +
                                        "\" is not an executable program (nor found on PATH): give the "
                                        "program's path; the command runs with no shell");
    } else {
      // The first word is the program and is not counted: a command of three words is shown with 2
      // arguments. An unwritable log is only a note, because the command runs without it.
      Line(std::string("after upgrade (") + kAfterUpgradeSetting + "): " + where + " with " +
           std::to_string(words.size() - 1) + " arguments, at most " +
           std::to_string(static_cast<int>(seconds)) + " seconds, logged to " + kAfterUpgradeLog);
      if (!platform::CanAppend(kAfterUpgradeLog))
        Note(std::string(kAfterUpgradeLog) + " cannot be written: runs go unlogged");
    }
    // Called whether or not a command is set now, so an earlier failure in the log is still
    // mentioned.
    LastAfterUpgradeFailure();
    if (!secondsValid)
      Problem(kAfterUpgradeSecondsSetting,
              "\"" + secondsText + "\" is not a whole number of seconds from 1 to " +
                  std::to_string(kAfterUpgradeMaxSeconds) + ": set one, or unset it for " +
                  std::to_string(static_cast<int>(kAfterUpgradeDefaultSeconds)));
  }

  // The board hears of an upgrade only through the command; a failure is
  // in tolbo.log, which a sysop seldom reads.
  void LastAfterUpgradeFailure() {
    if (!platform::CanRead(kAfterUpgradeLog)) return;
    std::string failure;
    bool laterSuccess = false;
    try {
      platform::TextInput log(kAfterUpgradeLog);
      std::string line;
      // Keeps the latest failed run, and whether a success came after it. Failure A, success,
      // failure B ends with B and no later success; a success before the first failure does not
      // count.
      while (!log.AtEnd()) {
        log.ReadLine(line);
        const AfterUpgradeRun run = AfterUpgradeRunIn(line);
        if (run == AfterUpgradeRun::kSucceeded) {
          laterSuccess = !failure.empty();
        } else if (run == AfterUpgradeRun::kFailed) {
          failure = line;
          laterSuccess = false;
        }
      }
    } catch (const DoorError&) {
      // An unreadable log hides nothing the rest of the check needs.
    }
    // If reading broke off partway, a failure found before that point is still noted.
    if (failure.empty()) return;
    Note(std::string("the after-upgrade command's last failure in ") + kAfterUpgradeLog + ": " + failure +
         (laterSuccess ? " (it has succeeded since)" : ""));
  }

  // Both references must outlive the check; CheckSetup keeps the objects as locals around it.
  SetupReport& r_;
  Tollbooth& tollbooth_;
  CallPlan plan_;
  // Points into plan_.problems, so it would dangle if the plan were replaced or that list changed
  // while it is in use.
  const StartProblem* problem_ = nullptr;
};

}  // namespace

namespace {

// A control byte in a file's text (a name padded with NULs, say) is shown
// as \xNN: the report is one line per item, to its end.
std::string Shown(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (char c : text) {
    // The unsigned value is needed where char is signed: a byte from 0x80 up would be negative,
    // pass as less than 0x20 and index kHex out of range. As it is, such bytes are copied
    // unchanged, while 0x1B becomes \x1B from digits 1 and 11.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F)
      shown += std::string("\\x") + kHex[b >> 4] + kHex[b & 15];
    else
      shown += c;
  }
  return shown;
}

}  // namespace

// The verdict comes last and rests on the same test as ExitStatus, so text and status agree. Notes
// never change it.
std::string SetupReport::Text() const {
  std::string text;
  for (const std::string& l : lines) text += Shown(l) + "\n";
  for (const std::string& n : notes) text += "note: " + Shown(n) + "\n";
  for (const std::string& p : problems) text += "problem: " + Shown(p) + "\n";
  text += problems.empty() ? "A call would work.\n" : "A call would not work.\n";
  return text;
}

SetupReport CheckSetup(const platform::Platform& platform, const std::string& commandTail) {
  SetupReport report;
  // The session is declared before the door because the door's destructor still writes to it. The
  // identity is stored before the run, since ReadConfiguration uses the program's name to cut a
  // refusal.
  Session session(platform);
  Tollbooth tollbooth(session);
  StoreIdentity(tollbooth.session);
  Check(report, tollbooth).Run(commandTail);
  CloseConfigFile(tollbooth.session);
  return report;
}

}  // namespace hatchwork::tollbooth
