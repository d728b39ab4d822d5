// The PCBoard drop files. PCBOARD.SYS mode reads the 128-byte PCBOARD.SYS,
// the system data file and the caller's users-file record, and writes
// PCBOARD.SYS back. USERS.SYS mode reads the PCBOARD.SYS beside USERS.SYS,
// the system data file, three users-file values and the 258-byte USERS.SYS
// record, and writes both records back. The records read are kept as
// images, so every byte the door does not change goes back as it came.
#include <algorithm>
#include <cmath>

#include "caller/call_state.h"
#include "caller/convert.h"
#include "caller/door_context.h"
#include "caller/errors.h"
#include "dropfiles/drop_io.h"
#include "dropfiles/dropfiles.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace hatchwork {

namespace {

struct Field {
  size_t offset;
  size_t width;
};

// PCBOARD.SYS, one record.
namespace pcbsys {
constexpr size_t kSize = 128;
constexpr Field kDisplay{0, 2}, kPrinter{2, 2}, kPageBell{4, 2}, kCallerAlarm{6, 2};
constexpr Field kSysopNext{8, 1}, kErrorCorrected{9, 2}, kGraphics{11, 1}, kChatStatus{12, 1};
constexpr Field kPortSpeed{13, 5}, kBaudRate{18, 5}, kUserRecord{23, 2}, kFirstName{25, 15};
constexpr Field kPassword{40, 12}, kLogonMinute{52, 2}, kMinutesOnline{54, 2};
constexpr Field kLogonTime{56, 5}, kMinutesAllowed{61, 2}, kKilobytesAllowed{63, 2};
constexpr Field kConference{65, 1}, kUserName{84, 25}, kMinutesLeft{109, 2}, kNode{111, 1};
constexpr Field kComPort{125, 1};
}  // namespace pcbsys

// The caller's record in the PCBoard users file (read only).
namespace users {
constexpr size_t kSize = 400;
constexpr Field kCity{25, 24}, kDataPhone{61, 13}, kHomePhone{74, 13}, kLastCall{87, 6};
constexpr Field kExpert{98, 1}, kProtocol{99, 1}, kLastScan{101, 6}, kSecurity{107, 1};
constexpr Field kTimesOn{108, 2}, kPageLength{110, 1}, kUploads{111, 2}, kDownloads{113, 2};
constexpr Field kComment{123, 30}, kElapsed{183, 2}, kExpiration{185, 6};
}  // namespace users

// USERS.SYS, one record. The bytes between these fields go back from the
// image as read.
namespace usys {
constexpr size_t kSize = 258;
constexpr Field kWrittenMark{39, 1}, kUserName{40, 26}, kCity{66, 25};
constexpr Field kPassword{91, 13}, kDataPhone{104, 14}, kHomePhone{118, 14};
constexpr Field kExpert{140, 1}, kProtocol{141, 1}, kSecurity{145, 2}, kTimesOn{147, 2};
constexpr Field kPageLength{149, 1}, kUploads{150, 2}, kDownloads{152, 2};
constexpr Field kComment{158, 31}, kElapsed{220, 2}, kMessagesLeft{254, 4};
}  // namespace usys

// ---------------------------------------------------------------- fields

std::string Raw(std::string_view r, Field f) { return drop::GetText(r, f.offset, f.width); }
std::string Trimmed(std::string_view r, Field f) { return Trim(Raw(r, f)); }
int16_t Int16(std::string_view r, Field f) { return drop::GetInt16(r, f.offset); }
int32_t Int32(std::string_view r, Field f) { return drop::GetInt32(r, f.offset); }
uint8_t Byte(std::string_view r, Field f) { return drop::GetByte(r, f.offset); }
bool Flag(std::string_view r, Field f) { return drop::GetFlag2(r, f.offset); }

// A 32-bit field the door holds in 16 bits.
int16_t Int32As16(std::string_view r, Field f) { return ToInt16(static_cast<double>(Int32(r, f))); }

// NUL bytes become blanks, then blanks are trimmed.
std::string Cleaned(std::string_view r, Field f) {
  std::string text = Raw(r, f);
  std::replace(text.begin(), text.end(), '\0', ' ');
  return Trim(text);
}

uint8_t AsByte(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// The flag read from these two bytes, unless the door changed it: then its
// decimal form. A flag the door left alone keeps its bytes, whatever they are.
void PutFlag(std::string& r, Field f, bool on) {
  if (on != Flag(r, f)) drop::PutFlag2(r, f.offset, on);
}

// --------------------------------------------------------------- images

// The image read at start for this path; when none was read (no reader ran
// for it), the file's record as it stands now.
std::string ImageFor(const DropImage& images, const std::string& path, size_t size) {
  for (const DropFileImage* image : {&images.file, &images.beside})
    if (image->path == path && image->record.size() == size) return image->record;
  std::string bytes = platform::ReadWholeFile(path);
  bytes.resize(size, '\0');
  return bytes;
}

// Record 1 of a drop file; a file shorter than the record is an expected
// early end with its own message.
std::string ReadDropRecord(const std::string& path, size_t size, const std::string& message, int waitUnits) {
  try {
    return platform::ReadRecord(path, 1, size);
  } catch (const DoorError& e) {
    if (e.number() == err::kInputPastEnd) throw ReaderEnd{message, waitUnits};
    throw;
  }
}

// PCBOARD.SYS beside the USERS.SYS that dropFilePath names.

// ---------------------------------------------------------------- readers

void DecodePcboardSys(DoorContext& d, const std::string& r, bool pcboardSysMode) {
  d.baudRate = UpperCase(Trimmed(r, pcbsys::kBaudRate));
  d.portSpeed = Trimmed(r, pcbsys::kPortSpeed);
  // The board leaves no connect speed when there is no call to serve.
  if (d.baudRate.empty()) throw ReaderEnd{};
  d.displayOn = Flag(r, pcbsys::kDisplay);
  d.printerOn = Flag(r, pcbsys::kPrinter);
  d.pageBell = Flag(r, pcbsys::kPageBell);
  d.callerAlarm = Flag(r, pcbsys::kCallerAlarm);
  d.sysopNextFlag = Trimmed(r, pcbsys::kSysopNext);
  d.errorCorrected = Flag(r, pcbsys::kErrorCorrected);
  if (Raw(r, pcbsys::kGraphics) == "Y") {
    d.graphicsText = "Y";
    d.ansiEnabled = true;
  } else {
    d.graphicsText = "N";
    d.ansiEnabled = false;
  }
  d.chatStatusText = Raw(r, pcbsys::kChatStatus);
  d.userRecord = Int16(r, pcbsys::kUserRecord);
  d.isSysop = d.userRecord == 1;
  d.downloadBytesAllowed = Int16(r, pcbsys::kKilobytesAllowed) * 1024.0;
  d.firstName = Trimmed(r, pcbsys::kFirstName);
  if (pcboardSysMode) d.password = Trimmed(r, pcbsys::kPassword);
  d.logonMinute = Int16(r, pcbsys::kLogonMinute);
  if (pcboardSysMode) d.minutesOnline = Int16(r, pcbsys::kMinutesOnline);
  d.logonTime = Raw(r, pcbsys::kLogonTime);
  d.minutesAllowed = Int16(r, pcbsys::kMinutesAllowed);
  if (pcboardSysMode) d.userName = Trimmed(r, pcbsys::kUserName);
  d.timeLeftAtStart = Int16(r, pcbsys::kMinutesLeft);
  d.nodeNumber = Byte(r, pcbsys::kNode);
  d.comPort = Int16Value(Raw(r, pcbsys::kComPort));
  d.conferenceText = Raw(r, pcbsys::kConference);
}

// Lines 29, 30, 31, 47 and 90 of the system data file.
void ReadSystemData(CallState& call, const std::string& pcboardSysPath) {
  DoorContext& d = call.door;
  platform::TextInput in(PcboardDataPath(*call.platform.system, pcboardSysPath));
  std::vector<std::string> lines = drop::ReadLines(in, 90);
  d.usersFilePath = lines[28];
  d.callerLogPath = lines[29];
  d.pcbDataLine31 = lines[30];
  d.pcbDataLine47 = lines[46];
  d.recordLockingOn = lines[89] == "-1";
}

std::string ReadUsersRecord(const DoorContext& d) {
  return platform::ReadRecord(d.usersFilePath, d.userRecord, users::kSize);
}

// The users file keeps YYMMDD; the door holds MM-DD-YY.
void DecodeUsersDates(DoorContext& d, const std::string& r) {
  std::string ymd = Trimmed(r, users::kLastCall);
  d.lastCallDate = drop::MidText(ymd, 3, 2) + "-" + drop::MidText(ymd, 5, 2) + "-" + drop::MidText(ymd, 1, 2);
  d.lastScanDate = drop::YearMonthDayDate(Raw(r, users::kLastScan));
  d.expirationDate = drop::YearMonthDayDate(Raw(r, users::kExpiration));
}

void DecodeUsersRecord(DoorContext& d, const std::string& r) {
  d.city = Trimmed(r, users::kCity);
  d.dataPhone = Trimmed(r, users::kDataPhone);
  d.homePhone = Trimmed(r, users::kHomePhone);
  DecodeUsersDates(d, r);
  d.expertMode = Raw(r, users::kExpert);
  d.defaultProtocol = Raw(r, users::kProtocol);
  d.securityLevel = Byte(r, users::kSecurity);
  d.timesOn = Int16(r, users::kTimesOn);
  d.pageLength = Byte(r, users::kPageLength);
  d.uploads = Int16(r, users::kUploads);
  d.downloads = Int16(r, users::kDownloads);
  d.userComment = Raw(r, users::kComment);
  d.usersElapsedTime = Int16(r, users::kElapsed);
}

void DecodeUsersSys(DoorContext& d, const std::string& r) {
  d.userName = Cleaned(r, usys::kUserName);
  d.city = Cleaned(r, usys::kCity);
  d.password = Cleaned(r, usys::kPassword);
  d.dataPhone = Trimmed(r, usys::kDataPhone);
  d.homePhone = Trimmed(r, usys::kHomePhone);
  d.expertMode = Byte(r, usys::kExpert) == 1 ? "Y" : "N";
  d.defaultProtocol = Raw(r, usys::kProtocol);
  d.securityLevel = Int16(r, usys::kSecurity);
  d.timesOn = Int16(r, usys::kTimesOn);
  d.pageLength = Byte(r, usys::kPageLength);
  d.uploads = Int16(r, usys::kUploads);
  d.downloads = Int16(r, usys::kDownloads);
  d.userComment = Cleaned(r, usys::kComment);
  d.usersElapsedTime = Int16(r, usys::kElapsed);
  d.messagesLeft = Int32As16(r, usys::kMessagesLeft);
}

// ---------------------------------------------------------------- writers

void UpdatePcboardImage(const DoorContext& d, std::string& r) {
  PutFlag(r, pcbsys::kDisplay, d.displayOn);
  PutFlag(r, pcbsys::kPrinter, d.printerOn);
  PutFlag(r, pcbsys::kPageBell, d.pageBell);
  PutFlag(r, pcbsys::kCallerAlarm, d.callerAlarm);
  drop::PutInt16(r, pcbsys::kMinutesLeft.offset, d.minutesLeft);
  drop::PutInt16(r, pcbsys::kKilobytesAllowed.offset, ToInt16(std::trunc(d.downloadBytesAllowed / 1024)));
  drop::PutInt16(r, pcbsys::kMinutesOnline.offset, d.minutesOnline);
  // The reader holds any graphics byte but "Y" as "N"; such a byte stays
  // unless the door changed the mode.
  std::string graphics(LeftText(d.graphicsText, 1));
  std::string asRead = Raw(r, pcbsys::kGraphics) == "Y" ? "Y" : "N";
  if (graphics != asRead) drop::PutText(r, pcbsys::kGraphics.offset, 1, graphics);
  drop::PutText(r, pcbsys::kSysopNext.offset, 1, d.sysopNextFlag);
  drop::PutText(r, pcbsys::kChatStatus.offset, 1, d.chatStatusText);
}

void UpdateUsersSysImage(const DoorContext& d, std::string& r) {
  drop::PutByte(r, usys::kWrittenMark.offset, 1);
  drop::PutText(r, usys::kProtocol.offset, 1, d.defaultProtocol);
  drop::PutInt16(r, usys::kSecurity.offset, ToInt16(d.securityLevel));
  drop::PutByte(r, usys::kPageLength.offset, AsByte(d.pageLength));
  drop::PutInt16(r, usys::kUploads.offset, d.uploads);
  drop::PutInt16(r, usys::kDownloads.offset, d.downloads);
  drop::PutInt16(r, usys::kElapsed.offset, ToInt16(static_cast<double>(d.timeAdjust) + d.usersElapsedTime));
  // Held in 16 bits: a 32-bit value the door left alone keeps all its bytes.
  if (d.messagesLeft != Int32As16(r, usys::kMessagesLeft))
    drop::PutInt32(r, usys::kMessagesLeft.offset, d.messagesLeft);
}

void WritePcboardImage(const platform::Platform& platform, const DoorContext& d, const std::string& path) {
  std::string image = ImageFor(d.dropImage, path, pcbsys::kSize);
  UpdatePcboardImage(d, image);
  drop::WriteRecordOne(platform, path, image);
}

}  // namespace

std::string PcboardPathBesideUsersSys(const std::string& usersSysPath) {
  return std::string(LeftText(usersSysPath, usersSysPath.size() - std::min<size_t>(9, usersSysPath.size()))) +
         "PCBOARD.SYS";
}

std::string PcboardDataPath(platform::System& system, const std::string& pcboardSysPath) {
  std::string path = system.GetEnv("PCBDAT");
  if (!path.empty()) return path;
  std::string sys = Trim(pcboardSysPath);
  return std::string(LeftText(sys, sys.size() - std::min<size_t>(3, sys.size()))) + "DAT";
}

void ReadPcboardSys(CallState& call) {
  DoorContext& d = call.door;

  call.locations.readers = 50;
  d.dropImage = {FormatReadBy(ReadPcboardSys), {}, {}};
  std::string record = ReadDropRecord(d.dropFilePath, pcbsys::kSize, "Error reading " + d.dropFilePath, 2);
  d.dropImage.file = {d.dropFilePath, {}, {}, record};
  DecodePcboardSys(d, record, true);

  call.locations.readers = 60;
  ReadSystemData(call, d.dropFilePath);

  call.locations.readers = 70;
  DecodeUsersRecord(d, ReadUsersRecord(d));
}

LocalLogonSource PcboardSysLocalLogon(const DoorContext& d) {
  return {"connect speed " + LineIs(d.baudRate)};
}

LocalLogonSource UsersSysLocalLogon(const DoorContext& d) {
  return {"connect speed " + LineIs(d.baudRate), "PCBOARD.SYS"};
}

void WritePcboardSys(CallState& call) { WritePcboardImage(call.platform, call.door, call.door.dropFilePath); }

void ReadUsersSys(CallState& call) {
  DoorContext& d = call.door;
  std::string pcboardPath = PcboardPathBesideUsersSys(d.dropFilePath);

  call.locations.readers = 80;
  d.dropImage = {FormatReadBy(ReadUsersSys), {}, {}};
  std::string record = ReadDropRecord(pcboardPath, pcbsys::kSize, "Error reading PCBOARD.SYS", 4);
  d.dropImage.beside = {pcboardPath, {}, {}, record};
  DecodePcboardSys(d, record, false);

  call.locations.readers = 90;
  ReadSystemData(call, pcboardPath);

  call.locations.readers = 100;
  DecodeUsersDates(d, ReadUsersRecord(d));

  call.locations.readers = 110;
  std::string users = platform::ReadRecord(d.dropFilePath, 1, usys::kSize);
  d.dropImage.file = {d.dropFilePath, {}, {}, users};
  DecodeUsersSys(d, users);
}

void WriteUsersSys(CallState& call) {
  const DoorContext& d = call.door;
  WritePcboardImage(call.platform, d, PcboardPathBesideUsersSys(d.dropFilePath));
  std::string image = ImageFor(d.dropImage, d.dropFilePath, usys::kSize);
  UpdateUsersSysImage(d, image);
  drop::WriteRecordOne(call.platform, d.dropFilePath, image);
}

}  // namespace hatchwork
