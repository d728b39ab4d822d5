#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dropfiles/dropfiles.h"
#include "framework/context/door_context.h"

namespace hatchwork {
namespace {

using D = DoorContext;

// The writer choice: with this selector and every later one set, this
// format's writer is the one chosen (USERS.SYS sets pcboardMode too, so it
// comes first).
TEST(FormatTable, TheWriterFollowsTheSelectorsInTheirOrder) {
  struct Row {
    int16_t D::*selector;
    void (*writer)();
  };
  const std::vector<Row> order = {
      {&D::usersSysMode, WriteUsersSys}, {&D::pcboardMode, WritePcboardSys},
      {&D::callinfoMode, WriteCallinfo}, {&D::dorinfoMode, WriteDorinfo},
      {&D::doorSysMode, WriteDoorSys},   {&D::sfdoorsMode, WriteSfdoors},
      {&D::chainMode, WriteChainTxt},    {&D::userinfoMode, WriteDoorSysBesideUserinfo},
      {&D::door32Mode, WriteDoor32Sys},
  };
  for (size_t first = 0; first < order.size(); ++first) {
    SCOPED_TRACE(first);
    DoorContext door;
    for (size_t i = first; i < order.size(); ++i) door.*order[i].selector = 1;
    const DropFormat* chosen = FormatToWrite(door);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->write, order[first].writer);
    // Only the value 1 selects.
    DoorContext other;
    other.*order[first].selector = -1;
    EXPECT_EQ(FormatToWrite(other), nullptr);
  }
  EXPECT_EQ(FormatToWrite(DoorContext{}), nullptr);
}

TEST(FormatTable, TheConfiguredNameChoosesTheReader) {
  struct Case {
    std::string path;
    void (*reader)();
  } cases[] = {
      {"C:\\PCB\\PCBOARD.SYS", ReadPcboardSys}, {"XUSERS.SYS", ReadUsersSys},
      {"DOOR.SYS", ReadDoorSys},                {"C:\\CALLINFO.BBS", ReadCallinfo},
      {"CHAIN.TXT", ReadChainTxt},              {"C:\\DORINFO1.DEF", ReadDorinfo},
      {"DORINFO", ReadDorinfo},                 {"DORINFOA.DEF", ReadDorinfo},
      {"C:\\SFDOORS.DAT", ReadSfdoors},         {"C:\\BBS\\USERINFO.DAT", ReadDoorSysThenUserinfo},
      {"/BBS/TEMP1/DOOR32.SYS", ReadDoor32Sys}, {"DOOR32.SYS.OLD", nullptr},
      {"door.sys", nullptr},                    {"DOOR.SY", nullptr},
      {"DORINFO1.DEF.BAK", nullptr},            {"", nullptr},
      {"C:\\DORINFO\\X.DEF", nullptr},  // "DORINFO" only counts in the last 12 characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const DropFormat* f = FormatForPath(c.path);
    EXPECT_EQ(f ? f->read : nullptr, c.reader);
  }
}

}  // namespace
}  // namespace hatchwork
