#include "framework/config.h"

#include <memory>

#include "framework/context/convert.h"
#include "framework/context/door_context.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace hatchwork {

namespace {
std::unique_ptr<platform::TextInput>& ConfigFile() {
  static std::unique_ptr<platform::TextInput> file;
  return file;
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
  ConfigFile() = std::make_unique<platform::TextInput>(path);
}

bool ConfigFileOpen() { return ConfigFile() != nullptr; }

std::string ReadConfigLine() {
  if (!ConfigFile()) RaiseError(52);  // bad file number: nothing open
  return ConfigFile()->ReadLine();
}

void CloseConfigFile() { ConfigFile().reset(); }

void ReadFrameworkConfig() {
  DoorContext& door = Door();
  std::string path = UpperCase(Trim(ReadConfigLine()));
  SubstituteFirst(path, "PCBDRIVE");
  SubstituteFirst(path, "PCBDIR");
  door.dropFilePath = path;
  door.boardName = Trim(ReadConfigLine());
  (void)Trim(ReadConfigLine());  // lines 3 and 4 must be present
  (void)Trim(ReadConfigLine());
}

}  // namespace hatchwork
