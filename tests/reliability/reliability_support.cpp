/*
 * Gives the tests an outside view of the door, taken from /proc and from the file system rather
 * than from the door itself. The helpers keep no state between calls, so a test takes one reading
 * before an event and another after it, then compares the two. The caller's script and the figures
 * for the report are kept here too.
 */
#include "reliability/reliability_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace hatchwork::reliability {

std::vector<pid_t> SessionProcesses(pid_t sid) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    // Entries such as "self" or "12x" are not processes; only a name that is a whole positive
    // number passes.
    if (pid <= 0 || *end != '\0') continue;
    // Read with read(): a process that ends meanwhile fails the read
    // (ESRCH), which a stream would throw for.
    std::string stat;
    const int fd = open(("/proc/" + std::string(e->d_name) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[1024];
    const ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    if (n <= 0) continue;
    stat.assign(buf, static_cast<size_t>(n));
    // The program name may itself hold spaces and parentheses, as in "7 (a) b) S 1 7 7", so the
    // fields are counted from the last ')'.
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream rest(stat.substr(paren + 2));
    char state = 0;
    long ppid = 0, pgrp = 0, session = 0;
    rest >> state >> ppid >> pgrp >> session;
    if (session == sid && state != 'Z' && state != 'X') found.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return found;
}

std::map<std::string, std::string> FilesUnder(const std::string& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream f(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    files[e.path().lexically_relative(dir).string()] = ss.str();
  }
  return files;
}

unsigned long InodeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<unsigned long>(st.st_ino) : 0;
}

// One static object serves every call, so begin() and end() from two calls belong together, and it
// is built on first use, even from another file's static initializer.
const Steps& StepsToTransfer() {
  static const Steps steps = {
      {"to Continue", "\r"},
      {"Please enter your selection now: ", "A"},
      {"transfer is started.", ""},
      {"to Continue", "\r"},
      {"Please enter the letter of your choice now: >> ", "z"},
      {"to BEGIN the transfer", "B"},
  };
  return steps;
}

double CpuSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return -1;
  std::istringstream rest(stat.substr(paren + 2));
  std::string field;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i < 14; ++i) rest >> field;
  unsigned long long user = 0, system = 0;
  rest >> user >> system;
  // Ticks become seconds: 150 user and 50 system ticks at 100 per second give 2.0.
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void Figure(const std::string& name, const std::string& value) {
  ::testing::Test::RecordProperty(name, value);
}

void Figure(const std::string& name, double value) {
  char text[32];
  // Three decimals keep milliseconds: 0.12345 is recorded as "0.123".
  std::snprintf(text, sizeof text, "%.3f", value);
  ::testing::Test::RecordProperty(name, text);
}

}  // namespace hatchwork::reliability
