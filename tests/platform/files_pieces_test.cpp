// Line reads across the reader's chunks, and files replaced piece by piece.
#include <gtest/gtest.h>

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
    FileReplacement file("BULLETIN.TXT");
    file.Write("new ");
    file.Write("text");
    EXPECT_EQ(ReadFile("bulletin.txt"), "old");
    file.Commit();
  }
  EXPECT_EQ(ReadFile("bulletin.txt"), "new text");
  {
    FileReplacement abandoned("bulletin.txt");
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
      FileReplacement file("bulletin.txt");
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

}  // namespace
}  // namespace hatchwork::platform
