/*
 * Runs a few interpreter commands in-process by splitting the line into words and matching the
 * first one without regard to case; other lines are handed back through external.
 */
#include "platform/dos_commands.h"

#include "platform/dos_error.h"
#include "platform/files.h"

namespace hatchwork::platform {

namespace {

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// Puts single blanks between words, so the original spacing is lost; gives an empty string when
// from is past the end.
std::string Join(const std::vector<std::string>& words, size_t from) {
  std::string out;
  for (size_t i = from; i < words.size(); ++i) {
    if (!out.empty()) out += ' ';
    out += words[i];
  }
  return out;
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> words;
  std::string word;
  for (char c : commandLine) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word), word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

bool RunBuiltin(const std::string& commandLine, std::string& external) {
  external.clear();
  std::vector<std::string> words = SplitCommandLine(commandLine);
  if (words.empty()) return true;
  std::string verb = Upper(words[0]);
  if (verb == "IF") {
    size_t i = 1;
    bool negate = i < words.size() && Upper(words[i]) == "NOT";
    if (negate) ++i;
    if (i + 1 >= words.size() || Upper(words[i]) != "EXIST") return true;
    // With NOT, a missing file gives false != true, so the condition holds.
    bool holds = FileExists(words[i + 1]) != negate;
    if (!holds) return true;
    // For "IF NOT EXIST A DEL B", i is 2 and the command starts at word 4. Nested IFs recurse, and
    // an empty command returns true.
    return RunBuiltin(Join(words, i + 2), external);
  }
  try {
    if ((verb == "DEL" || verb == "ERASE") && words.size() >= 2) {
      if (FileExists(words[1])) DeleteFile(words[1]);
      return true;
    }
    if (verb == "COPY" && words.size() >= 3) {
      CopyFile(words[1], words[2]);
      return true;
    }
  } catch (const DoorError&) {
    return true;
  }
  external = commandLine;
  return false;
}

}  // namespace hatchwork::platform
