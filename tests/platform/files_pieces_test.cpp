// Line reads across the reader's chunks, and files replaced piece by piece.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace hatchwork::platform {
namespace {

using hatchwork::testing::EntriesIn;
using hatchwork::testing::ReadFile;
using hatchwork::testing::TempDir;
using hatchwork::testing::WriteFile;

TEST(TextInput, LinesAndLineEndsThatStraddleTheReadChunks) {
  TempDir dir;
  // A CR LF split between the first two 64 KiB reads, a line longer than a
  // read, then many short lines with every kind of line end.
  std::vector<std::string> expected = {std::string(65535, 'a'), std::string(140000, 'b')};
  std::string bytes = expected[0] + "\r\n" + expected[1] + "\n";
  const char* ends[] = {"\r\n", "\n", "\r"};
  for (int i = 0; i < 5000; ++i) {
    expected.push_back(std::string(static_cast<size_t>(i * 37 % 90), static_cast<char>('c' + i % 20)));
    bytes += expected.back() + ends[i % 3];
  }
  expected.push_back("no end");
  bytes += "no end";
  WriteFile("list.txt", bytes);

  // Lines this long are allowed here only to cross the chunks.
  TextInput whole("list.txt", 1 << 20);
  TextInput kept("list.txt", 1 << 20);
  std::string line = "left over";
  for (const std::string& want : expected) {
    ASSERT_FALSE(whole.AtEnd());
    EXPECT_EQ(whole.ReadLine(), want);
    kept.ReadLine(line);
    EXPECT_EQ(line, want);
  }
  EXPECT_TRUE(whole.AtEnd());
  EXPECT_TRUE(kept.AtEnd());
}

TEST(FileReplacement, PiecesBecomeTheFileOnlyAtCommit) {
  TempDir dir;
  WriteFile("bulletin.txt", "old");
  {
    FileReplacement file(Platform{}, "BULLETIN.TXT");
    file.Write("new ");
    file.Write("text");
    EXPECT_EQ(ReadFile("bulletin.txt"), "old");
    file.Commit();
  }
  EXPECT_EQ(ReadFile("bulletin.txt"), "new text");
  {
    FileReplacement abandoned(Platform{}, "bulletin.txt");
    abandoned.Write("never");
  }
  EXPECT_EQ(ReadFile("bulletin.txt"), "new text");
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(FileReplacement, AFailedPieceLeavesTheOldFileAndNoScraps) {
  TempDir dir;
  WriteFile("bulletin.txt", "the old bulletin");
  int error = 0;
  {
    hatchwork::testing::FileSizeLimit limit(8);
    try {
      FileReplacement file(Platform{}, "bulletin.txt");
      file.Write("1234");
      file.Write("5678 and more");
      file.Commit();
    } catch (const DoorError& e) {
      error = e.number();
    }
  }
  EXPECT_EQ(error, 61);
  EXPECT_EQ(ReadFile("bulletin.txt"), "the old bulletin");
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

// Another program's moment between a replacement's last write and its
// rename, as the platform a replacement is made on plays it.
struct Watcher : FileEvents {
  void BeforeReplace(const std::string& realPath) override {
    paths.push_back(realPath);
    seen.push_back(ReadFile("notes.txt"));
  }
  std::vector<std::string> paths, seen;
};

TEST(FileReplacement, ThePlatformsFileEventsSeeTheOldFileJustBeforeTheRename) {
  struct Case {
    const char* name;
    std::function<void(const Platform&)> replace;
    bool seen;
  } cases[] = {
      {"whole", [](const Platform& p) { ReplaceFile(p, "LINK.TXT", "new"); }, true},
      {"in pieces",
       [](const Platform& p) {
         FileReplacement file(p, "link.txt");
         file.Write("ne");
         file.Write("w");
         file.Commit();
       },
       true},
      {"abandoned", [](const Platform& p) { FileReplacement(p, "link.txt").Write("never"); }, false},
      // A copy is a built-in command's, not the door's own replacement.
      {"copy onto it", [](const Platform&) { CopyFile("new.txt", "link.txt"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile("notes.txt", "old");
    WriteFile("new.txt", "new");
    ASSERT_EQ(symlink("notes.txt", "link.txt"), 0);
    Watcher watcher;
    Platform platform;
    platform.files = &watcher;
    c.replace(platform);
    EXPECT_EQ(ReadFile("notes.txt"), c.name == std::string("abandoned") ? "old" : "new");
    if (c.seen) {
      ASSERT_EQ(watcher.paths.size(), 1u);
      // The file the link leads to, by its real path.
      EXPECT_EQ(watcher.paths[0], dir.path() + "/notes.txt");
      EXPECT_EQ(watcher.seen[0], "old");
    } else {
      EXPECT_TRUE(watcher.paths.empty());
    }
  }
}

}  // namespace
}  // namespace hatchwork::platform
