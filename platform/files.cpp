#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/dos_error.h"
#include "platform/platform.h"
#include "platform/posix/clock.h"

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
    case ENOENT: return IsDirectory(ParentOf(path)) ? 53 : 76;
    case ENOTDIR: return 76;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return 70;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 61;
    case ENAMETOOLONG:
    case EINVAL: return 64;
    case EIO: return 57;
    default: return 75;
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

// Opens without waiting (a FIFO with no writer would hold open() for good)
// and takes regular files only: a FIFO or a device never ends or never
// holds still, and a socket is no file.
int OpenRegular(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
  while (fd < 0 && errno == EINTR);
  // ENXIO: a FIFO opened for writing with no reader.
  if (fd < 0 && errno == ENXIO) throw DoorError(75);
  if (fd < 0) Fail(errno, path);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw DoorError(75);
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl != -1) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

int OpenForReading(const std::string& path) { return OpenRegular(path, O_RDONLY); }

// The pattern's six trailing X replaced by letters, as mkstemp does, for
// a name that linkat creates.
std::string UniqueName(std::string pattern, int attempt) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  unsigned long v = static_cast<unsigned long>(ts.tv_nsec) ^ (static_cast<unsigned long>(getpid()) << 16) ^
                    static_cast<unsigned long>(attempt) * 2654435761u;
  for (size_t i = pattern.size() - 6; i < pattern.size(); ++i) {
    pattern[i] = kLetters[v % 62];
    v /= 62;
  }
  return pattern;
}

// Whether unnamed scratch files can be given a name later (O_TMPFILE with
// linkat through /proc).
bool UnnamedScratchFiles() {
  static const bool available = access("/proc/self/fd", X_OK) == 0;
  return available;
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

TextInput::TextInput(std::string_view dosPath, size_t maxLine)
    : path_(ResolvePath(dosPath)), maxLine_(maxLine) {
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
    const char* cr =
        static_cast<const char*>(std::memchr(from, '\r', end ? static_cast<size_t>(end - from) : left));
    if (cr) end = cr;
    const size_t take = end ? static_cast<size_t>(end - from) : left;
    if (line.size() + take > maxLine_) throw DoorError(23);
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

bool SameFile(std::string_view a, std::string_view b) {
  struct stat x, y;
  return stat(ResolvePath(a).c_str(), &x) == 0 && stat(ResolvePath(b).c_str(), &y) == 0 &&
         x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

void DeleteFile(std::string_view dosPath) {
  std::string path = ResolvePath(dosPath);
  if (IsDirectory(path)) throw DoorError(75);
  if (::unlink(path.c_str()) != 0) Fail(errno, path);
}

void CopyFile(std::string_view from, std::string_view to) {
  std::string bytes = ReadWholeFile(from);
  // A copy is another program's work (a built-in command): no file events.
  ReplaceFile(Platform{}, to, bytes);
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

FileReplacement::FileReplacement(const Platform& platform, std::string_view dosPath)
    : events_(platform.files), path_(ResolvePath(dosPath)) {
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
      // Only a regular file is replaced: a device or a FIFO put there on
      // purpose stays what it is.
      if (!S_ISREG(st.st_mode)) throw DoorError(75);
      existed = true;
      mode = st.st_mode & 07777;
      if (access(path_.c_str(), W_OK) != 0) Fail(errno, path_);
    }
  }
  dir_ = ParentOf(path_);
  if (!IsDirectory(dir_)) throw DoorError(76);
  if (!existed) {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (UnnamedScratchFiles()) {
    fd_ = ::open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    // File systems without unnamed files take the named scratch file below.
    if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) Fail(errno, path_);
  }
  if (fd_ < 0) {
    std::string name = ScratchName();
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    fd_ = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd_ < 0) Fail(errno, path_);
    temp_ = buffer.data();
  }
  if (fchmod(fd_, mode) != 0) Abandon(errno);
}

std::string FileReplacement::ScratchName() const {
  std::string base = path_.substr(path_.find_last_of('/') + 1);
  return (dir_ == "/" ? "" : dir_) + "/." + base + ".XXXXXX";
}

FileReplacement::~FileReplacement() {
  if (fd_ >= 0) {
    ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }
}

void FileReplacement::Abandon(int error) {
  ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  Fail(error, path_);
}

void FileReplacement::Write(std::string_view bytes) {
  if (fd_ < 0) throw DoorError(75);
  if (!WriteAll(fd_, bytes)) Abandon(errno);
}

void FileReplacement::Commit() {
  if (fd_ < 0) throw DoorError(75);
  if (fsync(fd_) != 0) Abandon(errno);
  if (events_ != nullptr) events_->BeforeReplace(path_);
  if (temp_.empty()) {
    // The complete file gets its scratch name only now, for the one step
    // to the rename.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100 && temp_.empty(); ++attempt) {
      const std::string name = UniqueName(ScratchName(), attempt);
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temp_ = name;
      } else if (errno != EEXIST) {
        Abandon(errno);
      }
    }
    if (temp_.empty()) Abandon(EEXIST);
  }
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

