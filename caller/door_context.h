// The one shared record of the running door. Plain data: every routine reads
// and writes the fields directly. Text fields are byte strings (any byte,
// NUL included); flags hold -1/0 or 1/0 as noted.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace hatchwork {

using Text = std::string;

struct DoorContext {
  // Caller identity and account.
  Text userName, firstName, lastName, aliasName, city;
  Text homePhone, dataPhone, password;
  int32_t securityLevel = 0;
  int16_t userRecord = 0;
  int16_t isSysop = 0;  // 1 = the caller is the sysop
  int16_t timesOn = 0;
  int16_t uploads = 0, downloads = 0;
  double uploadKBytes = 0, downloadKBytes = 0;
  int16_t filesToday = 0;
  double dailyDownloadK = 0, maxDailyDownloadK = 0;
  double downloadBytesAllowed = 0;
  Text lastCallDate, expirationDate, lastScanDate;
  Text expertMode, defaultProtocol, userComment;
  int16_t pageLength = 0;
  Text conferenceText;
  int16_t messagesLeft = 0;

  // Line and terminal.
  Text baudRate;  // "LOCAL" for a local logon
  Text portSpeed;
  int16_t comPort = 0;
  Text comPortText;
  int16_t localMode = 0;  // 1 = local logon
  int16_t nodeNumber = 0;
  int16_t ansiEnabled = 0;   // -1 = colour wanted
  int16_t ansiDetected = 0;  // -1 = terminal takes ANSI sequences
  Text graphicsText;
  int16_t errorCorrected = 0;  // non-zero = error-correcting connection

  // Time (minutes unless noted).
  int16_t timeLeftAtStart = 0;
  int16_t logonMinute = 0;
  Text logonTime;
  int32_t logonSeconds = 0;
  int16_t doorStartMinute = 0;
  // The door's start on the monotonic clock, with the second of the minute
  // it fell in: minutes in the door turn over with the clock of the day,
  // while a step of that clock (NTP, summer time) changes no duration.
  double doorStartMonotonic = 0;
  double doorStartSecond = 0;
  int16_t currentMinute = 0;
  int16_t minutesInDoor = 0;
  int16_t minutesOnline = 0;
  int16_t timeAdjust = 0;  // negative = time given by the sysop
  int16_t minutesLeft = 0;
  int16_t minutesAllowed = 0;

  // Console toggles (-1 on, 0 off).
  int16_t displayOn = 0;
  int16_t printerOn = 0;
  int16_t pageBell = 0;
  int16_t callerAlarm = 0;
  Text sysopNextFlag;  // "", " ", "N" or "X"
  Text chatStatusText;

  // Format selectors (1 = that reader ran).
  int16_t usersSysMode = 0;
  int16_t pcboardMode = 0;
  int16_t callinfoMode = 0;
  int16_t dorinfoMode = 0;
  int16_t doorSysMode = 0;
  int16_t sfdoorsMode = 0;
  int16_t userinfoMode = 0;
  int16_t chainMode = 0;
  int16_t door32Mode = 0;

  // Identity and configuration.
  Text productName, productVersion, boardName;
  int16_t comIrq = 0;

  // Console and dialogue state.
  int16_t outputRow = 0, outputColumn = 0;
  int16_t literalFlag = 0;
  int16_t helpShown = 0;
  Text inputLine;
  int16_t noInputLineEnd = 0;
  double lastKeyTime = 0;  // monotonic seconds of the last key
  int16_t idleLimitSeconds = 0;
  int16_t chatActive = 0;

  // Paths and PCBoard system values.
  Text dropFilePath, usersFilePath, callerLogPath;
  Text pcbDataLine31, pcbDataLine47;
  int16_t recordLockingOn = 0;

  // Pass-through values, written back by the writer of the format that
  // carried them.
  // DOOR.SYS
  Text baudRateText;
  int16_t dataBits = 0;
  Text secondsLeftText, mainDir, genDir, sysopName, eventTime;
  int16_t defaultColor = 0;
  int16_t timeCredits = 0;
  Text lastCallTime;
  int16_t maxDailyFiles = 0;
  int16_t doorsOpened = 0;
  // DOOR.SYS, CHAIN.TXT
  Text dataBitsText;
  // DOOR.SYS, CALLINFO.BBS
  Text conferencesText, birthDate;
  // DOOR.SYS, USERINFO.DAT
  Text ansiText;
  // DOOR.SYS record-locking line, DORINFOx.DEF line 6
  Text dorinfoLine6;
  // DORINFOx.DEF
  Text baudLine, sysopFirstName, sysopLastName, dorinfoLine13;
  // DORINFOx.DEF, CHAIN.TXT
  Text bbsName;
  // CHAIN.TXT
  Text callsign, ageText, sexText, goldText, screenWidthText, chainSysopText;
  Text gfilesDir, dataDir, logFileName;
  Text chainSpeedText;  // line 20 as read; baudRate holds what it means
  // CALLINFO.BBS, USERINFO.DAT
  Text callinfoLine10, logonTimeText, callinfoLine27, callinfoLine36;
  // CALLINFO.BBS
  Text lastCallDateText, callinfoLine24, connectTypeText, callinfoLine32;
  Text modemTypeText, callinfoLine34;
  double callinfoValue16 = 0;
  // SFDOORS.DAT
  int32_t sfdoorsValue8 = 0, sfdoorsValue16 = 0;
  int16_t sfdoorsValue25 = 0, sfdoorsValue26 = 0;
  Text sfdoorsLine9, sfdoorsGraphicsText;
  Text sfdoorsLine17, sfdoorsLine18, sfdoorsLine19, sfdoorsLine20;
  Text sfdoorsLine22, sfdoorsLine23;
  // USERINFO.DAT (userinfoValue10 is also a USERS.SYS value)
  Text userinfoLine9, userinfoLine12;
  int16_t userinfoValue10 = 0, userinfoValue11 = 0, userinfoValue13 = 0;
  int32_t userinfoValue17 = 0, userinfoValue18 = 0;
  Text hangUpText;
  // DOOR32.SYS: its 11 lines as read (8 and 9 go back from the context),
  // and what the line is: comm type 0 local, 1 serial, 2 telnet; the comm
  // or socket handle (-1: the caller is on standard input and output).
  std::array<Text, 11> door32Lines;
  // Lines a board wrote after the format's own last line, as read: the
  // writer puts them back after its own.
  std::vector<Text> linesAfterFormat;
  int16_t door32CommType = 0;
  int32_t door32Handle = -1;
  // PCBoard users file and USERS.SYS
  int16_t usersElapsedTime = 0;
  int16_t usersSysVersion = 0;
  Text usersSysField134;
  int32_t usersSysField154 = 0;
  int16_t usersSysField224 = 0;
  int32_t usersSysField228 = 0;
  int32_t usersSysField232 = 0;
  int16_t usersSysField236 = 0;
  int16_t usersSysField250 = 0;
};

// The single instance for the life of the process.
DoorContext& Door();

// Back to the start values (all 0 and empty); for tests and for start-up.
void ResetDoorContext();

}  // namespace hatchwork
