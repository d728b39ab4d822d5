// DOS file services on POSIX, with DOS name rules: "\" separates
// directories like "/"; a name that does not exist exactly is matched
// without regard to case, component by component; a new file gets the name
// as given. Failures throw DoorError with the DOS error number:
// 53 file not found, 76 path not found, 62 input past end, 61 disk full,
// 70 permission denied, 64 bad file name, 75 path/file access error,
// 23 line buffer overflow. Only regular files are read, replaced or
// appended to: a FIFO, a device or a socket gives 75 at once, without
// waiting in open() and without anything being replaced.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace hatchwork::platform {

// The real path for a DOS-style path. Existing components are found
// case-insensitively; the rest is kept as given.
std::string ResolvePath(std::string_view dosPath);

// The longest line a text file may hold: drop files, configuration files
// and the door's own files have short lines, and a longer one is a broken
// file, refused before it is held whole.
inline constexpr size_t kMaxLineLength = 4096;

// A text file open for whole-line reads. A line ends at CR LF, a lone CR
// or a bare LF; a last line without a line end is still a line. A line
// longer than maxLine throws 23.
class TextInput {
 public:
  explicit TextInput(std::string_view dosPath, size_t maxLine = kMaxLineLength);  // throws 53, 76, 70, 64, 75
  ~TextInput();
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;

  bool AtEnd();                      // no further line
  std::string ReadLine();            // throws 62 at the end
  void ReadLine(std::string& line);  // the same into a string kept by the caller
  int64_t Length() const;            // bytes in the file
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
  size_t maxLine_ = kMaxLineLength;
};

// Whole-file operations.
std::string ReadWholeFile(std::string_view dosPath);  // throws 53, 76, 70, 64
int64_t FileLength(std::string_view dosPath);
bool FileExists(std::string_view dosPath);
// True when both paths lead to one existing file (links followed).
bool SameFile(std::string_view a, std::string_view b);
void DeleteFile(std::string_view dosPath);  // throws 53 when missing
void CopyFile(std::string_view from, std::string_view to);

// Record n (1-based) of a file of fixed-size records. Throws 63 for n < 1,
// 62 when the file does not hold the whole record.
std::string ReadRecord(std::string_view dosPath, int64_t recordNumber, size_t recordSize);

// Replaces the file's contents as one step: the new bytes go to a file
// beside it, are flushed, and the new file is renamed over the old one,
// keeping its permissions. A symbolic link stays and its target is replaced.
// A failure leaves the old file whole. The new bytes go to a file with no
// name until they are complete, so a door killed while writing leaves
// nothing behind. The platform's file events see the complete file just
// before the rename.
void ReplaceFile(const Platform& platform, std::string_view dosPath, std::string_view bytes);

// ReplaceFile in pieces, for contents too large to hold whole: the bytes
// go to the file beside it as they come, and Commit flushes it and renames
// it over the old one. Until Commit has succeeded the old file is as it
// was; a replacement abandoned (a failure, or destroyed uncommitted)
// leaves nothing behind. Throws as ReplaceFile does.
class FileReplacement {
 public:
  FileReplacement(const Platform& platform, std::string_view dosPath);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  void Write(std::string_view bytes);
  void Commit();

 private:
  [[noreturn]] void Abandon(int error);
  std::string ScratchName() const;
  FileEvents* events_;
  std::string path_;
  std::string dir_;
  std::string temp_;  // empty while the scratch file has no name
  int fd_ = -1;
};

// A file open for appending (created when missing) with an exclusive lock
// that every node's door takes before it appends (flock). The lock is not
// waited for here, so that the waiting caller decides how long and what it
// answers meanwhile.
class LockedFile {
 public:
  explicit LockedFile(std::string_view dosPath);  // throws as AppendToFile
  ~LockedFile();
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  bool TryLock();  // true when the lock is held now
  // Tries until the lock is held (true) or `seconds` have passed on now()
  // (false). Between tries nap(until) waits, at most until then; a nap
  // that returns false gives up at once (false).
  bool LockWithin(double seconds, double napSeconds, const std::function<double()>& now,
                  const std::function<bool(double until)>& nap);
  // One write at the end, under the lock: a failure leaves no part of it.
  void Append(std::string_view bytes);
  // Cuts the file back to its length before the last Append (lock held).
  void TakeBackLastAppend();

 private:
  void Open();
  std::string path_;
  int fd_ = -1;
  bool locked_ = false;
  bool created_ = false;  // made by this lock
  int64_t beforeAppend_ = -1;
};

// How long AppendToFile waits for another node's lock before it gives up
// with 70.
inline constexpr double kLockWaitSeconds = 30;

// Appends the bytes with a single write (creating the file when missing),
// so that writers on other nodes never interleave with it. The lock is
// waited for on the call's clock and waiter; a termination request ends
// the wait at once with 70. A program without them (no clock or no
// waiter) naps on the monotonic clock instead.
void AppendToFile(const Platform& platform, std::string_view dosPath, std::string_view bytes);

// Line-end convention of written text files.
inline constexpr std::string_view kCrLf = "\r\n";

}  // namespace hatchwork::platform
