// The upgraded-callers list TOLBO.Dat and the bulletin rebuilt from it.
#include <string>
#include <vector>

#include "door/tollbooth.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace hatchwork::tollbooth {

namespace {

// The date stands at column 35 and the time at column 55, as tab stops.
constexpr size_t kDateColumn = 35;
constexpr size_t kDateToTime = 10;

// The list is opened under this one name for appending and for reading; the
// DOS name rules find TOLBO.Dat, tolbo.dat or any other case as one file.
constexpr std::string_view kListFile = "TOLBO.Dat";

const char* const kBulletinHead[] = {
    "@CLS@",
    " ",
    "@03@                    The Tollbooth User Registration Door",
    "@02@         The Following Callers Have Been Upgraded Using The Tollbooth Door:",
    " ",
    "@04@Caller's Name:                    Date Upgraded:      Time Of Upgrade:",
    "@01@-------- ----                     ---- --------       ---- -- ------- ",
    "@03@",
};

}  // namespace

std::string ListLine(std::string_view userName, const platform::LocalTime& when) {
  std::string line(userName);
  if (userName.size() >= kDateColumn) {
    // The name runs past the date's column: the date goes on a line of its own.
    line += platform::kCrLf;
    line.append(kDateColumn - 1, ' ');
  } else {
    line.append(kDateColumn - 1 - userName.size(), ' ');
  }
  line += platform::DateText(when);
  line.append(kDateToTime, ' ');
  line += platform::TimeText(when);
  line += platform::kCrLf;
  return line;
}

std::string BulletinText(const std::vector<std::string>& listLines) {
  std::string text;
  auto add = [&text](std::string_view line) {
    text += line;
    text += platform::kCrLf;
  };
  for (const char* line : kBulletinHead) add(line);
  for (const std::string& line : listLines) add(line);
  add(" ");
  add("@0F@" + std::string(78, '-'));
  add("@PAUSE@");
  return text;
}

void AppendToCallersList(std::string_view userName) {
  // One write, so that two nodes upgrading at once never mix their lines.
  platform::AppendToFile(kListFile, ListLine(userName, platform::Current().clock->Now()));
}

void RebuildBulletin(std::string_view bulletinPath) {
  // Nodes upgrading at the same moment rebuild one bulletin. Whoever
  // renames last must not put back an older list: when the list has grown
  // since it was read, the bulletin is built again.
  for (int pass = 0; pass < 100; ++pass) {
    std::vector<std::string> lines;
    int64_t length = 0;
    {
      platform::TextInput list(kListFile);
      length = list.Length();
      while (!list.AtEnd()) lines.push_back(list.ReadLine());
    }
    // Built whole and renamed over the old one: a failure leaves the old
    // bulletin as it was.
    platform::ReplaceFile(bulletinPath, BulletinText(lines));
    if (platform::FileLength(kListFile) == length) return;
  }
}

}  // namespace hatchwork::tollbooth
