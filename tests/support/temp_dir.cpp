/*
 * Gives tests a scratch working directory, a lowered file-size limit and whole-file reads and
 * writes. TempDir and FileSizeLimit change state of the whole process and restore the previous
 * directory or soft limit when destroyed, so nested objects must end in reverse order.
 */
#include "support/temp_dir.h"

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace hatchwork::testing {

TempDir::TempDir() {
  namespace fs = std::filesystem;
  previous_ = fs::current_path().string();
  std::string pattern = (fs::temp_directory_path() / "tollbooth-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern has to be a writable string.
  char* made = mkdtemp(pattern.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
  fs::current_path(path_);
}

TempDir::~TempDir() {
  namespace fs = std::filesystem;
  // Errors are collected here because an exception leaving a destructor would terminate the
  // process.
  std::error_code ec;
  fs::current_path(previous_, ec);
  // Make read-only leftovers removable.
  for (auto it = fs::recursive_directory_iterator(path_, ec); it != fs::recursive_directory_iterator();
       it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

size_t EntriesIn(const std::string& dir) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++n;
  return n;
}

FileSizeLimit::FileSizeLimit(unsigned long bytes) {
  // By default this signal ends the process; ignored, a write past the limit fails with EFBIG
  // instead.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  previous_ = limit.rlim_cur;
  // Only the soft limit moves, so the destructor can raise it again without privileges.
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = previous_;
  setrlimit(RLIMIT_FSIZE, &limit);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Fixture(const std::string& name) {
  return ReadFile(std::string(TOLLBOOTH_FIXTURES) + "/" + name);
}

}  // namespace hatchwork::testing
