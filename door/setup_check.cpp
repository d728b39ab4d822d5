#include "door/setup_check.h"

#include <string_view>

#include "caller/convert.h"
#include "caller/door_context.h"
#include "caller/errors.h"
#include "door/after_upgrade.h"
#include "door/tollbooth.h"
#include "dropfiles/dropfiles.h"
#include "framework/call_line.h"
#include "framework/config.h"
#include "framework/report.h"
#include "framework/startup.h"
#include "framework/terminal_probe.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform.h"
#include "platform/posix/settings.h"

namespace hatchwork::tollbooth {

namespace {

std::string Env(const std::string& name) { return platform::Current().system->GetEnv(name); }

std::string Failure(const DoorError& e) {
  return std::string(ErrorMessage(e.number())) + " (error " + std::to_string(e.number()) + ")";
}

std::string KnownDropFiles() {
  const std::vector<const DropFormat*> formats = FormatsInListOrder();
  std::string list;
  for (const DropFormat* f : formats) list += (list.empty() ? "" : ", ") + std::string(f->listedName);
  return list;
}

// The installed system, with the lines meant for standard error kept for
// the report: a setting the start-up refuses is said there.
class CapturingSystem : public platform::System {
 public:
  explicit CapturingSystem(platform::System& inner) : inner_(inner) {}
  int DosMajorVersion() override { return inner_.DosMajorVersion(); }
  int DosMinorVersion() override { return inner_.DosMinorVersion(); }
  std::string CommandTail() override { return inner_.CommandTail(); }
  std::string GetEnv(const std::string& name) override { return inner_.GetEnv(name); }
  bool TakeTerminationRequest() override { return inner_.TakeTerminationRequest(); }
  void StandardErrorLine(std::string_view text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;

 private:
  platform::System& inner_;
};

class Check {
 public:
  Check(SetupReport& report, CapturingSystem& system) : r_(report), system_(system) {}

  void Run(const std::string& commandTail) {
    const std::string tail = UpperCase(TrimLeft(commandTail));
    const std::string configPath = Trim(tail.substr(0, tail.find(' ')));
    if (configPath.empty()) {
      Problem("command line",
              "no configuration file named: run tollbooth --check CONFIG, CONFIG as the board passes it");
      return;
    }
    try {
      if (!ReadConfiguration(configPath)) return;
      if (!ReadDropFile()) return;
    } catch (const ProgramEnd&) {
      // A setting the start-up refuses: its own line says which and why.
      CloseConfigFile();
      for (std::string line : system_.lines) {
        // Said by the door itself: its name first.
        const std::string name = ProgramName() + ": ";
        if (line.rfind(name, 0) == 0) line.erase(0, name.size());
        Problem("configuration file", line);
      }
      if (system_.lines.empty()) Problem("configuration file", "the start-up would end here");
      return;
    }
    CheckLine();
    CheckFiles();
    CheckPrograms();
    CheckSettings();
  }

 private:
  void Line(const std::string& text) { r_.lines.push_back(text); }
  void Note(const std::string& text) { r_.notes.push_back(text); }
  void Problem(const std::string& setting, const std::string& what) {
    r_.problems.push_back(setting + ": " + what);
  }

  bool ReadConfiguration(const std::string& configPath) {
    std::string shown = configPath;
    try {
      shown = platform::ResolvePath(configPath);
    } catch (const DoorError&) {
    }
    Line("configuration: " + shown + " in " + platform::WorkingDirectory());
    try {
      OpenConfigFile(configPath);
    } catch (const DoorError& e) {
      Problem("configuration file",
              configPath + ": " + Failure(e) + ": give the path of the door's eight-line configuration file");
      return false;
    }
    int stage = 4;
    try {
      ReadFrameworkConfig();
      stage = 8;
      ReadDoorConfig();
    } catch (const DoorError& e) {
      CloseConfigFile();
      if (e.number() == err::kInputPastEnd)
        Problem("configuration file", "ends before line " + std::to_string(stage) +
                                          ": it needs eight lines (drop file, board name, two unused, record "
                                          "file, form, upgrade level, bulletin)");
      else
        Problem("configuration file", Failure(e) + " while reading it: make it a readable text file");
      return false;
    }
    Line("board name: " + Door().boardName);
    return true;
  }

  bool ReadDropFile() {
    DoorContext& door = Door();
    const std::string path = door.dropFilePath;
    const DropFormat* format = FormatForPath(path);
    if (!format) {
      Problem("configuration line 1 (drop file)",
              "\"" + path + "\" is not a drop file the door reads: name one of " + KnownDropFiles());
      return false;
    }
    try {
      format->read();
    } catch (const ReaderEnd& end) {
      Problem("configuration line 1 (drop file)",
              path + " is too short" + (end.message.empty() ? std::string() : " (" + end.message + ")") +
                  ": the board must write the whole file before it starts the door");
      return false;
    } catch (const DoorError& e) {
      DropFileFailure(*format, e);
      return false;
    }
    door.localMode = LocalLogon() ? 1 : 0;
    Line("drop file: " + path + " (" + std::string(format->listedName) + ")");
    const std::string named = CallLineSettings().namedLine;
    Line("caller: " + door.userName + ", level " + std::to_string(door.securityLevel) + ", " +
         std::to_string(door.timeLeftAtStart) + " minutes left, " +
         (door.localMode  ? std::string("local")
          : named.empty() ? "remote on COM" + std::to_string(door.comPort)
                          : "remote on the named line (HATCHWORK_LINE)"));
    // The start refuses a local logon nobody could see or answer.
    if (door.localMode && !platform::ConsoleCouldStart())
      r_.problems.push_back(LocalLogonRefusal());
    else if (door.localMode)
      Note(
          "the drop file gives a local logon: the door will not send the form (a remote call names its "
          "COM port in the drop file, DOOR.SYS as \"COM1:\")");
    return true;
  }

