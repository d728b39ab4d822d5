// The one shared record of the running door. Plain data: every routine reads
// and writes the fields directly. Text fields are byte strings (any byte,
// NUL included).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "caller/caller_terminal.h"

namespace hatchwork {

using Text = std::string;
// A calendar date; empty where the file gave none that reads as one.
using Date = std::optional<std::chrono::year_month_day>;

// A drop file as its reader found it: its own lines (trimmed where the
// format trims them) or its record's bytes, and the lines a board wrote
// after the format's own. The writer patches the caller's values into it,
// so every line and byte the door does not own goes back as it came.
struct DropFileImage {
  Text path;
  std::vector<Text> lines;
  std::vector<Text> linesAfterFormat;
  Text record;
};

struct DropFormat;

// The format whose reader ran (null before one did), the configured file's
// image, and that of a file read beside it (the PCBOARD.SYS of USERS.SYS,
// the DOOR.SYS of USERINFO.DAT).
struct DropImage {
  const DropFormat* format = nullptr;
  DropFileImage file;
  DropFileImage beside;
};

struct DoorContext {
  // Caller identity and account.
  Text userName, firstName, lastName, aliasName, city;
  Text homePhone, dataPhone, password;
  int32_t securityLevel = 0;
  int16_t userRecord = 0;
  bool isSysop = false;
  int16_t timesOn = 0;
  int16_t uploads = 0, downloads = 0;
  double uploadKBytes = 0, downloadKBytes = 0;
  int16_t filesToday = 0;
  double dailyDownloadK = 0, maxDailyDownloadK = 0;
  double downloadBytesAllowed = 0;
  Text lastCallDate;
  Date expirationDate, lastScanDate;
  Text expertMode, defaultProtocol, userComment;
  int16_t pageLength = 0;
  Text conferenceText;
  int16_t messagesLeft = 0;

  // Line and terminal.
  Text baudRate;  // "LOCAL" for a local logon
  Text portSpeed;
  int16_t comPort = 0;
  Text comPortText;
  bool localMode = false;  // a local logon
  int16_t nodeNumber = 0;
  bool ansiEnabled = false;   // colour wanted
  bool ansiDetected = false;  // the terminal takes ANSI sequences
  Text graphicsText;
  bool errorCorrected = false;  // an error-correcting connection
  int16_t dataBits = 0;
  CallerTerminal terminal;

  // Time (minutes unless noted). Minutes are held in the range of 16 bits,
  // as the formats carry them: the readers and the time accounting
  // saturate them there.
  int timeLeftAtStart = 0;
  int logonMinute = 0;
  Text logonTime;
  std::chrono::seconds logonSeconds{0};  // the logon after midnight
  int doorStartMinute = 0;
  // The door's start on the monotonic clock, with the second of the minute
  // it fell in: minutes in the door turn over with the clock of the day,
  // while a step of that clock (NTP, summer time) changes no duration.
  double doorStartMonotonic = 0;
  double doorStartSecond = 0;
  int currentMinute = 0;
  int minutesInDoor = 0;
  int minutesOnline = 0;
  int timeAdjust = 0;  // negative = time given by the sysop
  int minutesLeft = 0;
  int minutesAllowed = 0;

  // Console toggles.
  bool displayOn = false;
  bool printerOn = false;
  bool pageBell = false;
  bool callerAlarm = false;
  Text sysopNextFlag;  // "", " ", "N" or "X"
  Text chatStatusText;

  // Identity and configuration.
  Text productName, productVersion, boardName;
  int16_t comIrq = 0;

  // Console and dialogue state.
  int16_t outputRow = 0, outputColumn = 0;
  bool literalFlag = false;
  bool helpShown = false;
  Text inputLine;
  bool noInputLineEnd = false;
  double lastKeyTime = 0;  // monotonic seconds of the last key
  int16_t idleLimitSeconds = 0;
  bool chatActive = false;

  // Paths and PCBoard system values.
  Text dropFilePath, usersFilePath, callerLogPath;
  Text pcbDataLine31, pcbDataLine47;
  bool recordLockingOn = false;

  // What the line is, as DOOR32.SYS names it: comm type 0 local, 1 serial,
  // 2 telnet; the comm or socket handle (-1: the caller is on standard input
  // and output).
  int16_t door32CommType = 0;
  int32_t door32Handle = -1;
  // Minutes the caller had used before the call, from the users record.
  int usersElapsedTime = 0;

  // The drop files as read, for their writers.
  DropImage dropImage;
};

// The single instance for the life of the process.
DoorContext& Door();

// Back to the start values (all 0 and empty); for tests and for start-up.
void ResetDoorContext();

}  // namespace hatchwork
