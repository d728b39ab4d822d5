// The upgraded-callers list TOLBO.Dat and the bulletin rebuilt from it.
#include <algorithm>
#include <string>
#include <vector>

#include "caller/errors.h"
#include "door/tollbooth.h"
#include "framework/events.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace hatchwork::tollbooth {

namespace {

// The date stands at column 35 and the time at column 55, as tab stops.
constexpr size_t kDateColumn = 35;
constexpr size_t kDateToTime = 10;

// The list is opened under this one name for appending and for reading; the
// DOS name rules find TOLBO.Dat, tolbo.dat or any other case as one file.
constexpr std::string_view kListFile = kCallersListFile;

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

void AddLine(std::string& text, std::string_view line) {
  text += line;
  text += platform::kCrLf;
}

}  // namespace

std::string BulletinHead() {
  std::string text;
  for (const char* line : kBulletinHead) AddLine(text, line);
  return text;
}

std::string BulletinTail() {
  std::string text;
  AddLine(text, " ");
  AddLine(text, "@0F@" + std::string(78, '-'));
  AddLine(text, "@PAUSE@");
  return text;
}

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

CallersListLock::CallersListLock(Tollbooth& tollbooth) : tollbooth_(tollbooth), file_(kListFile) {
  // Another node holds the list for the moment of its own upgrade; a lock
  // held much longer is a stuck program, and the caller is not kept for it.
  // The wait is an event point, so a hang-up or a termination request ends
  // the door through its exit with nothing changed yet.
  platform::Clock& clock = *tollbooth_.session.platform.clock;
  constexpr double kNap = 0.25;
  const bool held = file_.LockWithin(
      platform::kLockWaitSeconds, kNap, [&] { return clock.Monotonic(); },
      [this](double until) {
        WaitForInput(tollbooth_.session, until, platform::kWaitNothing);
        TakeEvents(tollbooth_.session);
        return true;
      });
  if (!held) RaiseError(err::kPermissionDenied);
}

void CallersListLock::Append(std::string_view userName) {
  // One write, so that two nodes upgrading at once never mix their lines.
  file_.Append(ListLine(userName, tollbooth_.session.platform.clock->Now()));
}

void CallersListLock::TakeBack() { file_.TakeBackLastAppend(); }

void AppendToCallersList(Tollbooth& tollbooth, std::string_view userName) {
  CallersListLock(tollbooth).Append(userName);
}

namespace {

// A bulletin that is the list itself (or the record file) would be written
// over what it is built from.
void RefuseBulletinOverItsSources(const Tollbooth& tollbooth, std::string_view bulletinPath) {
  const std::string& record = tollbooth.state.recordFilePath;
  if (platform::SameFile(bulletinPath, kListFile) ||
      (!record.empty() && platform::SameFile(bulletinPath, record)))
    RaiseError(err::kPathFileAccessError);
}

}  // namespace

void UpgradeAndList(Tollbooth& tollbooth, int16_t filesToday, std::string_view userName) {
  const TollboothState& s = tollbooth.state;
  // Found out before anything is changed.
  if (!s.bulletinPath.empty()) RefuseBulletinOverItsSources(tollbooth, s.bulletinPath);
  CallersListLock list(tollbooth);
  platform::FileReplacement record(tollbooth.session.platform, s.recordFilePath);
  record.Write(UpgradedRecordText(tollbooth, filesToday));
  list.Append(userName);
  try {
    record.Commit();
  } catch (const DoorError&) {
    list.TakeBack();
    throw;
  }
}

void RebuildBulletin(Tollbooth& tollbooth, std::string_view bulletinPath) {
  RefuseBulletinOverItsSources(tollbooth, bulletinPath);
  // Nodes upgrading at the same moment rebuild one bulletin. Whoever
  // renames last must not put back an older list: when the list has grown
  // since it was read, the bulletin is built again.
  for (int pass = 0; pass < 100; ++pass) {
    platform::TextInput list(kListFile);
    const int64_t length = list.Length();
    // Written beside the old bulletin in pieces and renamed over it at the
    // end: a failure leaves the old bulletin as it was, and a list of a
    // million lines is never held whole.
    platform::FileReplacement bulletin(tollbooth.session.platform, bulletinPath);
    constexpr size_t kPiece = 1 << 17;
    std::string text;
    text.reserve(kPiece + 4096);
    text += BulletinHead();
    std::string line;
    while (!list.AtEnd()) {
      list.ReadLine(line);
      AddLine(text, line);
      if (text.size() >= kPiece) {
        bulletin.Write(text);
        text.clear();
      }
    }
    text += BulletinTail();
    bulletin.Write(text);
    bulletin.Commit();
    if (platform::FileLength(kListFile) == length) return;
  }
}

}  // namespace hatchwork::tollbooth