  // Which of the files the reader reads failed: the drop file, or for the
  // PCBoard formats a file the board keeps beside it.
  void DropFileFailure(const DropFormat& format, const DoorError& e) {
    const std::string path = Door().dropFilePath;
    const bool pcboard = format.read == ReadPcboardSys;
    const bool usersSys = format.read == ReadUsersSys;
    const std::string sys = usersSys ? PcboardPathBesideUsersSys(path) : path;
    if (platform::CanRead(path) && (pcboard || usersSys)) {
      if (!platform::CanRead(sys)) {
        Problem("PCBOARD.SYS", sys + ": " + Failure(e) +
                                   ": a USERS.SYS comes with the PCBOARD.SYS the board writes "
                                   "beside it");
        return;
      }
      const std::string data = PcboardDataPath(sys);
      if (!platform::CanRead(data)) {
        Problem("PCBOARD.DAT", data +
                                   " cannot be read: the PCBoard formats need the board's system data file "
                                   "beside PCBOARD.SYS or named by PCBDAT; a board that writes none needs "
                                   "another drop file");
        return;
      }
      const std::string users = Door().usersFilePath;
      if (!users.empty() && !platform::CanRead(users)) {
        Problem("PCBOARD.DAT line 29 (users file)",
                users + ": " + Failure(e) + ": name the board's users file");
        return;
      }
    }
    Problem("configuration line 1 (drop file)",
            path + ": " + Failure(e) +
                ": the board must write it before it starts the door, at "
                "this path (relative paths are from the door's directory)");
  }

  void CheckLine() {
    if (Door().localMode) {
      Line("line: none (local logon)");
      return;
    }
    platform::LineCheck line = platform::CheckLine(CallLineSettings());
    if (!line.usable) {
      Line("line: " + line.setting + ", cannot be opened");
      Problem(line.setting, line.problem);
      return;
    }
    Line("line: " + line.target + " (" + line.kind + ", from " + line.setting + "), can be opened");
  }

  void CheckFiles() {
    TollboothState& s = Tolbo();
    const std::string record = Trim(s.recordFilePath);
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
      if (size == 0) Note("the form is empty");
    }
    Line("upgrade level: " + Trim(s.upgradeLevel));
    if (!Trim(s.upgradeLevel).empty() && NumericValue(Trim(s.upgradeLevel)) <= Door().securityLevel)
      Note("the upgrade level " + Trim(s.upgradeLevel) + " is not above the caller's level " +
           std::to_string(Door().securityLevel) +
           ": this caller would not be raised; configuration line 7 "
           "should be above the level the board gives new callers");

    const std::string bulletin = Trim(s.bulletinPath);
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

    if (const std::string problem = ReadTerminalSettings(); !problem.empty()) {
      r_.problems.push_back(problem);
    } else {
      Line(CharsetSettingText());
      Line(ProbeSettingText());
    }

    const std::string command = Env(kAfterUpgradeSetting);
    std::vector<std::string> words = AfterUpgradeWords(command);
    bool secondsValid = true;
    const std::string secondsText = Env(kAfterUpgradeSecondsSetting);
    const double seconds = AfterUpgradeSeconds(secondsText, &secondsValid);
    if (words.empty()) {
      Line(std::string("after upgrade (") + kAfterUpgradeSetting + "): not set");
    } else if (std::string where = platform::ProgramOnPath(words[0]); where.empty()) {
      Problem(kAfterUpgradeSetting, "\"" + words[0] +
                                        "\" is not an executable program (nor found on PATH): give the "
                                        "program's path; the command runs with no shell");
    } else {
      Line(std::string("after upgrade (") + kAfterUpgradeSetting + "): " + where + " with " +
           std::to_string(words.size() - 1) + " arguments, at most " +
           std::to_string(static_cast<int>(seconds)) + " seconds, logged to " + kAfterUpgradeLog);
      if (!platform::CanAppend(kAfterUpgradeLog))
        Note(std::string(kAfterUpgradeLog) + " cannot be written: runs go unlogged");
    }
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
    if (failure.empty()) return;
    Note(std::string("the after-upgrade command's last failure in ") + kAfterUpgradeLog + ": " + failure +
         (laterSuccess ? " (it has succeeded since)" : ""));
  }

  SetupReport& r_;
  CapturingSystem& system_;
};

}  // namespace

namespace {

// A control byte in a file's text (a name padded with NULs, say) is shown
// as \xNN: the report is one line per item, to its end.
std::string Shown(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F)
      shown += std::string("\\x") + kHex[b >> 4] + kHex[b & 15];
    else
      shown += c;
  }
  return shown;
}

}  // namespace

std::string SetupReport::Text() const {
  std::string text;
  for (const std::string& l : lines) text += Shown(l) + "\n";
  for (const std::string& n : notes) text += "note: " + Shown(n) + "\n";
  for (const std::string& p : problems) text += "problem: " + Shown(p) + "\n";
  text += problems.empty() ? "A call would work.\n" : "A call would not work.\n";
  return text;
}

SetupReport CheckSetup(const std::string& commandTail) {
  SetupReport report;
  ResetDoorContext();
  ResetTollbooth();
  StoreIdentity();
  platform::Platform installed = platform::Current();
  CapturingSystem system(*installed.system);
  platform::Platform capturing = installed;
  capturing.system = &system;
  platform::Install(capturing);
  Check(report, system).Run(commandTail);
  CloseConfigFile();
  platform::Install(installed);
  return report;
}

}  // namespace hatchwork::tollbooth
