// Faults on every file the door writes or rewrites: each drop-file format's
// writer, the caller's record file, the upgraded-callers list, the bulletin
// and the error log. Each fault is tried on a whole call of the door on the
// in-memory platform, run in a forked child (for the file-size limit, for
// giving up root, for mounts), and checked from outside: the exit status,
// the error log's line with the number and the door trap's location, the
// faulted file exactly as it was, the files written before it whole, and
// no scratch file left behind.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "caller/door_context.h"
#include "caller/errors.h"
#include "door/tollbooth.h"
#include "framework/reset.h"
#include "platform/memory/sim.h"
#include "platform/screen.h"
#include "support/temp_dir.h"

namespace hatchwork::reliability {
namespace {

namespace fs = std::filesystem;
using hatchwork::testing::Fixture;
using hatchwork::testing::ReadFile;
using hatchwork::testing::TempDir;
using hatchwork::testing::WriteFile;

const std::string kCrLf = "\r\n";
const std::string kOkLog = "Z  2048 19200 bps 1800 cps 0 errors 0 1024 form.txt 0\r\n";
const std::string kFailedLog = "E  0 19200 bps 0 cps 9 errors 0 1024 form.txt 0\r\n";
const std::string kEarlierListLine =
    "EARLIER CALLER" + std::string(20, ' ') + "01-02-1993" + std::string(10, ' ') + "08:00:00\r\n";
const std::string kEarlierErrLine = "Hatchwork: ERROR #  53  in Line 110  ON 01-02-1993 AT 08:00:00\r\n";
// What the error report writes for a failure of the door's flow.
std::string ErrHead(int number) {
  return "Hatchwork: ERROR #  " + std::to_string(number) + "  in Line 0  ON ";
}
// The whole line: the head, "MM-DD-YYYY AT HH:MM:SS" and CR LF.
size_t LogLineSize() { return ErrHead(61).size() + 24; }

enum class Fault { kFileSizeLimit, kFullFileSystem, kReadOnlyFile, kReadOnlyFileSystem, kMissingDirectory };

const char* FaultName(Fault f) {
  switch (f) {
    case Fault::kFileSizeLimit: return "full disk (file-size limit)";
    case Fault::kFullFileSystem: return "full file system";
    case Fault::kReadOnlyFile: return "read-only file";
    case Fault::kReadOnlyFileSystem: return "read-only file system";
    case Fault::kMissingDirectory: return "missing directory";
  }
  return "?";
}
void PrintTo(Fault f, std::ostream* os) { *os << FaultName(f); }

int ExpectedNumber(Fault f) {
  switch (f) {
    case Fault::kFileSizeLimit:
    case Fault::kFullFileSystem: return 61;
    case Fault::kReadOnlyFile:
    case Fault::kReadOnlyFileSystem: return 70;
    case Fault::kMissingDirectory: return 76;
  }
  return 0;
}

// How the call goes: out through a failed transfer and "N" (only the drop
// file is written), through a successful upgrade (record, list, bulletin,
// then the drop file), or straight into the error report (record file
// missing: only the error log is written).
enum class Flow { kLeave, kUpgrade, kReport };

struct Target {
  std::string name;
  std::string format;  // the drop file named in the configuration
  std::string file;    // the file the fault is put on, relative to the node
  Flow flow;
  std::vector<std::string> writtenBefore;  // by the call before it, in order
};

// A node directory for one drop-file format. Drop files live in NODE, the
// record file in REC, the bulletin in BULL and the shared list in SHARED
// (TOLBO.Dat is a link to it, as on a board with several nodes), so each can
// lose its directory.
void MakeNode(const std::string& format) {
  for (const char* d : {"node", "rec", "bull", "shared", "main"}) fs::create_directory(d);
  auto fixture = [](const std::string& name) { return Fixture("dropfiles/" + name); };
  std::string drop = "NODE\\" + format;
  if (format == "DOOR.SYS") {
    WriteFile("node/DOOR.SYS", fixture("doorsys/DOOR.SYS"));
  } else if (format == "PCBOARD.SYS" || format == "USERS.SYS") {
    WriteFile("node/PCBOARD.SYS", fixture("pcboard/PCBOARD.SYS"));
    WriteFile("node/PCBOARD.DAT", fixture("pcboard/PCBOARD.DAT"));
    WriteFile("main/users", fixture("pcboard/USERS"));
    if (format == "USERS.SYS") WriteFile("node/USERS.SYS", fixture("pcboard/USERS.SYS"));
  } else if (format == "DORINFO1.DEF") {
    WriteFile("node/DORINFO1.DEF", fixture("dorinfo/DORINFO1.DEF"));
  } else if (format == "CALLINFO.BBS") {
    WriteFile("node/CALLINFO.BBS", fixture("callinfo/CALLINFO.BBS"));
  } else if (format == "CHAIN.TXT") {
    WriteFile("node/CHAIN.TXT", fixture("chain/CHAIN.TXT"));
  } else if (format == "SFDOORS.DAT") {
    WriteFile("node/SFDOORS.DAT", fixture("sfdoors/SFDOORS.DAT"));
  } else if (format == "USERINFO.DAT") {
    // A caller on the line, so that the transfer runs.
    std::string userinfo = fixture("userinfo/USERINFO.DAT");
    userinfo.replace(userinfo.find("\r\nLOCAL\r\n"), 9, "\r\n14400\r\n");
    WriteFile("node/USERINFO.DAT", userinfo);
    WriteFile("node/DOOR.SYS", fixture("userinfo/DOOR.SYS"));
  }
  std::string config;
  for (const std::string& line :
       {drop, std::string("Fault Board"), std::string("x"), std::string("y"), std::string("REC\\RECORD.TXT"),
        std::string("form.txt"), std::string("50"), std::string("BULL\\BULLETIN.TXT")})
    config += line + kCrLf;
  WriteFile("tollbooth.cfg", config);
  std::string record;
  for (int i = 1; i <= 18; ++i) record += "r" + std::to_string(i) + kCrLf;
  WriteFile("rec/record.txt", record);
  WriteFile("form.txt", std::string(3000, 'f'));
  WriteFile("tolbo.def", "E no log\r\n");
  WriteFile("shared/TOLBO.Dat", kEarlierListLine);
  fs::create_symlink("shared/TOLBO.Dat", "TOLBO.Dat");
  WriteFile("bull/bulletin.txt", "@CLS@\r\nthe bulletin before this call\r\n@PAUSE@\r\n");
}

// Every entry under root (by stat, as a bind-mounted file is no directory).
void Walk(const fs::path& root, const std::function<void(const fs::path&)>& visit) {
  for (const fs::directory_entry& e : fs::directory_iterator(root)) {
    visit(e.path());
    if (!fs::is_symlink(e.path()) && fs::is_directory(e.path())) Walk(e.path(), visit);
  }
}

// Everything under the node, file by file (links as their target's name).
std::map<std::string, std::string> Snapshot() {
  std::map<std::string, std::string> files;
  Walk(".", [&files](const fs::path& p) {
    std::string path = p.lexically_relative(".").string();
    if (fs::is_symlink(p)) {
      files[path] = "-> " + fs::read_symlink(p).string();
    } else if (fs::is_regular_file(p)) {
      files[path] = ReadFile(path);
    }
  });
  return files;
}

// Hidden files are what an interrupted atomic write would leave behind.
std::vector<std::string> Leftovers(const std::string& root) {
  std::vector<std::string> found;
  Walk(root, [&found](const fs::path& p) {
    if (p.filename().string().rfind('.', 0) == 0) found.push_back(p.string());
  });
  return found;
}

// The caller's keys on the local keyboard, a second apart.
void ScriptKeys(platform::SimPlatform& sim, Flow flow) {
  std::vector<std::string> keys = {"\r", "A", "\r", "Z", "B"};
  keys.push_back(flow == Flow::kUpgrade ? "\r" : "N");
  double t = 5;
  for (const std::string& k : keys) sim.KeysAt(t++, k);
}

// The door's whole call on the in-memory platform. `atTransfer` runs when
// the driver does, after it has written its log.
int RunCall(platform::SimPlatform& sim, Flow flow, const std::function<void()>& atTransfer) {
  sim.Install();
  ResetAll();
  sim.commandTail = "tollbooth.cfg";
  sim.environment.clear();
  ScriptKeys(sim, flow);
  sim.onExternalCommand = [flow, atTransfer](const std::string& line) {
    if (line.rfind("dsz ", 0) != 0) return;
    WriteFile("dszlog.log", flow == Flow::kUpgrade ? kOkLog : kFailedLog);
    if (atTransfer) atTransfer();
  };
  try {
    return tollbooth::RunTollbooth(sim.Parts());
  } catch (const ProgramEnd& end) {
    return 100 + end.status;  // escaped the door: not how it should end
  }
}

// Mount namespace of our own, so that the test's mounts vanish with it.
bool PrivateMounts() {
  static int state = -1;
  if (state == -1) {
    state = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }
  return state == 1;
}

// Result of one faulted call, seen from outside the child.
struct Outcome {
  int status = -1;
  bool logWarning = false;  // "HATCHW.ERR could not be written" on the local screen
};

class FileFault : public ::testing::TestWithParam<Fault> {
 protected:
  // Sizes of the files a fault-free call leaves, by name.
  std::map<std::string, size_t> Baseline(const Target& target) {
    TempDir dir;
    MakeNode(target.format);
    if (target.flow == Flow::kReport) fs::remove("rec/record.txt");
    platform::SimPlatform sim;
    RunCall(sim, target.flow, nullptr);
    std::map<std::string, size_t> sizes;
    for (auto& [name, bytes] : Snapshot()) sizes[name] = bytes.size();
    return sizes;
  }

