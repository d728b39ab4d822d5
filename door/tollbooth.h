// Tollbooth, the registration door (module TOLBO31): sends the caller the
// board's registration form, judges the transfer from the driver's log and,
// on success, raises the level in the caller's record file and lists the
// caller. The dialogue is a chain of screens; each screen names the next.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"

namespace hatchwork::tollbooth {

inline constexpr int kRecordLineCount = 18;

// The door's own values: configuration lines 5 to 8 as read (no trimming),
// the caller's record file, and what one screen hands to the next.
struct TollboothState {
  std::string recordFilePath;
  std::string formFile;
  std::string upgradeLevel;
  std::string bulletinPath;
  // Index 1 to 18; index 0 is not used.
  std::array<std::string, kRecordLineCount + 1> recordLines;
  char protocolLetter = 0;  // X, C, Y, Z or M once the protocol menu is left
  bool retrying = false;    // a retry goes from the protocol menu straight to the transfer
  // From a good log until the record and the list are written: a caller
  // who hangs up meanwhile is still upgraded.
  bool upgradeOwed = false;
  bool upgrading = false;  // the upgrade is under way
};
TollboothState& Tolbo();
void ResetTollbooth();

enum class Screen {
  kSplash,
  kMainMenu,        // from the top, welcome line included
  kMenuSelections,  // the selection list and prompt again, after a wrong answer
  kHelp,
  kIntroduction,
  kProtocolMenu,
  kConfirmation,
  kTransfer,
  kVerification,
  kFailure,          // deletes the log, then the dialogue
  kFailureDialogue,  // the dialogue again, after a wrong answer
  kSuccess,
  kExit,
};

// The whole program after the platform is installed: identity, start-up,
// the door's trap around the dialogue. Returns the exit status that the
// exit or the error report ended with.
int RunTollbooth();
void StoreIdentity();

// Entry after StartDoor: configuration lines 5 to 8, terminal detection,
// the record file. Failures throw DoorError.
void ReadDoorConfig();
// The same, but a refused setting is given back instead of ending the
// program ("" when lines 5 to 8 hold; the file is then closed).
std::string ReadDoorSettings();
void LoadRecordFile();

// Screens (each returns the next one).
Screen ShowSplash();
Screen ShowMainMenu(bool fromTop);
Screen ShowHelp();
[[noreturn]] void ShowExit();
Screen ShowIntroduction();
Screen ShowProtocolMenu();
Screen ShowConfirmation();
Screen RunTransfer();
Screen VerifyTransfer();
Screen ShowFailure(bool deleteLog);
Screen ShowSuccess();
// The upgrade after a good log: the log deleted, record and list, the
// bulletin, the after-upgrade command.
void MakeTheUpgrade();
// The caller of a remote call has hung up.
bool CallerGone();

// Pieces with no dialogue.
// "dsz port " + port text (with its leading blank) + protocol part + formFile.
std::string DriverCommandLine(int16_t comPort, char protocolLetter, std::string_view formFile);
bool IsFailureLine(std::string_view line, std::string_view formFile);
// Lines 17, 18 and 12 of the record set, written back as exactly 18 lines.
void UpdateRecordFile(int16_t filesToday);
// Sets those lines and gives the record file's new text.
std::string UpgradedRecordText(int16_t filesToday);
std::string RecordFileText(const std::array<std::string, kRecordLineCount + 1>& lines);

// The upgraded-callers list (TOLBO.Dat) and the bulletin built from it.
inline constexpr std::string_view kCallersListFile = "TOLBO.Dat";
std::string ListLine(std::string_view userName, const platform::LocalTime& when);
// The bulletin's fixed lines before and after the list lines, CR LF ended.
std::string BulletinHead();
std::string BulletinTail();
// The list locked for one upgrade: taken before the record file is
// rewritten and held until the caller's line is in, so that a door that
// cannot have it changes neither. Waits for another node's lock at most
// 30 s (then error 70), taking events meanwhile.
class CallersListLock {
 public:
  CallersListLock();
  void Append(std::string_view userName);  // the caller's line, now
  void TakeBack();                         // the line appended last, out again

 private:
  platform::LockedFile file_;
};
void AppendToCallersList(std::string_view userName);
// The upgrade: the record file rewritten and the caller listed, both or
// neither; a bulletin path that is the list or the record is refused (75)
// first. The list is locked first; the new record is written in full
// beside the old one, the line appended, and only then the record renamed
// into place (a failed rename takes the line back).
void UpgradeAndList(int16_t filesToday, std::string_view userName);
// Refuses (75) a bulletin path that is the list or the record file.
void RebuildBulletin(std::string_view bulletinPath);

}  // namespace hatchwork::tollbooth
