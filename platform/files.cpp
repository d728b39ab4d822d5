#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <vector>

#include "platform/dos_error.h"

namespace hatchwork::platform {

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ParentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// DOS error number for a failed system call on path.
int16_t ErrorFor(int error, const std::string& path) {
  switch (error) {
    case ENOENT:
      return IsDirectory(ParentOf(path)) ? 53 : 76;
    case ENOTDIR:
      return 76;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return 70;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 61;
    case ENAMETOOLONG:
    case EINVAL:
      return 64;
    case EIO:
      return 57;
    default:
      return 75;
  }
}

[[noreturn]] void Fail(int error, const std::string& path) { throw DoorError(ErrorFor(error, path)); }

// Writes everything, retrying short writes; false with errno set on failure.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

int OpenForReading(const std::string& path) {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) Fail(errno, path);
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw DoorError(75);
  }
  return fd;
}

}  // namespace

std::string ResolvePath(std::string_view dosPath) {
  std::string path(dosPath);
  for (char& c : path)
    if (c == '\\') c = '/';
  // A drive letter names no drive here; the path after it is taken as is.
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    path.erase(0, 2);
  if (path.empty() || Exists(path)) return path;

  std::string resolved = path[0] == '/' ? "/" : "";
  size_t pos = path[0] == '/' ? 1 : 0;
  bool matching = true;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    std::string part = path.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty()) continue;
    std::string candidate = resolved + part;
    if (matching && !Exists(candidate) && part != "." && part != "..") {
      std::string dir = resolved.empty() ? "." : resolved;
      bool found = false;
      if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
          if (SameIgnoringCase(e->d_name, part)) {
            candidate = resolved + e->d_name;
            found = true;
            break;
          }
        }
        closedir(d);
      }
      if (!found) matching = false;
    }
    resolved = candidate;
    if (pos <= path.size()) resolved += '/';
  }
  return resolved;
}

TextInput::TextInput(std::string_view dosPath) : path_(ResolvePath(dosPath)) {
  fd_ = OpenForReading(path_);
  struct stat st;
  if (fstat(fd_, &st) == 0) length_ = st.st_size;
  // A Ctrl-Z as the last byte is the old DOS end-of-file mark, not a line.
  remaining_ = length_;
  char last = 0;
  if (length_ > 0 && ::pread(fd_, &last, 1, length_ - 1) == 1 && last == '\x1a') --remaining_;
}

TextInput::~TextInput() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TextInput::Length() const { return length_; }

bool TextInput::Fill() {
  if (eof_) return false;
  constexpr int64_t kChunk = 65536;
  size_t want = static_cast<size_t>(std::min(remaining_, kChunk));
  // The bytes read go straight behind what is still unread.
  buffer_.erase(0, pos_);
  pos_ = 0;
  const size_t kept = buffer_.size();
  buffer_.resize(kept + want);
  ssize_t n = 0;
  if (want > 0) {
    do n = ::read(fd_, buffer_.data() + kept, want);
    while (n < 0 && errno == EINTR);
  }
  buffer_.resize(kept + static_cast<size_t>(std::max<ssize_t>(n, 0)));
  if (n < 0) Fail(errno, path_);
  remaining_ -= n;
  if (n == 0) {
    eof_ = true;
    return false;
  }
  return true;
}

bool TextInput::AtEnd() {
  while (pos_ >= buffer_.size())
    if (!Fill()) return true;
  return false;
}

std::string TextInput::ReadLine() {
  std::string line;
  ReadLine(line);
  return line;
}

void TextInput::ReadLine(std::string& line) {
  if (AtEnd()) throw DoorError(62);
  line.clear();
  for (;;) {
    // The line's bytes are taken in one piece up to its end.
    const char* from = buffer_.data() + pos_;
    const size_t left = buffer_.size() - pos_;
    const char* end = static_cast<const char*>(std::memchr(from, '\n', left));
    const char* cr = static_cast<const char*>(std::memchr(from, '\r', end ? static_cast<size_t>(end - from) : left));
    if (cr) end = cr;
    if (end) {
      line.append(from, static_cast<size_t>(end - from));
      pos_ += static_cast<size_t>(end - from) + 1;
      if (*end == '\r') {
        // A line feed right after the CR belongs to the same line end.
        if (pos_ >= buffer_.size()) Fill();
        if (pos_ < buffer_.size() && buffer_[pos_] == '\n') ++pos_;
      }
      return;
    }
    line.append(from, left);
    pos_ = buffer_.size();
    if (!Fill()) return;
  }
}

std::string ReadWholeFile(std::string_view dosPath) {
  std::string path = ResolvePath(dosPath);
  int fd = OpenForReading(path);
  std::string data;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      Fail(e, path);
    }
    if (n == 0) break;
    data.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

