// The upgrade's writes against careless settings and other nodes: a
// bulletin path that names the list or the record file, a list that grows
// while the bulletin is built, another node's lock on the list, and a
// record and list that change together or not at all.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "caller/door_context.h"
#include "caller/errors.h"
#include "door/bulletin_text.h"
#include "door/tollbooth.h"
#include "framework/events.h"
#include "framework/internal.h"
#include "framework/session.h"
#include "framework/startup.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/memory/sim.h"
#include "support/error_of.h"
#include "support/temp_dir.h"

namespace hatchwork::tollbooth {
namespace {

using hatchwork::testing::ReadFile;
using hatchwork::testing::TempDir;
using hatchwork::testing::WriteFile;

using hatchwork::testing::ErrorOf;

const std::string kRecord =
    "r1\r\nr2\r\nr3\r\nr4\r\nr5\r\nr6\r\nr7\r\nr8\r\nr9\r\nr10\r\nr11\r\nr12\r\nr13\r\nr14\r\nr15\r\nr16\r\n0"
    "\r\n0\r\n";
const std::string kListLine = "EARLIER CALLER" + std::string(20, ' ') + "01-01-1993          00:00:00\r\n";

class UpgradeGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.Install();
    RegisterFrameworkEventHandlers(CurrentSession());
    WriteFile("record.txt", kRecord);
    WriteFile("form.txt", std::string(2048, 'f'));
    WriteFile("TOLBO.Dat", kListLine);
    TollboothState& s = tollbooth.state;
    s.recordFilePath = "record.txt";
    s.formFile = "form.txt";
    s.upgradeLevel = "50";
    for (int i = 1; i <= kRecordLineCount; ++i) s.recordLines[i] = "r" + std::to_string(i);
  }
  void TearDown() override { ResetEvents(CurrentSession()); }
  TempDir dir;
  platform::SimPlatform sim;
  Session& session = (sim.Install(), StartFreshSession(), CurrentSession());
  Tollbooth tollbooth{session};
};

TEST_F(UpgradeGuard, ABulletinPathThatIsTheListOrTheRecordIsRefused) {
  ASSERT_EQ(symlink("TOLBO.Dat", "link.txt"), 0);
  ASSERT_EQ(link("record.txt", "hard.txt"), 0);
  for (const char* bulletin :
       {"TOLBO.Dat", "tolbo.dat", "link.txt", "record.txt", "RECORD.TXT", "hard.txt"}) {
    SCOPED_TRACE(bulletin);
    EXPECT_EQ(ErrorOf([&] { RebuildBulletin(tollbooth, bulletin); }), 75);
    EXPECT_EQ(ReadFile("TOLBO.Dat"), kListLine);
    EXPECT_EQ(ReadFile("record.txt"), kRecord);
  }
  // The upgrade finds it out before it changes anything.
  tollbooth.state.bulletinPath = "tolbo.dat";
  EXPECT_EQ(ErrorOf([&] { UpgradeAndList(tollbooth, 0, "JO CALLER"); }), 75);
  EXPECT_EQ(ReadFile("TOLBO.Dat"), kListLine);
  EXPECT_EQ(ReadFile("record.txt"), kRecord);
  RebuildBulletin(tollbooth, "bulletin.txt");  // any other path is fine
  EXPECT_EQ(ReadFile("bulletin.txt"), BulletinText({kListLine.substr(0, kListLine.size() - 2)}));
}

TEST_F(UpgradeGuard, AListThatGrewWhileTheBulletinWasBuiltIsReadAgain) {
  const std::string late = "LATE CALLER" + std::string(23, ' ') + "01-01-1993          00:00:01";
  int commits = 0;
  // Another node appends its line after this one read the list and before
  // its bulletin is renamed into place.
  sim.beforeReplace = [&](const std::string& path) {
    if (path.find("bulletin.txt") == std::string::npos) return;
    if (++commits == 1) platform::AppendToFile(sim.Parts(), "TOLBO.Dat", late + "\r\n");
  };
  RebuildBulletin(tollbooth, "bulletin.txt");
  EXPECT_EQ(commits, 2);
  EXPECT_EQ(ReadFile("bulletin.txt"), BulletinText({kListLine.substr(0, kListLine.size() - 2), late}));
}

// Another node's door in the middle of its own upgrade, for good.
struct OtherNode {
  OtherNode() : fd(open("TOLBO.Dat", O_RDONLY)) { EXPECT_EQ(flock(fd, LOCK_EX), 0); }
  ~OtherNode() { close(fd); }
  int fd;
};

TEST_F(UpgradeGuard, AListHeldByAnotherNodeLeavesRecordAndListAsTheyWere) {
  OtherNode other;
  EXPECT_EQ(ErrorOf([&] { UpgradeAndList(tollbooth, 0, "JO CALLER"); }), 70);
  EXPECT_GE(sim.Elapsed(), platform::kLockWaitSeconds);
  EXPECT_LT(sim.Elapsed(), platform::kLockWaitSeconds + 1);
  EXPECT_LE(sim.waits, 4 * 31) << "naps, not a spin";
  EXPECT_EQ(ReadFile("record.txt"), kRecord);
  EXPECT_EQ(ReadFile("TOLBO.Dat"), kListLine);
}

TEST_F(UpgradeGuard, ATerminationRequestDuringTheLockWaitEndsTheCallThroughTheExit) {
  session.door.localMode = false;
  sim.Open(platform::LineSettings{});
  ArmEvent(CurrentSession(), EventKind::kCarrier);
  sim.TerminationAt(3);
  OtherNode other;
  int status = -1;
  try {
    UpgradeAndList(tollbooth, 0, "JO CALLER");
  } catch (const ProgramEnd& end) {
    status = end.status;
  } catch (const DoorError&) {
  }
  EXPECT_EQ(status, exit_status::kNormal) << "through the exit, like a lost carrier";
  EXPECT_LT(sim.Elapsed(), 3.5);
  EXPECT_EQ(ReadFile("record.txt"), kRecord);
  EXPECT_EQ(ReadFile("TOLBO.Dat"), kListLine);
}

TEST_F(UpgradeGuard, RecordAndListChangeTogether) {
  UpgradeAndList(tollbooth, 4, "JO CALLER");
  EXPECT_NE(ReadFile("record.txt").find("r11\r\n50\r\nr13\r\n"), std::string::npos);
  EXPECT_EQ(ReadFile("TOLBO.Dat").substr(kListLine.size(), 9), "JO CALLER");

  // The record's rename fails after the line went in: the line goes again.
  WriteFile("record.txt", kRecord);
  WriteFile("TOLBO.Dat", kListLine);
  sim.beforeReplace = [](const std::string& path) {
    if (path.find("record.txt") == std::string::npos) return;
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);  // no file is renamed over a directory
  };
  EXPECT_NE(ErrorOf([&] { UpgradeAndList(tollbooth, 4, "JO CALLER"); }), 0);
  EXPECT_EQ(ReadFile("TOLBO.Dat"), kListLine);
}

}  // namespace
}  // namespace hatchwork::tollbooth
