// The bulletin of a list too long to be written in one piece.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/bulletin_text.h"
#include "door/tollbooth.h"
#include "framework/session.h"
#include "support/temp_dir.h"

namespace hatchwork::tollbooth {
namespace {

using hatchwork::testing::ReadFile;
using hatchwork::testing::TempDir;
using hatchwork::testing::WriteFile;

TEST(RebuildBulletin, ALongListComesOutWholeAndInOrder) {
  TempDir dir;
  std::vector<std::string> lines;
  std::string list;
  for (int i = 0; i < 6000; ++i) {
    lines.push_back("CALLER " + std::to_string(i) + std::string(27, ' ') + "03-03-1993          09:05:07");
    // Lines edited on Linux end in LF alone; the bulletin's end in CR LF.
    list += lines.back() + (i % 2 ? "\n" : "\r\n");
  }
  WriteFile("TOLBO.Dat", list);
  WriteFile("bulletin.txt", "edited by hand");
  Tollbooth tollbooth((StartFreshSession(), CurrentSession()));
  RebuildBulletin(tollbooth, "bulletin.txt");
  EXPECT_EQ(ReadFile("bulletin.txt"), BulletinText(lines));
}

}  // namespace
}  // namespace hatchwork::tollbooth
