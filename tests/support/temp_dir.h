// A temporary directory that a test works in: created fresh, made the
// current directory, removed with everything in it at the end.
#pragma once

#include <cstddef>
#include <string>

namespace hatchwork::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string previous_;
};

// How many entries a directory holds (to see that nothing was left beside a file).
size_t EntriesIn(const std::string& dir);

// Holds the process's file-size limit at bytes while it lives, so that a
// write past it fails as a full disk does (SIGXFSZ ignored).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  unsigned long previous_ = 0;
};

// Small file helpers for fixtures.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
std::string Fixture(const std::string& name);  // bytes of tests/fixtures/name

}  // namespace hatchwork::testing