int64_t FileLength(std::string_view dosPath) {
  std::string path = ResolvePath(dosPath);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) Fail(errno, path);
  return st.st_size;
}

bool FileExists(std::string_view dosPath) {
  struct stat st;
  return stat(ResolvePath(dosPath).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void DeleteFile(std::string_view dosPath) {
  std::string path = ResolvePath(dosPath);
  if (IsDirectory(path)) throw DoorError(75);
  if (::unlink(path.c_str()) != 0) Fail(errno, path);
}

void CopyFile(std::string_view from, std::string_view to) {
  std::string bytes = ReadWholeFile(from);
  ReplaceFile(to, bytes);
}

std::string ReadRecord(std::string_view dosPath, int64_t recordNumber, size_t recordSize) {
  if (recordNumber < 1) throw DoorError(63);
  std::string path = ResolvePath(dosPath);
  int fd = OpenForReading(path);
  std::string record(recordSize, '\0');
  size_t got = 0;
  off_t offset = static_cast<off_t>((recordNumber - 1) * static_cast<int64_t>(recordSize));
  while (got < recordSize) {
    ssize_t n = ::pread(fd, record.data() + got, recordSize - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      Fail(e, path);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got < recordSize) throw DoorError(62);
  return record;
}

FileReplacement::FileReplacement(std::string_view dosPath) : path_(ResolvePath(dosPath)) {
  // A symbolic link stays; the file it points to is the one replaced.
  char real[PATH_MAX];
  struct stat st;
  bool existed = false;
  mode_t mode = 0;
  if (lstat(path_.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      if (realpath(path_.c_str(), real) != nullptr) {
        path_ = real;
      } else {
        // A dangling link: create its target.
        ssize_t n = readlink(path_.c_str(), real, sizeof real - 1);
        if (n > 0) {
          real[n] = '\0';
          std::string target(real);
          path_ = target[0] == '/' ? target : ParentOf(path_) + "/" + target;
        }
      }
    }
    if (stat(path_.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) throw DoorError(75);
      existed = true;
      mode = st.st_mode & 07777;
      if (access(path_.c_str(), W_OK) != 0) Fail(errno, path_);
    }
  }
  dir_ = ParentOf(path_);
  if (!IsDirectory(dir_)) throw DoorError(76);
  std::string base = path_.substr(path_.find_last_of('/') + 1);
  std::string temp = (dir_ == "/" ? "" : dir_) + "/." + base + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) Fail(errno, path_);
  temp_ = name.data();
  if (!existed) {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(fd_, mode) != 0) Abandon(errno);
}

FileReplacement::~FileReplacement() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(temp_.c_str());
  }
}

void FileReplacement::Abandon(int error) {
  ::close(fd_);
  fd_ = -1;
  ::unlink(temp_.c_str());
  Fail(error, path_);
}

void FileReplacement::Write(std::string_view bytes) {
  if (fd_ < 0) throw DoorError(75);
  if (!WriteAll(fd_, bytes)) Abandon(errno);
}

void FileReplacement::Commit() {
  if (fd_ < 0) throw DoorError(75);
  if (fsync(fd_) != 0) Abandon(errno);
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 || ::rename(temp_.c_str(), path_.c_str()) != 0) {
    int error = errno;
    ::unlink(temp_.c_str());
    Fail(error, path_);
  }
  int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    ::close(dfd);
  }
}

void ReplaceFile(std::string_view dosPath, std::string_view bytes) {
  FileReplacement file(dosPath);
  file.Write(bytes);
  file.Commit();
}

void AppendToFile(std::string_view dosPath, std::string_view bytes) {
  std::string path = ResolvePath(dosPath);
  int fd;
  do fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  // With O_CREAT a missing file is made: ENOENT means a directory on the
  // way is missing (also behind a link to another node's list).
  if (fd < 0 && errno == ENOENT) throw DoorError(76);
  if (fd < 0) Fail(errno, path);
  // The lock keeps a failed append's undo from cutting another node's line.
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat st;
  off_t before = fstat(fd, &st) == 0 ? st.st_size : -1;
  bool ok = WriteAll(fd, bytes);
  int error = errno;
  // Leave no half line behind. Should the cut fail as well, the write's own
  // error is still the one reported.
  if (!ok && before >= 0) {
    [[maybe_unused]] const int cut = ftruncate(fd, before);
  }
  if (ok && fsync(fd) != 0 && errno != EINVAL) {
    ok = false;
    error = errno;
  }
  flock(fd, LOCK_UN);
  ::close(fd);
  if (!ok) Fail(error, path);
}

}  // namespace hatchwork::platform
