#include "framework/config.h"

#include <memory>
#include <string>

#include "caller/convert.h"
#include "caller/door_context.h"
#include "caller/errors.h"
#include "framework/refusal.h"
#include "framework/session.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/screen.h"

namespace hatchwork {

namespace {
std::unique_ptr<platform::TextInput>& ConfigFile() { return CurrentSession().config.file; }

int& LinesRead() { return CurrentSession().config.linesRead; }

std::string CharacterName(unsigned char c) {
  switch (c) {
    case 0: return "a NUL byte";
    case 9: return "a tab";
    case 27: return "an escape";
    case 127: return "a DEL";
    default: return "the control character " + std::to_string(static_cast<int>(c));
  }
}

std::string SettingRefusal(std::string_view setting, const std::string& reason) {
  const std::string path = ConfigFile() ? ConfigFile()->Path() : std::string();
  return ProgramName() + ": " + path + " line " + std::to_string(LinesRead()) + " (" + std::string(setting) +
         "): " + reason;
}

// Control characters have no place in a path, a name or a level; boards'
// own files end lines in CR LF (taken by the line reading) and may end in
// Ctrl-Z, which is dropped. Returns the refusal, or "" when the line holds.
std::string CheckSetting(std::string& line, std::string_view setting) {
  while (!line.empty() && line.back() == '\x1a') line.pop_back();
  for (size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c >= 32 && c != 127) continue;
    const bool atEnd = line.find_first_not_of(' ', i + 1) == std::string::npos;
    return SettingRefusal(setting, CharacterName(c) +
                                       (atEnd ? " at the end" : " at column " + std::to_string(i + 1)) +
                                       " of the line; remove it");
  }
  return {};
}

// Replaces the first occurrence of name with the value of the variable.
void SubstituteFirst(std::string& text, const std::string& name) {
  std::string marker = "%" + name + "%";
  size_t at = text.find(marker);
  if (at == std::string::npos) return;
  std::string value;
  if (platform::System* system = platform::Current().system) value = system->GetEnv(name);
  text.replace(at, marker.size(), value);
}
}  // namespace

void OpenConfigFile(std::string_view path) {
  LinesRead() = 0;
  ConfigFile() = std::make_unique<platform::TextInput>(path);
}

bool ConfigFileOpen() { return ConfigFile() != nullptr; }

std::string ReadConfigLine(std::string_view setting, std::string& refusal) {
  if (!ConfigFile()) RaiseError(52);  // bad file number: nothing open
  std::string line = ConfigFile()->ReadLine();
  ++LinesRead();
  refusal = setting.empty() ? std::string() : CheckSetting(line, setting);
  return line;
}

std::string ReadConfigLine(std::string_view setting) {
  std::string refusal;
  std::string line = ReadConfigLine(setting, refusal);
  if (!refusal.empty()) RefuseSetting(refusal);
  return line;
}

void RefuseSetting(const std::string& refusal) {
  SayRefusal(refusal, StandardError::kAlways);
  if (platform::ScreenModel* screen = platform::Current().screen) {
    screen->Print(refusal);
    screen->NewLine();
  }
  EndProgram(exit_status::kStartupFailure);
}

void CloseConfigFile() {
  ConfigFile().reset();
  LinesRead() = 0;
}

std::string ProgramName() {
  return Door().productName.empty() ? std::string("door") : LowerCase(Door().productName);
}

std::string ReadFrameworkSettings() {
  DoorContext& door = Door();
  std::string refusal;
  std::string path = UpperCase(Trim(ReadConfigLine("drop-file path", refusal)));
  if (!refusal.empty()) return refusal;
  SubstituteFirst(path, "PCBDRIVE");
  SubstituteFirst(path, "PCBDIR");
  door.dropFilePath = path;
  door.boardName = Trim(ReadConfigLine("board name", refusal));
  if (!refusal.empty()) return refusal;
  (void)Trim(ReadConfigLine());  // lines 3 and 4 must be present
  (void)Trim(ReadConfigLine());
  return {};
}

void ReadFrameworkConfig() {
  if (const std::string refusal = ReadFrameworkSettings(); !refusal.empty()) RefuseSetting(refusal);
}

}  // namespace hatchwork
