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

#include "framework/session.h"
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

// One call of the door: the framework's session and the door's own values,
// handed to every screen and piece. While it lives, the session's event
// handlers find it (TollboothOf).
struct Tollbooth : DoorState {
  explicit Tollbooth(Session& callSession) : session(callSession) { session.doorState = this; }
  ~Tollbooth() { session.doorState = nullptr; }
  Tollbooth(const Tollbooth&) = delete;
  Tollbooth& operator=(const Tollbooth&) = delete;

  Session& session;
  TollboothState state;
};
// The door of the call a handler runs for.
Tollbooth& TollboothOf(Session& session);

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

// The whole program on a platform: identity, start-up, the door's trap
// around the dialogue. Returns the exit status that the exit or the error
// report ended with. RunTollboothIn runs the call in a session the caller
// keeps, to look at it afterwards.
int RunTollbooth(const platform::Platform& platform);
int RunTollboothIn(Session& session);
void StoreIdentity(Session& session);

// Entry after StartDoor: configuration lines 5 to 8, terminal detection,
// the record file. Failures throw DoorError.
void ReadDoorConfig(Tollbooth& tollbooth);
// The same, but a refused setting is given back instead of ending the
// program ("" when lines 5 to 8 hold; the file is then closed).
std::string ReadDoorSettings(Tollbooth& tollbooth);
void LoadRecordFile(Tollbooth& tollbooth);

// Screens (each returns the next one).
Screen ShowSplash(Tollbooth& tollbooth);
Screen ShowMainMenu(Tollbooth& tollbooth, bool fromTop);
Screen ShowHelp(Tollbooth& tollbooth);
[[noreturn]] void ShowExit(Tollbooth& tollbooth);
Screen ShowIntroduction(Tollbooth& tollbooth);
Screen ShowProtocolMenu(Tollbooth& tollbooth);
Screen ShowConfirmation(Tollbooth& tollbooth);
Screen RunTransfer(Tollbooth& tollbooth);
Screen VerifyTransfer(Tollbooth& tollbooth);
Screen ShowFailure(Tollbooth& tollbooth, bool deleteLog);
Screen ShowSuccess(Tollbooth& tollbooth);
// The upgrade after a good log: the log deleted, record and list, the
// bulletin, the after-upgrade command.
void MakeTheUpgrade(Tollbooth& tollbooth);
// The caller of a remote call has hung up.
bool CallerGone(Tollbooth& tollbooth);

// Pieces with no dialogue.
// "dsz port " + port text (with its leading blank) + protocol part + formFile.
std::string DriverCommandLine(int16_t comPort, char protocolLetter, std::string_view formFile);
bool IsFailureLine(std::string_view line, std::string_view formFile);
// Lines 17, 18 and 12 of the record set, written back as exactly 18 lines.
void UpdateRecordFile(Tollbooth& tollbooth, int16_t filesToday);
// Sets those lines and gives the record file's new text.
std::string UpgradedRecordText(Tollbooth& tollbooth, int16_t filesToday);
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
  explicit CallersListLock(Tollbooth& tollbooth);
  void Append(std::string_view userName);  // the caller's line, now
  void TakeBack();                         // the line appended last, out again

 private:
  Tollbooth& tollbooth_;
  platform::LockedFile file_;
};
void AppendToCallersList(Tollbooth& tollbooth, std::string_view userName);
// The upgrade: the record file rewritten and the caller listed, both or
// neither; a bulletin path that is the list or the record is refused (75)
// first. The list is locked first; the new record is written in full
// beside the old one, the line appended, and only then the record renamed
// into place (a failed rename takes the line back).
void UpgradeAndList(Tollbooth& tollbooth, int16_t filesToday, std::string_view userName);
// Refuses (75) a bulletin path that is the list or the record file.
void RebuildBulletin(Tollbooth& tollbooth, std::string_view bulletinPath);

}  // namespace hatchwork::tollbooth
