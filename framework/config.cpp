#include "framework/config.h"

#include <memory>
#include <string>

#include "caller/convert.h"
#include "caller/door_context.h"
#include "caller/errors.h"
#include "framework/refusal.h"
#include "framework/session.h"
#include "framework/session_parts.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/screen.h"

namespace hatchwork {

namespace {
std::string CharacterName(unsigned char c) {
  switch (c) {
    case 0: return "a NUL byte";
    case 9: return "a tab";
    case 27: return "an escape";
    case 127: return "a DEL";
    default: return "the control character " + std::to_string(static_cast<int>(c));
  }
}

// The line has already been counted when this runs, so linesRead is its number, starting at 1.
std::string SettingRefusal(const Session& session, std::string_view setting, const std::string& reason) {
  const ConfigState& config = session.parts->config;
  const std::string path = config.file ? config.file->Path() : std::string();
  return ProgramName(session) + ": " + path + " line " + std::to_string(config.linesRead) + " (" +
         std::string(setting) + "): " + reason;
}

// Control characters have no place in a path, a name or a level; boards'
// own files end lines in CR LF (taken by the line reading) and may end in
// Ctrl-Z, which is dropped. Returns the refusal, or "" when the line holds.
std::string CheckSetting(const Session& session, std::string& line, std::string_view setting) {
  while (!line.empty() && line.back() == '\x1a') line.pop_back();
  for (size_t i = 0; i < line.size(); ++i) {
    // Unsigned, because CP437 letters above 127 could be negative as plain char and would be
    // refused as control characters.
    const auto c = static_cast<unsigned char>(line[i]);
    if (c >= 32 && c != 127) continue;
    // Blanks after the character still count as the end, since they cannot be seen. A tab after
    // "C:" with more text behind it is reported at column 3.
    const bool atEnd = line.find_first_not_of(' ', i + 1) == std::string::npos;
    return SettingRefusal(session, setting,
                          CharacterName(c) + (atEnd ? " at the end" : " at column " + std::to_string(i + 1)) +
                              " of the line; remove it");
  }
  return {};
}

// Replaces the first occurrence of name with the value of the variable.
void SubstituteFirst(const Session& session, std::string& text, const std::string& name) {
  std::string marker = "%" + name + "%";
  size_t at = text.find(marker);
  if (at == std::string::npos) return;
  std::string value;
  if (platform::System* system = session.platform.system) value = system->GetEnv(name);
  // An empty value, or a platform without a System, removes the marker and leaves the text around
  // it.
  text.replace(at, marker.size(), value);
}
}  // namespace

void OpenConfigFile(Session& session, std::string_view path) {
  session.parts->config.linesRead = 0;
  session.parts->config.file = std::make_unique<platform::TextInput>(path);
}

bool ConfigFileOpen(const Session& session) { return session.parts->config.file != nullptr; }

std::string ReadConfigLine(Session& session, std::string_view setting, std::string& refusal) {
  ConfigState& config = session.parts->config;
  if (!config.file) RaiseError(52);  // bad file number: nothing open
  std::string line = config.file->ReadLine();
  ++config.linesRead;
  // Without a setting name the line is returned unchecked, with any trailing Ctrl-Z still on it.
  refusal = setting.empty() ? std::string() : CheckSetting(session, line, setting);
  return line;
}

std::string ReadConfigLine(Session& session, std::string_view setting) {
  std::string refusal;
  std::string line = ReadConfigLine(session, setting, refusal);
  if (!refusal.empty()) RefuseSetting(session, refusal);
  return line;
}

// Gives the reason on standard error and, when there is a local screen, there too, before ending
// the program with the start-up failure status.
void RefuseSetting(Session& session, const std::string& refusal) {
  SayRefusal(session, refusal, StandardError::kAlways);
  if (platform::ScreenModel* screen = session.platform.screen) {
    screen->Print(refusal);
    screen->NewLine();
  }
  EndProgram(exit_status::kStartupFailure);
}

void CloseConfigFile(Session& session) {
  // From here ConfigFileOpen is false, and a further ReadConfigLine raises error 52 until a file
  // is opened again.
  session.parts->config.file.reset();
  session.parts->config.linesRead = 0;
}

std::string ProgramName(const Session& session) {
  const DoorContext& door = session.door;
  return door.productName.empty() ? std::string("door") : LowerCase(door.productName);
}

// Hands a refusal back instead of ending the program, so the caller decides; ReadFrameworkConfig
// is the form that ends it.
std::string ReadFrameworkSettings(Session& session) {
  DoorContext& door = session.door;
  std::string refusal;
  // Upper case comes before the substitution, so %pcbdrive% is found in any case while the
  // variable's value keeps its own. With PCBDRIVE set to "c:", "%pcbdrive%\door.sys" becomes
  // "c:\DOOR.SYS".
  std::string path = UpperCase(Trim(ReadConfigLine(session, "drop-file path", refusal)));
  if (!refusal.empty()) return refusal;
  SubstituteFirst(session, path, "PCBDRIVE");
  SubstituteFirst(session, path, "PCBDIR");
  door.dropFilePath = path;
  door.boardName = Trim(ReadConfigLine(session, "board name", refusal));
  if (!refusal.empty()) return refusal;
  (void)Trim(ReadConfigLine(session));  // lines 3 and 4 must be present
  (void)Trim(ReadConfigLine(session));
  return {};
}

void ReadFrameworkConfig(Session& session) {
  if (const std::string refusal = ReadFrameworkSettings(session); !refusal.empty())
    RefuseSetting(session, refusal);
}

}  // namespace hatchwork
