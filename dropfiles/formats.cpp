// The table of drop-file formats. A new format is its unit and one row.

#include "dropfiles/dropfiles.h"

#include <algorithm>

#include "caller/convert.h"
#include "caller/door_context.h"

namespace hatchwork {

namespace {

using D = DoorContext;
constexpr NameTest Ending(std::string_view text) { return {NameTest::kEnding, text}; }
constexpr NameTest InLastTwelve(std::string_view text) { return {NameTest::kInLastTwelve, text}; }

// Rows in the order the configured name is tested.
// clang-format off
constexpr DropFormat kFormats[] = {
    // name                    reader                   writer                      selector          at  write list  listed          local logon
    {Ending("PCBOARD.SYS"),    ReadPcboardSys,          WritePcboardSys,            &D::pcboardMode,  11, 2, 2, "PCBOARD.SYS",  PcboardSysLocalLogon},
    {Ending("USERS.SYS"),      ReadUsersSys,            WriteUsersSys,              &D::usersSysMode, 12, 1, 1, "USER.SYS",     UsersSysLocalLogon},
    {Ending("DOOR.SYS"),       ReadDoorSys,             WriteDoorSys,               &D::doorSysMode,  13, 5, 3, "DOOR.SYS",     DoorSysLocalLogon},
    {Ending("CALLINFO.BBS"),   ReadCallinfo,            WriteCallinfo,              &D::callinfoMode, 14, 3, 4, "CALLINFO.BBS", CallinfoLocalLogon},
    {Ending("CHAIN.TXT"),      ReadChainTxt,            WriteChainTxt,              &D::chainMode,    15, 7, 8, "CHAIN.TXT",    ChainTxtLocalLogon},
    {InLastTwelve("DORINFO"),  ReadDorinfo,             WriteDorinfo,               &D::dorinfoMode,  16, 4, 6, "DORINFOx.DEF", DorinfoLocalLogon},
    {Ending("SFDOORS.DAT"),    ReadSfdoors,             WriteSfdoors,               &D::sfdoorsMode,  17, 6, 7, "SFDOORS.DAT",  SfdoorsLocalLogon},
    {Ending("USERINFO.DAT"),   ReadDoorSysThenUserinfo, WriteDoorSysBesideUserinfo, &D::userinfoMode, 18, 8, 5, "USERINFO.DAT", UserinfoLocalLogon},
    {Ending("DOOR32.SYS"),     ReadDoor32Sys,           WriteDoor32Sys,             &D::door32Mode,   20, 9, 9, "DOOR32.SYS",   Door32SysLocalLogon},
};
// clang-format on

}  // namespace

bool NameTest::Matches(std::string_view path) const {
  if (kind == kInLastTwelve) return RightText(path, 12).find(text) != std::string_view::npos;
  return RightText(path, text.size()) == text;
}

std::span<const DropFormat> DropFormats() { return kFormats; }

std::vector<const DropFormat*> FormatsInListOrder() {
  std::vector<const DropFormat*> formats;
  for (const DropFormat& f : kFormats) formats.push_back(&f);
  std::sort(formats.begin(), formats.end(),
            [](const DropFormat* a, const DropFormat* b) { return a->listOrder < b->listOrder; });
  return formats;
}

const DropFormat* FormatForPath(std::string_view path) {
  for (const DropFormat& f : kFormats)
    if (f.name.Matches(path)) return &f;
  return nullptr;
}

const DropFormat* FormatToWrite(const DoorContext& door) {
  const DropFormat* chosen = nullptr;
  for (const DropFormat& f : kFormats) {
    if (door.*f.selector == 1 && (chosen == nullptr || f.writeOrder < chosen->writeOrder)) chosen = &f;
  }
  return chosen;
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
