/*
 * Runs one drop-file reader, and its writer if it has one, on files laid out in a scratch
 * directory. RunReader copies the fixtures first and writes the input after them, then calls the
 * target. The directory lasts for the whole process, so each input overwrites the files of the one
 * before.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "caller/door_context.h"
#include "framework/reset.h"
#include "platform/memory/sim.h"
#include "reader_fuzz.h"

namespace hatchwork::fuzz {

namespace {
std::string& Scratch() {
  static std::string dir = [] {
    std::string pattern = "/tmp/tollbooth-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    if (chdir(pattern.c_str()) != 0) throw std::runtime_error("chdir");
    // The exit handler can capture nothing, so the path has to be static; as it is built before
    // atexit is called, it is destroyed only after the handler has run.
    static std::string removeAtExit = pattern;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removeAtExit, ec);
    });
    return pattern;
  }();
  return dir;
}
}  // namespace

std::string WriteInput(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = Scratch() + "/" + name;
  if (size_t slash = name.find_last_of('/'); slash != std::string::npos)
    std::filesystem::create_directories(Scratch() + "/" + name.substr(0, slash));
  // Truncating drops the tail of a longer earlier input; the stream closes on return, before a
  // reader opens the file.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

void ResetWorld() {
  // Static, so that the installed platform outlives this call.
  static std::unique_ptr<platform::SimPlatform> sim;
  sim = std::make_unique<platform::SimPlatform>();
  sim->Install();
  ResetAll();
}

int RunReader(const ReaderTarget& target, const uint8_t* data, size_t size) {
  ReaderCall fresh;
  CallState& call = fresh.call;
  // Afresh for every input: the writer may have rewritten them.
  // "fixture=place" puts a fixture under another name.
  for (std::string name : target.companions) {
    std::string place = name.substr(name.find_last_of('/') + 1);
    // For example, pcboard/USERS=MAIN/USERS copies pcboard/USERS to MAIN/USERS, while a plain
    // pcboard/PCBOARD.SYS goes to PCBOARD.SYS.
    if (size_t eq = name.find('='); eq != std::string::npos) {
      place = name.substr(eq + 1);
      name.resize(eq);
    }
    if (size_t slash = place.find_last_of('/'); slash != std::string::npos)
      std::filesystem::create_directories(place.substr(0, slash));
    // Called with no bytes, for the path and its folders; the copy then replaces the empty file.
    std::string at = WriteInput(place, nullptr, 0);
    std::filesystem::copy_file(std::string(TOLLBOOTH_FIXTURES) + "/dropfiles/" + name, at,
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::string path = WriteInput(target.inputName, data, size);
  std::string folder = path.substr(0, path.find_last_of('/') + 1);
  call.door.dropFilePath = folder + target.dropFileName;
  try {
    target.read(call);
    if (target.write) target.write(call);
  } catch (const DoorError&) {
  } catch (const ReaderEnd&) {
  }
  return 0;
}

}  // namespace hatchwork::fuzz
