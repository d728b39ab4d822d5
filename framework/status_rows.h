// What the status rows last drew on blank rows, so that drawing the same
// values again copies the cells instead of formatting them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/screen.h"

namespace hatchwork {

struct StatusShown {
  int16_t nodeNumber;
  bool errorCorrected, localMode;
  int minutesOnline;
  bool ansiDetected;
  bool sysopNextFlagShown;
  int16_t timesOn, uploads, downloads;
  int minutesLeft;
  int32_t securityLevel;
  int hour, minute;
  std::string baudRate, userName, productName, productVersion, sysopNextFlag, logonTime, lastCallDate;

  bool operator==(const StatusShown&) const = default;
};

struct FreshRows {
  bool valid = false;
  StatusShown shown{};
  platform::ScreenModel::Row top, bottom;
};

}  // namespace hatchwork
