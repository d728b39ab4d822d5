// What the files piece does with things that are not ordinary files, with
// lines that are too long, with another holder of a lock, and with a writer
// killed halfway.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/memory/sim.h"
#include "support/error_of.h"
#include "support/temp_dir.h"

namespace hatchwork::platform {
namespace {

using hatchwork::testing::EntriesIn;
using hatchwork::testing::ReadFile;
using hatchwork::testing::TempDir;
using hatchwork::testing::WriteFile;

using hatchwork::testing::ErrorOf;

// lstat reports a link itself, not its target. A missing path gives 0, which matches no file kind,
// so a file that has vanished also fails the comparison.
mode_t KindOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// A listening socket at path (closed when the test ends).
struct SocketFile {
  explicit SocketFile(const std::string& path) {
    fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The copy stops one byte short of the array, which was zeroed, so the path always ends in a
    // NUL; a longer path would be cut.
    path.copy(a.sun_path, sizeof a.sun_path - 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) ADD_FAILURE();
  }
  // Closing the descriptor does not remove the socket's name from the directory.
  ~SocketFile() { close(fd); }
  int fd = -1;
};

TEST(FileKinds, AFifoASocketOrADirectoryIsRefusedAtOnceAndStaysWhatItIs) {
  TempDir dir;
  ASSERT_EQ(mkfifo("fifo.txt", 0644), 0);
  SocketFile socketFile(dir / "socket.txt");
  mkdir("folder.txt", 0755);
  struct Operation {
    const char* name;
    std::function<void(const std::string&)> run;
  };
  // Every way of reading, writing or replacing a file gets the same names, and each has to refuse
  // them with the same error.
  const std::vector<Operation> operations = {
      {"text input", [](const std::string& p) { TextInput in(p); }},
      {"whole file", [](const std::string& p) { ReadWholeFile(p); }},
      {"record", [](const std::string& p) { ReadRecord(p, 1, 128); }},
      {"replacement", [](const std::string& p) { ReplaceFile(Platform{}, p, "new"); }},
      {"pieces", [](const std::string& p) { FileReplacement f(Platform{}, p); }},
      {"append", [](const std::string& p) { AppendToFile(Platform{}, p, "line\r\n"); }},
      {"copy onto", [](const std::string& p) { CopyFile("plain.txt", p); }},
  };
  // The copy needs a readable source, so that its refusal can only come from the target.
  WriteFile("plain.txt", "plain");
  for (const char* name : {"fifo.txt", "FIFO.TXT", "socket.txt", "folder.txt"}) {
    // KindOf needs the name as it is on disk, and FIFO.TXT exists there only as fifo.txt.
    const std::string real = ResolvePath(name);
    const mode_t kind = KindOf(real);
    for (const Operation& op : operations) {
      SCOPED_TRACE(std::string(name) + " / " + op.name);
      // A FIFO with no writer would hold a blocking open() for good.
      EXPECT_EQ(ErrorOf([&] { op.run(name); }), 75);
      // Replacing by rename would have put an ordinary file in the place of the FIFO or socket.
      EXPECT_EQ(KindOf(real), kind);
    }
  }
  // The four are the FIFO, the socket, the folder and plain.txt.
  EXPECT_EQ(EntriesIn(dir.path()), 4u) << "no scratch file beside them";
}

TEST(FileKinds, ADeviceIsNotReadAsAFile) {
  TempDir dir;
  // Only reads here: a device is never written by a test.
  ASSERT_EQ(symlink("/dev/zero", "zero.sys"), 0);
  // The name is a link, so the check has to look at what it leads to. /dev/zero has no end, and a
  // reader that took it for a file would not stop.
  EXPECT_EQ(ErrorOf([] { TextInput in("zero.sys"); }), 75);
  EXPECT_EQ(ErrorOf([] { ReadWholeFile("ZERO.SYS"); }), 75);
  EXPECT_EQ(ErrorOf([] { ReadRecord("zero.sys", 1, 64); }), 75);
}

TEST(FileKinds, SameFileFollowsLinksAndNames) {
  TempDir dir;
  WriteFile("TOLBO.Dat", "list");
  WriteFile("other.txt", "list");
  ASSERT_EQ(symlink("TOLBO.Dat", "linked.txt"), 0);
  ASSERT_EQ(link("TOLBO.Dat", "hard.txt"), 0);
  EXPECT_TRUE(SameFile("tolbo.dat", "TOLBO.Dat"));
  EXPECT_TRUE(SameFile("linked.txt", "TOLBO.DAT"));
  // A hard link is the same file under a second name, with no link to follow. In contrast,
  // other.txt has equal contents and still counts as different, and a missing file is not even the
  // same as itself.
  EXPECT_TRUE(SameFile("hard.txt", "TOLBO.Dat"));
  EXPECT_FALSE(SameFile("other.txt", "TOLBO.Dat"));
  EXPECT_FALSE(SameFile("missing.txt", "missing.txt"));
}

TEST(TextInput, ALineOverTheLimitIsABrokenFile) {
  TempDir dir;
  const size_t limit = kMaxLineLength;
  struct Case {
    const char* name;
    std::string bytes;
    int error;  // 0: every line reads
  };
  // The limit counts the characters of a line without its line end, so a full line plus CR LF
  // still reads. In the chunk case 65530 empty lines come first, so the long line starts six bytes
  // before the 65536-byte boundary and has to be counted across two reads.
  const std::vector<Case> cases = {
      {"at the limit", std::string(limit, 'x') + "\r\n", 0},
      {"at the limit, no line end", std::string(limit, 'x'), 0},
      {"at the limit with a lone CR", std::string(limit, 'x') + "\rnext", 0},
      {"one over", std::string(limit + 1, 'x') + "\r\n", 23},
      {"one over, no line end", std::string(limit + 1, 'x'), 23},
      {"after short lines", "a\r\nb\r\n" + std::string(limit + 1, 'x') + "\r\n", 23},
      // Straddles the reader's 64 KiB chunks.
      {"across a chunk", std::string(65530, '\n') + std::string(limit + 10, 'y'), 23},
      {"a 10 MB name", std::string(10 << 20, 'N') + "\r\n", 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("drop.txt", c.bytes);
    EXPECT_EQ(ErrorOf([] {
                TextInput in("drop.txt");
                std::string line;
                while (!in.AtEnd()) in.ReadLine(line);
              }),
              c.error);
  }
}

// The lock as another node holds it: the same file open on its own.
struct OtherHolder {
  // An flock lock belongs to one opening of the file, so this separate open() conflicts with the
  // code under test even inside one process. Closing the descriptor releases it.
  explicit OtherHolder(const std::string& path) : fd(open(path.c_str(), O_RDONLY | O_CREAT, 0644)) {
    EXPECT_EQ(flock(fd, LOCK_EX), 0);
  }
  ~OtherHolder() { close(fd); }
  int fd;
};

TEST(AppendToFile, AnotherHoldersLockIsWaitedForABoundedTime) {
  TempDir dir;
  WriteFile("HATCHW.ERR", "earlier\r\n");
  struct Case {
    const char* name;
    double terminationAt;  // 0: none
    double endsAt;
  };
  const std::vector<Case> cases = {
      {"held for good", 0, kLockWaitSeconds},
      {"termination request while waiting", 4.05, 4.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimPlatform sim;
    if (c.terminationAt > 0) sim.TerminationAt(c.terminationAt);
    // Made anew for each case and held until the case ends, so the append can never get the lock.
    OtherHolder other("HATCHW.ERR");
    EXPECT_EQ(ErrorOf([&] { AppendToFile(sim.Parts(), "HATCHW.ERR", "new\r\n"); }), 70);
    EXPECT_NEAR(sim.Elapsed(), c.endsAt, 0.11);
    // Short naps in the waiter, not a spin.
    EXPECT_LE(sim.waits, static_cast<int>(c.endsAt / 0.1) + 2);
    // Giving up must leave the file as it was, with no part of the new line in it.
    EXPECT_EQ(ReadFile("HATCHW.ERR"), "earlier\r\n");
  }
}

TEST(LockedFile, AFileItMadeAndLeftEmptyGoesAgain) {
  TempDir dir;
  {
    // The file does not exist yet, so opening the list makes it. Nothing is appended, and leaving
    // the block has to remove it again.
    LockedFile list("TOLBO.Dat");
    ASSERT_TRUE(list.TryLock());
  }
  EXPECT_EQ(EntriesIn(dir.path()), 0u);
  // Just as empty, but it was there beforehand, so emptiness alone must not get a file removed.
  WriteFile("kept.dat", "");
  {
    LockedFile list("kept.dat");
    ASSERT_TRUE(list.TryLock());
  }
  EXPECT_EQ(EntriesIn(dir.path()), 1u) << "a file that was there stays";
}

TEST(LockedFile, AWaiterWhoseFileWasRemovedLocksTheNewOne) {
  TempDir dir;
  // Held by pointer so that its lock can be given up in the middle of the test.
  auto first = std::make_unique<LockedFile>("TOLBO.Dat");
  ASSERT_TRUE(first->TryLock());
  LockedFile second("TOLBO.Dat");  // opens the file the first one made
  EXPECT_FALSE(second.TryLock());
  first.reset();  // made, left empty, removed under its lock
  // The second holder's descriptor still points at the file that was removed. TryLock has to
  // notice this and lock a file that bears the name, or the append would go into a file nobody can
  // open and the read below would not find it.
  ASSERT_TRUE(second.TryLock());
  second.Append("JO\r\n");
  EXPECT_EQ(ReadFile("TOLBO.Dat"), "JO\r\n");
}

TEST(LockedFile, TakeBackLeavesTheFileAsBeforeTheAppend) {
  TempDir dir;
  WriteFile("TOLBO.Dat", "A\r\n");
  LockedFile list("TOLBO.Dat");
  ASSERT_TRUE(list.TryLock());
  list.Append("B\r\n");
  EXPECT_EQ(ReadFile("TOLBO.Dat"), "A\r\nB\r\n");
  // Only the last append is undone: the file goes back from six bytes to the three it had before.
  list.TakeBackLastAppend();
  EXPECT_EQ(ReadFile("TOLBO.Dat"), "A\r\n");
}

TEST(FileReplacement, AWriterKilledHalfwayLeavesNoScratchFile) {
  TempDir dir;
  WriteFile("bulletin.txt", "the old bulletin");
  // Both kills come before any Commit, so even a completely written replacement must leave the old
  // text in place.
  for (bool written : {false, true}) {
    SCOPED_TRACE(written ? "killed after the last piece" : "killed after the first piece");
    pid_t pid = fork();
    if (pid == 0) {
      FileReplacement file(Platform{}, "bulletin.txt");
      file.Write(std::string(1 << 20, 'b'));
      if (written) file.Write("the end");
      // SIGKILL cannot be caught, so no destructor runs in the child. The test can pass only if
      // the unfinished data leaves no name in the directory without any cleaning up.
      raise(SIGKILL);
      // Keeps the child from ever running on into the parent's checks.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Confirms that the child died by a signal and did not end in some other way first.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadFile("bulletin.txt"), "the old bulletin");
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
  }
}

}  // namespace
}  // namespace hatchwork::platform
