// DOS file services on POSIX, with DOS name rules: "\" separates
// directories like "/"; a name that does not exist exactly is matched
// without regard to case, component by component; a new file gets the name
// as given. Failures throw DoorError with the DOS error number:
// 53 file not found, 76 path not found, 62 input past end, 61 disk full,
// 70 permission denied, 64 bad file name, 75 path/file access error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace hatchwork::platform {

// The real path for a DOS-style path. Existing components are found
// case-insensitively; the rest is kept as given.
std::string ResolvePath(std::string_view dosPath);

// A text file open for whole-line reads. A line ends at CR LF, a lone CR
// or a bare LF; a last line without a line end is still a line.
class TextInput {
 public:
  explicit TextInput(std::string_view dosPath);  // throws 53, 76, 70, 64
  ~TextInput();
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;

  bool AtEnd();             // no further line
  std::string ReadLine();   // throws 62 at the end
  void ReadLine(std::string& line);  // the same into a string kept by the caller
  int64_t Length() const;   // bytes in the file
  const std::string& Path() const { return path_; }

 private:
  bool Fill();
  int fd_ = -1;
  std::string path_;
  std::string buffer_;
  size_t pos_ = 0;
  bool eof_ = false;
  int64_t length_ = 0;
  int64_t remaining_ = 0;  // bytes still to read, without a final Ctrl-Z
};

// Whole-file operations.
std::string ReadWholeFile(std::string_view dosPath);  // throws 53, 76, 70, 64
int64_t FileLength(std::string_view dosPath);
bool FileExists(std::string_view dosPath);
void DeleteFile(std::string_view dosPath);            // throws 53 when missing
void CopyFile(std::string_view from, std::string_view to);

// Record n (1-based) of a file of fixed-size records. Throws 63 for n < 1,
// 62 when the file does not hold the whole record.
std::string ReadRecord(std::string_view dosPath, int64_t recordNumber, size_t recordSize);

// Replaces the file's contents as one step: the new bytes go to a file
// beside it, are flushed, and the new file is renamed over the old one,
// keeping its permissions. A symbolic link stays and its target is replaced.
// A failure leaves the old file whole.
void ReplaceFile(std::string_view dosPath, std::string_view bytes);

// ReplaceFile in pieces, for contents too large to hold whole: the bytes
// go to the file beside it as they come, and Commit flushes it and renames
// it over the old one. Until Commit has succeeded the old file is as it
// was; a replacement abandoned (a failure, or destroyed uncommitted)
// leaves nothing behind. Throws as ReplaceFile does.
class FileReplacement {
 public:
  explicit FileReplacement(std::string_view dosPath);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  void Write(std::string_view bytes);
  void Commit();

 private:
  [[noreturn]] void Abandon(int error);
  std::string path_;
  std::string dir_;
  std::string temp_;
  int fd_ = -1;
};

// Appends the bytes with a single write (creating the file when missing),
// so that writers on other nodes never interleave with it.
void AppendToFile(std::string_view dosPath, std::string_view bytes);

// Line-end convention of written text files.
inline constexpr std::string_view kCrLf = "\r\n";

}  // namespace hatchwork::platform
