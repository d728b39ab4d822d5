/*
 * Runs the file layer against real files in a temporary directory, where DOS-style names, in
 * whatever case or with backslashes, must reach the files on disk. Relative names resolve inside
 * that directory, so each test makes its TempDir before it touches a file. Failures are checked by
 * number: ErrorOf runs a call and turns the DoorError it throws into a plain integer.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/dos_error.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace hatchwork::platform {
namespace {

using hatchwork::testing::ReadFile;
using hatchwork::testing::TempDir;
using hatchwork::testing::WriteFile;

// Gives 0 when f throws nothing, so a missing error shows up as a number mismatch. Other exception
// types pass through and fail the test.
int ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const DoorError& e) {
    return e.number();
  }
  return 0;
}

TEST(ResolvePath, DosNamesFindFilesWhateverTheirCase) {
  TempDir dir;
  std::filesystem::create_directories(dir / "bbs/node1");
  WriteFile(dir / "bbs/node1/door.sys", "x");
  EXPECT_EQ(ResolvePath(dir.path() + "\\BBS\\NODE1\\DOOR.SYS"), dir / "bbs/node1/door.sys");
  EXPECT_EQ(ResolvePath("BBS/Node1/New.TXT"), "bbs/node1/New.TXT");  // new names as given
  EXPECT_EQ(ResolvePath("C:\\tmp"), "/tmp");
  EXPECT_TRUE(FileExists("bbs\\NODE1\\Door.Sys"));
  EXPECT_FALSE(FileExists("bbs"));  // a directory is not a file
}

TEST(TextInput, ReadsWholeLinesWithAnyLineEnd) {
  TempDir dir;
  // The length is given because the text holds a NUL, where a plain C string would end.
  WriteFile("t.txt", std::string("one, \"two\"\r\n\r\nbare\nlone\rlast\0\xff", 30));
  TextInput in("T.TXT");
  EXPECT_EQ(in.Length(), 30);
  EXPECT_EQ(in.ReadLine(), "one, \"two\"");
  EXPECT_EQ(in.ReadLine(), "");
  EXPECT_EQ(in.ReadLine(), "bare");
  EXPECT_EQ(in.ReadLine(), "lone");
  EXPECT_EQ(in.ReadLine(), std::string("last\0\xff", 6));
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(ErrorOf([&] { in.ReadLine(); }), 62);
}

TEST(TextInput, AFinalCtrlZIsTheEndOfTheFile) {
  TempDir dir;
  WriteFile("z.txt", "a\r\nb\r\n\x1a");
  TextInput in("z.txt");
  EXPECT_EQ(in.ReadLine(), "a");
  EXPECT_EQ(in.ReadLine(), "b");
  EXPECT_TRUE(in.AtEnd());
  // The space after \x1a ends the hex escape; a b directly behind it would be read as another hex
  // digit.
  WriteFile("y.txt", "a\x1a b\r\n");  // only a final one is the mark
  TextInput mid("y.txt");
  EXPECT_EQ(mid.ReadLine(), "a\x1a b");
}

TEST(Files, ErrorsCarryTheirDosNumbers) {
  TempDir dir;
  EXPECT_EQ(ErrorOf([] { TextInput in("missing.txt"); }), 53);
  EXPECT_EQ(ErrorOf([] { TextInput in("nodir/missing.txt"); }), 76);
  EXPECT_EQ(ErrorOf([] { DeleteFile("missing.txt"); }), 53);
  EXPECT_EQ(ErrorOf([] { ReplaceFile(Platform{}, "nodir/x.txt", "a"); }), 76);
  WriteFile("ro.txt", "old");
  chmod("ro.txt", 0444);
  // Root may write to a read-only file, so this check means something only for other users.
  if (geteuid() != 0) {
    EXPECT_EQ(ErrorOf([] { ReplaceFile(Platform{}, "ro.txt", "new"); }), 70);
  }
  // Records count from 1: of 300 bytes, record 2 covers 128 to 255, while record 3 would need
  // bytes up to 383.
  WriteFile("rec.dat", std::string(300, 'r'));
  EXPECT_EQ(ErrorOf([] { ReadRecord("rec.dat", 0, 128); }), 63);
  EXPECT_EQ(ErrorOf([] { ReadRecord("rec.dat", 3, 128); }), 62);
  EXPECT_EQ(ReadRecord("rec.dat", 2, 128), std::string(128, 'r'));
}

TEST(ReplaceFile, KeepsPermissionsAndFollowsLinks) {
  TempDir dir;
  WriteFile("target.txt", "old");
  chmod("target.txt", 0640);
  symlink("target.txt", "link.txt");
  ReplaceFile(Platform{}, "LINK.TXT", "new contents");
  struct stat st;
  // lstat looks at the link itself; the later stat follows it to the target.
  ASSERT_EQ(lstat("link.txt", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile("target.txt"), "new contents");
  ASSERT_EQ(stat("target.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Nothing is left beside it.
  EXPECT_EQ(hatchwork::testing::EntriesIn(dir.path()), 2u);
}

TEST(ReplaceFile, AFullDiskLeavesTheOldFileWhole) {
  TempDir dir;
  WriteFile("big.txt", "the old file");
  int e1 = 0, e2 = 0;
  {
    // The limit lives only for this block, around the two failing writes. The append starts at
    // byte 12, already past the limit of 4.
    hatchwork::testing::FileSizeLimit limit(4);
    e1 = ErrorOf([] { ReplaceFile(Platform{}, "big.txt", "a much longer new file"); });
    e2 = ErrorOf([] { AppendToFile(Platform{}, "big.txt", "more"); });
  }
  EXPECT_EQ(e1, 61);
  EXPECT_EQ(e2, 61);
  EXPECT_EQ(ReadFile("big.txt"), "the old file");
  EXPECT_EQ(hatchwork::testing::EntriesIn(dir.path()), 1u);
}

TEST(AppendToFile, CreatesAndAppends) {
  TempDir dir;
  AppendToFile(Platform{}, "List.Dat", "a\r\n");
  // The second spelling must find the first file, not create another beside it.
  AppendToFile(Platform{}, "LIST.DAT", "b\r\n");
  EXPECT_EQ(ReadFile("List.Dat"), "a\r\nb\r\n");
  CopyFile("list.dat", "copy.dat");
  EXPECT_EQ(ReadWholeFile("COPY.DAT"), "a\r\nb\r\n");
  EXPECT_EQ(FileLength("copy.dat"), 6);
}

}  // namespace
}  // namespace hatchwork::platform
