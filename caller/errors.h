// How failures travel. A failing file or number operation throws DoorError
// with its error number; the trap that catches it takes the location from
// the group of routines it guards. ProgramEnd unwinds to main (and to tests)
// so that nothing runs after the exit or the error report.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "platform/dos_error.h"

namespace hatchwork {

// Error numbers raised by this system's own operations.
namespace err {
inline constexpr int16_t kIllegalFunctionCall = 5;
inline constexpr int16_t kOverflow = 6;
inline constexpr int16_t kOutOfMemory = 7;
inline constexpr int16_t kOutOfStringSpace = 14;
inline constexpr int16_t kBadFileNumber = 52;
inline constexpr int16_t kFileNotFound = 53;
inline constexpr int16_t kBadFileMode = 54;
inline constexpr int16_t kDeviceIoError = 57;
inline constexpr int16_t kDiskFull = 61;
inline constexpr int16_t kInputPastEnd = 62;
inline constexpr int16_t kBadRecordNumber = 63;
inline constexpr int16_t kBadFileName = 64;
inline constexpr int16_t kPermissionDenied = 70;
inline constexpr int16_t kPathFileAccessError = 75;
inline constexpr int16_t kPathNotFound = 76;
}  // namespace err

// The last numbered statement reached in each group of routines. A routine
// sets its group's value at its numbered statements; the trap of that group
// reports it.
struct ErrorLocations {
  int16_t core = 0;     // framework core: start-up, input, exit, handlers
  int16_t output = 0;   // output engine and status line
  int16_t readers = 0;  // drop-file readers
  int16_t door = 0;     // door flow and drop-file writers: always 0
};
ErrorLocations& Locations();

// Thrown to end the program; only main catches it (and tests).
struct ProgramEnd {
  int status;
};

// Exit statuses the board's batch file can test.
namespace exit_status {
inline constexpr int kNormal = 0;          // ExitDoor
inline constexpr int kError = 1;           // ReportError
inline constexpr int kStartupFailure = 2;  // configuration, short drop file, DOS version
}  // namespace exit_status

[[noreturn]] void EndProgram(int status);

}  // namespace hatchwork
