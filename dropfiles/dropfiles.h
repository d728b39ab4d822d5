// The drop-file formats: each reader fills the call's record from the file
// that dropFilePath names, each writer puts the values back. Readers and
// writers take no events and show nothing themselves. The start-up, the
// exit and the configuration error all go by the one table of formats.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hatchwork {

struct CallState;
struct DoorContext;
struct DropFileImage;

namespace platform {
class System;
struct Platform;
}  // namespace platform

// A reader's expected early end (a short drop file): the start-up shows
// message on the local screen, waits waitUnits and ends without the error
// log. An empty message ends silently.
struct ReaderEnd {
  std::string message;
  int waitUnits = 0;
};

// How a configured drop-file path is recognised: its last characters are
// the name, or its last 12 characters contain it (DORINFOx.DEF). Exact and
// case-sensitive.
struct NameTest {
  enum Kind { kEnding, kInLastTwelve };
  Kind kind;
  std::string_view text;
  bool Matches(std::string_view path) const;
};

// The part of a drop file that made the call a local logon, as its reader
// saw it: "line 1 is COM0:". file names the file read when it is not the
// configured one (the PCBOARD.SYS beside USERS.SYS).
struct LocalLogonSource {
  LocalLogonSource(std::string lineText, std::string fileName = {})
      : text(std::move(lineText)), file(std::move(fileName)) {}
  std::string text;
  std::string file;
};

// One drop-file format. The table's order is the order in which the
// configured name is tested; the first that holds wins.
struct DropFormat {
  NameTest name;
  void (*read)(CallState& call);
  void (*write)(CallState& call);
  int16_t location;             // the core error location while it is chosen
  int listOrder;                // place in the configuration error's list
  std::string_view listedName;  // as that list shows it
  // Run after the reader left baudRate "LOCAL".
  LocalLogonSource (*localLogon)(const DoorContext& door);
  // The board keeps a sysop's flag for the next call (ALT-N, ALT-X), which
  // the status row shows.
  bool sysopNextFlag;
  // The file names the caller's line itself.
  bool namesTheLine;
};

std::span<const DropFormat> DropFormats();
// The table's formats in the order the configuration error lists them.
std::vector<const DropFormat*> FormatsInListOrder();

// The format the configured path names; null when none does.
const DropFormat* FormatForPath(std::string_view path);
// The format whose reader ran; null when none did.
const DropFormat* FormatToWrite(const DoorContext& door);
// The table's row of this reader (USERINFO.DAT's for ReadUserinfo); readers
// mark the record with it.
const DropFormat* FormatReadBy(void (*reader)(CallState&));
// What the format that was read says of the call.
bool KeepsSysopNextFlag(const DoorContext& door);
bool DropFileNamesTheLine(const DoorContext& door);

// After a reader ran: the drop-file line that made the call a local logon
// ("DOOR.SYS line 1 is COM0: (a local logon)"); empty for a remote call.
std::string LocalLogonLine(const DoorContext& door);

// The core error location when no format matches the configured path.
constexpr int16_t kUnknownFormatLocation = 19;

void ReadPcboardSys(CallState& call);
void WritePcboardSys(CallState& call);
void ReadUsersSys(CallState& call);
void WriteUsersSys(CallState& call);
void ReadDoorSys(CallState& call);
void WriteDoorSys(CallState& call);
// DOOR.SYS from the given image, wherever its reader found it.
void WriteDoorSysImage(const platform::Platform& platform, const DoorContext& door, const std::string& path,
                       const DropFileImage& image);
void ReadDorinfo(CallState& call);
void WriteDorinfo(CallState& call);
void ReadCallinfo(CallState& call);
void WriteCallinfo(CallState& call);
void ReadChainTxt(CallState& call);
void WriteChainTxt(CallState& call);
void ReadSfdoors(CallState& call);
void WriteSfdoors(CallState& call);
void ReadUserinfo(CallState& call);
void ReadDoor32Sys(CallState& call);
void WriteDoor32Sys(CallState& call);
// USERINFO.DAT as a whole format: the DOOR.SYS beside it, then the file
// itself; at exit only that DOOR.SYS is written.
void ReadDoorSysThenUserinfo(CallState& call);
void WriteDoorSysBesideUserinfo(CallState& call);

// The PCBOARD.SYS a USERS.SYS comes with, beside it.
std::string PcboardPathBesideUsersSys(const std::string& usersSysPath);
// The system data file: named by PCBDAT, or else beside the PCBOARD.SYS
// (its name ending in DAT).
std::string PcboardDataPath(platform::System& system, const std::string& pcboardSysPath);

// Each format's LocalLogonSource.
LocalLogonSource PcboardSysLocalLogon(const DoorContext& door);
LocalLogonSource UsersSysLocalLogon(const DoorContext& door);
LocalLogonSource DoorSysLocalLogon(const DoorContext& door);
LocalLogonSource CallinfoLocalLogon(const DoorContext& door);
LocalLogonSource ChainTxtLocalLogon(const DoorContext& door);
LocalLogonSource DorinfoLocalLogon(const DoorContext& door);
LocalLogonSource SfdoorsLocalLogon(const DoorContext& door);
LocalLogonSource UserinfoLocalLogon(const DoorContext& door);
LocalLogonSource Door32SysLocalLogon(const DoorContext& door);
// "is COM0:", or "is empty": how a line's text is named in those.
std::string LineIs(std::string_view text);

}  // namespace hatchwork