void ReplaceFile(const Platform& platform, std::string_view dosPath, std::string_view bytes) {
  FileReplacement file(platform, dosPath);
  file.Write(bytes);
  file.Commit();
}

LockedFile::LockedFile(std::string_view dosPath) : path_(ResolvePath(dosPath)) { Open(); }

void LockedFile::Open() {
  try {
    try {
      fd_ = OpenRegular(path_, O_WRONLY | O_APPEND);
      return;
    } catch (const DoorError& e) {
      if (e.number() != 53) throw;
    }
    // Made here only when no one else made it in the meantime. A dangling
    // link (O_EXCL never follows one) has its target made the plain way.
    int fd;
    do fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      fd_ = fd;
      created_ = true;
      return;
    }
    if (errno != EEXIST) Fail(errno, path_);
    fd_ = OpenRegular(path_, O_WRONLY | O_APPEND | O_CREAT, 0666);
  } catch (const DoorError& e) {
    // With O_CREAT a missing file is made: ENOENT means a directory on the
    // way is missing (also behind a link to another node's list).
    if (e.number() == 53) throw DoorError(76);
    throw;
  }
}

LockedFile::~LockedFile() {
  // A file this lock made and nothing was appended to goes again, so that
  // a door that changed nothing leaves no empty list behind. Removed only
  // under the lock; a waiting node sees it gone and opens the path anew.
  struct stat st;
  if (locked_ && created_ && fstat(fd_, &st) == 0 && st.st_size == 0) {
    char real[PATH_MAX];
    if (realpath(path_.c_str(), real) != nullptr) ::unlink(real);
  }
  if (locked_) flock(fd_, LOCK_UN);
  ::close(fd_);
}

bool LockedFile::TryLock() {
  if (locked_) return true;
  for (;;) {
    int r;
    do r = flock(fd_, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
      if (errno != EWOULDBLOCK) Fail(errno, path_);
      return false;
    }
    // The holder before may have removed the file it had made: the lock is
    // then on a file no longer under this name.
    struct stat held, named;
    if (fstat(fd_, &held) == 0 && held.st_nlink > 0 && stat(path_.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      return locked_ = true;
    flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
    created_ = false;
    Open();
  }
}

bool LockedFile::LockWithin(double seconds, double napSeconds, const std::function<double()>& now,
                            const std::function<bool(double until)>& nap) {
  const double deadline = now() + seconds;
  while (!TryLock()) {
    const double at = now();
    if (at >= deadline || !nap(std::min(at + napSeconds, deadline))) return false;
  }
  return true;
}

void LockedFile::Append(std::string_view bytes) {
  // The lock keeps a failed append's undo from cutting another node's line.
  if (!locked_) throw DoorError(70);
  struct stat st;
  off_t before = fstat(fd_, &st) == 0 ? st.st_size : -1;
  beforeAppend_ = before;
  bool ok = WriteAll(fd_, bytes);
  int error = errno;
  // Leave no half line behind. Should the cut fail as well, the write's own
  // error is still the one reported.
  if (!ok && before >= 0) {
    [[maybe_unused]] const int cut = ftruncate(fd_, before);
  }
  if (ok && fsync(fd_) != 0 && errno != EINVAL) {
    ok = false;
    error = errno;
  }
  if (!ok) Fail(error, path_);
}

void LockedFile::TakeBackLastAppend() {
  if (locked_ && beforeAppend_ >= 0 && ftruncate(fd_, beforeAppend_) == 0) fsync(fd_);
  beforeAppend_ = -1;
}

void AppendToFile(const Platform& p, std::string_view dosPath, std::string_view bytes) {
  LockedFile file(dosPath);
  // Another node's lock is waited for a bounded time, in short naps through
  // the platform's waiter so that a termination request ends the wait.
  const bool platformTime = p.clock != nullptr && p.waiter != nullptr;
  const std::function<double()> now = [&] {
    return platformTime ? p.clock->Monotonic() : posix::MonotonicSeconds();
  };
  auto nap = [&](double until) {
    if (platformTime) {
      p.waiter->WaitUntil(until, kWaitNothing);
      // Back before the nap's end: the door is asked to end.
      return now() >= until;
    }
    const double left = until - now();
    if (left > 0) {
      struct timespec ts {
        0, static_cast<long>(left * 1e9)
      };
      nanosleep(&ts, nullptr);
    }
    return true;
  };
  constexpr double kNap = 0.1;
  if (!file.LockWithin(kLockWaitSeconds, kNap, now, nap)) throw DoorError(70);
  file.Append(bytes);
}

}  // namespace hatchwork::platform