  // Runs the faulted call in a child; false when this fault cannot be made
  // on this machine.
  bool RunFaulted(const Target& target, Fault fault, Outcome& out, std::string& skipWhy) {
    std::string file = target.file;
    // The file that is really written, relative to the node.
    std::string real = fs::exists(file) ? fs::relative(fs::canonical(file)).string() : file;
    std::string original;  // where its bytes are before the call, when not at real
    rlim_t limit = RLIM_INFINITY;
    std::function<void()> atTransfer;
    std::string mounted;

    switch (fault) {
      case Fault::kFileSizeLimit: {
        // Big enough for whatever the call writes before the faulted file
        // and for the error log's line, too small for the faulted file.
        std::map<std::string, size_t> sizes = Baseline(target);
        size_t before = LogLineSize();
        for (const std::string& name : target.writtenBefore) before = std::max(before, sizes[name]);
        if (target.file == "HATCHW.ERR") before = 10;
        size_t faulted = target.file == "HATCHW.ERR" ? kEarlierErrLine.size() : sizes[real];
        if (faulted <= before) {
          ADD_FAILURE() << "no limit fits " << target.name << ": " << faulted << " <= " << before;
          return false;
        }
        limit = before;
        break;
      }
      case Fault::kFullFileSystem: {
        if (!PrivateMounts()) {
          skipWhy = "no mount namespace here";
          return false;
        }
        fs::create_directory("full");
        if (mount("tmpfs", "full", "tmpfs", 0, "size=64k") != 0) {
          skipWhy = "tmpfs cannot be mounted";
          return false;
        }
        mounted = "full";
        // The faulted file moves to the small file system, which is then
        // filled; the node keeps a link to it.
        std::string moved = "full/" + fs::path(real).filename().string();
        // An appended file is made to end on a page, so that its last page
        // has no room left either.
        std::string bytes = ReadFile(real);
        if (!bytes.empty() && 4096 % bytes.size() == 0) {
          std::string page;
          while (page.size() < 4096) page += bytes;
          bytes = page;
        }
        WriteFile(moved, bytes);
        fs::remove(file);
        fs::create_symlink(fs::absolute(moved), file);
        real = moved;
        int fd = open("full/filler", O_WRONLY | O_CREAT, 0600);
        std::string block(4096, 'x');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        while (write(fd, block.data(), 1) > 0) {
        }
        close(fd);
        break;
      }
      case Fault::kReadOnlyFile: chmod(real.c_str(), 0444); break;
      case Fault::kReadOnlyFileSystem:
        if (!PrivateMounts()) {
          skipWhy = "no mount namespace here";
          return false;
        }
        if (mount(real.c_str(), real.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, real.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
          skipWhy = "read-only bind mounts are not permitted";
          return false;
        }
        mounted = real;
        break;
      case Fault::kMissingDirectory: {
        std::string d = fs::path(real).parent_path().string();
        if (d.empty() || d == ".") {
          // The error log sits in the door's directory: a link into a
          // directory that is not there stands for it.
          fs::remove(file);
          fs::create_symlink("gone/" + file, file);
          real = "gone/" + file;
        } else {
          atTransfer = [d] { fs::rename(d, d + ".moved"); };
          original = real;
          real = d + ".moved/" + fs::path(real).filename().string();
        }
        break;
      }
    }

    // Root writes read-only files: that case runs as nobody.
    bool dropRoot = fault == Fault::kReadOnlyFile && geteuid() == 0;
    if (dropRoot) {
      fs::permissions(".", fs::perms::all);
      Walk(".", [&real](const fs::path& p) {
        if (fs::is_symlink(p) || p.lexically_relative(".").string() == real) return;
        fs::permissions(p, fs::is_directory(p) ? fs::perms::all : fs::perms(0666));
      });
    }

    if (original.empty()) original = real;
    before_ = Snapshot();
    faultedBefore_ = fs::exists(original) ? ReadFile(original) : std::string("<absent>");
    faultedReal_ = real;

    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
      if (dropRoot && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
      if (limit != RLIM_INFINITY) {
        // Writes past the limit fail with EFBIG instead of a signal, as in the
        // real program.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {limit, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(91);
      }
      platform::SimPlatform sim;
      int status = RunCall(sim, target.flow, atTransfer);
      bool warned = false;
      for (int row = 1; row <= 25; ++row)
        if (sim.screen.RowText(row).find("HATCHW.ERR could not be written") != std::string::npos)
          warned = true;
      _exit(status + (warned ? 8 : 0));
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    int code = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 200 + WTERMSIG(wstatus);
    out.status = code & ~8;
    out.logWarning = code < 100 && (code & 8) != 0;
    faultedAfter_ = fs::exists(real) ? ReadFile(real) : std::string("<absent>");
    leftovers_ = Leftovers(".");
    if (!mounted.empty()) {
      if (fs::is_directory(mounted)) {
        std::vector<std::string> more = Leftovers(mounted);
        leftovers_.insert(leftovers_.end(), more.begin(), more.end());
      }
      umount2(mounted.c_str(), MNT_DETACH);
    }
    return true;
  }

  std::map<std::string, std::string> before_;
  std::string faultedBefore_, faultedAfter_, faultedReal_;
  std::vector<std::string> leftovers_;
};

std::vector<Target> Targets() {
  std::vector<Target> t;
  const std::vector<std::pair<std::string, std::string>> drops = {
      {"DOOR.SYS", "node/DOOR.SYS"},         {"PCBOARD.SYS", "node/PCBOARD.SYS"},
      {"USERS.SYS", "node/PCBOARD.SYS"},     {"USERS.SYS", "node/USERS.SYS"},
      {"DORINFO1.DEF", "node/DORINFO1.DEF"}, {"CALLINFO.BBS", "node/CALLINFO.BBS"},
      {"CHAIN.TXT", "node/CHAIN.TXT"},       {"SFDOORS.DAT", "node/SFDOORS.DAT"},
      {"USERINFO.DAT", "node/DOOR.SYS"},
  };
  for (auto& [format, file] : drops) {
    Target d{format + " writer (" + file + ")", format, file, Flow::kLeave, {}};
    // USERS.SYS goes back after the PCBOARD.SYS beside it.
    if (format == "USERS.SYS" && file == "node/USERS.SYS") d.writtenBefore = {"node/PCBOARD.SYS"};
    t.push_back(d);
  }
  t.push_back({"record file", "DOOR.SYS", "rec/record.txt", Flow::kUpgrade, {}});
  // The record and the list change together or not at all: a fault on the
  // list leaves the record as it was.
  t.push_back({"TOLBO.Dat", "DOOR.SYS", "TOLBO.Dat", Flow::kUpgrade, {}});
  t.push_back(
      {"bulletin", "DOOR.SYS", "bull/bulletin.txt", Flow::kUpgrade, {"rec/record.txt", "shared/TOLBO.Dat"}});
  t.push_back({"HATCHW.ERR", "DOOR.SYS", "HATCHW.ERR", Flow::kReport, {}});
  return t;
}

TEST_P(FileFault, EndsThroughTheTrapAndLeavesNoFileHalfWritten) {
  const Fault fault = GetParam();
  int tried = 0;
  std::string skipped;
  for (const Target& target : Targets()) {
    SCOPED_TRACE(target.name + " / " + FaultName(fault));
    TempDir dir;
    MakeNode(target.format);
    if (target.flow == Flow::kReport) {
      fs::remove("rec/record.txt");
      WriteFile("HATCHW.ERR", kEarlierErrLine);
    }
    Outcome out;
    std::string why;
    if (!RunFaulted(target, fault, out, why)) {
      skipped = why;
      continue;
    }
    ++tried;
    std::map<std::string, std::string> after = Snapshot();
    const std::string errLog =
        after.count("HATCHW.ERR") && !fs::is_symlink("HATCHW.ERR") ? after["HATCHW.ERR"] : std::string();

    // The faulted file is exactly as it was, and nothing half-done is left.
    EXPECT_EQ(faultedAfter_, faultedBefore_) << faultedReal_;
    EXPECT_TRUE(leftovers_.empty()) << (leftovers_.empty() ? "" : leftovers_.front());

    if (target.file == "HATCHW.ERR") {
      // The report still ends the program, and tells the sysop why the log
      // has no line for it.
      EXPECT_EQ(out.status, exit_status::kError);
      EXPECT_TRUE(out.logWarning);
    } else {
      EXPECT_EQ(out.status, exit_status::kError);
      EXPECT_FALSE(out.logWarning);
      EXPECT_EQ(errLog.rfind(ErrHead(ExpectedNumber(fault)), 0), 0u) << errLog;
      EXPECT_EQ(errLog.size(), LogLineSize()) << "one whole line";
    }

    // Files written before the faulted one are whole; every other file is
    // untouched (the drop file is never written back through the trap).
    if (target.flow == Flow::kUpgrade && !target.writtenBefore.empty()) {
      std::string record = after["rec/record.txt"];
      size_t lines = 0;
      for (size_t at = record.find(kCrLf); at != std::string::npos; at = record.find(kCrLf, at + 2)) ++lines;
      EXPECT_EQ(lines, 18u) << record;
      EXPECT_NE(record.find("\r\nr11\r\n50\r\nr13\r\n"), std::string::npos) << record;
      EXPECT_EQ(record.substr(record.size() - 4), " 2\r\n") << record;
    }
    if (target.file == "bull/bulletin.txt") {
      std::string list = after["shared/TOLBO.Dat"];
      EXPECT_EQ(list.size(), 2 * kEarlierListLine.size());
      EXPECT_EQ(list.rfind(kEarlierListLine, 0), 0u);
    }
    for (auto& [name, bytes] : before_) {
      bool rewritten = std::find(target.writtenBefore.begin(), target.writtenBefore.end(), name) !=
                       target.writtenBefore.end();
      if (rewritten || name == "HATCHW.ERR" || name == "dszlog.log" || name.rfind("full/", 0) == 0) continue;
      if (!after.count(name)) continue;  // in a directory the fault moved away
      EXPECT_EQ(after[name], bytes) << name << " changed";
    }
  }
  ::testing::Test::RecordProperty("faults_tried", tried);
  ::testing::Test::RecordProperty("fault_kind", FaultName(fault));
  if (tried == 0) GTEST_SKIP() << FaultName(fault) << ": " << skipped;
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileFault,
                         ::testing::Values(Fault::kFileSizeLimit, Fault::kFullFileSystem,
                                           Fault::kReadOnlyFile, Fault::kReadOnlyFileSystem,
                                           Fault::kMissingDirectory),
                         [](const auto& info) {
                           switch (info.param) {
                             case Fault::kFileSizeLimit: return std::string("FileSizeLimit");
                             case Fault::kFullFileSystem: return std::string("FullFileSystem");
                             case Fault::kReadOnlyFile: return std::string("ReadOnlyFile");
                             case Fault::kReadOnlyFileSystem: return std::string("ReadOnlyFileSystem");
                             case Fault::kMissingDirectory: return std::string("MissingDirectory");
                           }
                           return std::string("Unknown");
                         });

// A rewritten PCBOARD.SYS and USERS.SYS keep every byte after their first
// record, through a normal exit.
TEST(DropFileRewrite, BytesAfterTheFirstRecordStay) {
  TempDir dir;
  MakeNode("USERS.SYS");
  const std::string tailP = "PCBOARD TAIL \x01\x02", tailU = "USERS TAIL \x03\x04";
  WriteFile("node/PCBOARD.SYS", Fixture("dropfiles/pcboard/PCBOARD.SYS") + tailP);
  WriteFile("node/USERS.SYS", Fixture("dropfiles/pcboard/USERS.SYS") + tailU);
  platform::SimPlatform sim;
  EXPECT_EQ(RunCall(sim, Flow::kLeave, nullptr), exit_status::kNormal);
  std::string p = ReadFile("node/PCBOARD.SYS"), u = ReadFile("node/USERS.SYS");
  EXPECT_EQ(p.size(), 128 + tailP.size());
  EXPECT_EQ(p.substr(128), tailP);
  EXPECT_EQ(u.size(), 258 + tailU.size());
  EXPECT_EQ(u.substr(258), tailU);
  EXPECT_FALSE(fs::exists("HATCHW.ERR"));
}

}  // namespace
}  // namespace hatchwork::reliability
