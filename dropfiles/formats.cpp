// The table of drop-file formats. A new format is its unit and one row.

#include "dropfiles/dropfiles.h"

#include <algorithm>

#include "caller/call_state.h"
#include "caller/convert.h"
#include "caller/door_context.h"

namespace hatchwork {

namespace {

constexpr NameTest Ending(std::string_view text) { return {NameTest::kEnding, text}; }
// The text may sit anywhere in the last 12 characters, the length of a full name such as
// DORINFO1.DEF, so the character after DORINFO does not matter.
constexpr NameTest InLastTwelve(std::string_view text) { return {NameTest::kInLastTwelve, text}; }

// Rows in the order the configured name is tested.
// clang-format off
constexpr DropFormat kFormats[] = {
    // name                    reader                   writer                      at  list  listed          local logon           next  line
    {Ending("PCBOARD.SYS"),    ReadPcboardSys,          WritePcboardSys,            11, 2, "PCBOARD.SYS",  PcboardSysLocalLogon, true,  false},
    {Ending("USERS.SYS"),      ReadUsersSys,            WriteUsersSys,              12, 1, "USER.SYS",     UsersSysLocalLogon,   true,  false},
    {Ending("DOOR.SYS"),       ReadDoorSys,             WriteDoorSys,               13, 3, "DOOR.SYS",     DoorSysLocalLogon,    false, false},
    {Ending("CALLINFO.BBS"),   ReadCallinfo,            WriteCallinfo,              14, 4, "CALLINFO.BBS", CallinfoLocalLogon,   false, false},
    {Ending("CHAIN.TXT"),      ReadChainTxt,            WriteChainTxt,              15, 8, "CHAIN.TXT",    ChainTxtLocalLogon,   false, false},
    {InLastTwelve("DORINFO"),  ReadDorinfo,             WriteDorinfo,               16, 6, "DORINFOx.DEF", DorinfoLocalLogon,    false, false},
    {Ending("SFDOORS.DAT"),    ReadSfdoors,             WriteSfdoors,               17, 7, "SFDOORS.DAT",  SfdoorsLocalLogon,    false, false},
    {Ending("USERINFO.DAT"),   ReadDoorSysThenUserinfo, WriteDoorSysBesideUserinfo, 18, 5, "USERINFO.DAT", UserinfoLocalLogon,   false, false},
    {Ending("DOOR32.SYS"),     ReadDoor32Sys,           WriteDoor32Sys,             20, 9, "DOOR32.SYS",   Door32SysLocalLogon,  false, true},
};
// clang-format on

}  // namespace

// No case is folded here and the names in the table are upper case, so a path has to arrive
// upper-cased to match.
bool NameTest::Matches(std::string_view path) const {
  if (kind == kInLastTwelve) return RightText(path, 12).find(text) != std::string_view::npos;
  return RightText(path, text.size()) == text;
}

std::span<const DropFormat> DropFormats() { return kFormats; }

// Sorts pointers, because the table's own order decides which name is tested first. USERS.SYS is
// the second row but has list number 1, so it leads here. The pointers refer to the static table
// and stay valid.
std::vector<const DropFormat*> FormatsInListOrder() {
  std::vector<const DropFormat*> formats;
  for (const DropFormat& f : kFormats) formats.push_back(&f);
  std::sort(formats.begin(), formats.end(),
            [](const DropFormat* a, const DropFormat* b) { return a->listOrder < b->listOrder; });
  return formats;
}

// The first matching row wins; a path that matches no row gives null, which the caller must check.
const DropFormat* FormatForPath(std::string_view path) {
  for (const DropFormat& f : kFormats)
    if (f.name.Matches(path)) return &f;
  return nullptr;
}

const DropFormat* FormatToWrite(const DoorContext& door) { return door.dropImage.format; }

// Readers pass their own address to find their row. The USERINFO.DAT row holds the combined
// reader, so ReadUserinfo is swapped for it first; without that its lookup would end in null.
const DropFormat* FormatReadBy(void (*reader)(CallState&)) {
  if (reader == ReadUserinfo) reader = ReadDoorSysThenUserinfo;
  for (const DropFormat& f : kFormats)
    if (f.read == reader) return &f;
  return nullptr;
}

bool KeepsSysopNextFlag(const DoorContext& door) {
  return door.dropImage.format != nullptr && door.dropImage.format->sysopNextFlag;
}

bool DropFileNamesTheLine(const DoorContext& door) {
  return door.dropImage.format != nullptr && door.dropImage.format->namesTheLine;
}

std::string LineIs(std::string_view text) {
  const std::string shown = OneLine(text, 80);
  return shown.empty() ? std::string("is empty") : "is " + shown;
}

std::string LocalLogonLine(const DoorContext& door) {
  const DropFormat* format = FormatToWrite(door);
  if (format == nullptr || door.baudRate != "LOCAL") return {};
  const LocalLogonSource source = format->localLogon(door);
  std::string file = source.file;
  if (file.empty()) {
    const size_t slash = door.dropFilePath.find_last_of("\\/");
    file = slash == std::string::npos ? door.dropFilePath : door.dropFilePath.substr(slash + 1);
  }
  return file + " " + source.text + " (a local logon)";
}

}  // namespace hatchwork
