#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "caller/door_context.h"
#include "caller/errors.h"
#include "drop_file_fixture.h"
#include "dropfiles/dropfiles.h"
#include "platform/files.h"

namespace hatchwork {
namespace {

using D = DoorContext;

// The writer choice: the writer of the format whose reader ran, none
// before one did.
TEST(FormatTable, TheWriterIsThatOfTheReaderThatRan) {
  struct Row {
    void (*reader)(CallState&);
    void (*writer)(CallState&);
  };
  const std::vector<Row> rows = {
      {ReadUsersSys, WriteUsersSys},
      {ReadPcboardSys, WritePcboardSys},
      {ReadCallinfo, WriteCallinfo},
      {ReadDorinfo, WriteDorinfo},
      {ReadDoorSys, WriteDoorSys},
      {ReadSfdoors, WriteSfdoors},
      {ReadChainTxt, WriteChainTxt},
      {ReadDoorSysThenUserinfo, WriteDoorSysBesideUserinfo},
      {ReadUserinfo, WriteDoorSysBesideUserinfo},
      {ReadDoor32Sys, WriteDoor32Sys},
  };
  for (const Row& row : rows) {
    DoorContext door;
    door.dropImage.format = FormatReadBy(row.reader);
    const DropFormat* chosen = FormatToWrite(door);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->write, row.writer);
  }
  EXPECT_EQ(FormatToWrite(DoorContext{}), nullptr);
  EXPECT_EQ(FormatReadBy(nullptr), nullptr);
}

TEST(FormatTable, TheConfiguredNameChoosesTheReader) {
  struct Case {
    std::string path;
    void (*reader)(CallState&);
  } cases[] = {
      {"C:\\PCB\\PCBOARD.SYS", ReadPcboardSys},
      {"XUSERS.SYS", ReadUsersSys},
      {"DOOR.SYS", ReadDoorSys},
      {"C:\\CALLINFO.BBS", ReadCallinfo},
      {"CHAIN.TXT", ReadChainTxt},
      {"C:\\DORINFO1.DEF", ReadDorinfo},
      {"DORINFO", ReadDorinfo},
      {"DORINFOA.DEF", ReadDorinfo},
      {"C:\\SFDOORS.DAT", ReadSfdoors},
      {"C:\\BBS\\USERINFO.DAT", ReadDoorSysThenUserinfo},
      {"/BBS/TEMP1/DOOR32.SYS", ReadDoor32Sys},
      {"DOOR32.SYS.OLD", nullptr},
      {"door.sys", nullptr},
      {"DOOR.SY", nullptr},
      {"DORINFO1.DEF.BAK", nullptr},
      {"", nullptr},
      {"C:\\DORINFO\\X.DEF", nullptr},  // "DORINFO" only counts in the last 12 characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const DropFormat* f = FormatForPath(c.path);
    EXPECT_EQ(f ? f->read : nullptr, c.reader);
  }
}

using testing::Fixture;
using testing::JoinLines;
using testing::ReadFile;
using testing::WriteFile;

class LinesAfterTheFormat : public testing::DropFileTest {};

// Boards add lines of their own after a format's last line; the writer puts
// them back after its own, exactly as read, and changes nothing else.
TEST_F(LinesAfterTheFormat, EveryTextFormatPutsThemBackAfterItsOwn) {
  struct Case {
    std::string name, fixture;
    void (*read)(CallState&);
    void (*write)(CallState&);
    std::string written;  // the file the writer writes, when not the one named
  };
  const std::vector<Case> cases = {
      {"DOOR.SYS", "doorsys/DOOR.SYS", ReadDoorSys, WriteDoorSys, ""},
      {"DORINFO1.DEF", "dorinfo/DORINFO1.DEF", ReadDorinfo, WriteDorinfo, ""},
      {"CALLINFO.BBS", "callinfo/CALLINFO.BBS", ReadCallinfo, WriteCallinfo, ""},
      {"CHAIN.TXT", "chain/CHAIN.TXT", ReadChainTxt, WriteChainTxt, ""},
      {"SFDOORS.DAT", "sfdoors/SFDOORS.DAT", ReadSfdoors, WriteSfdoors, ""},
      {"DOOR32.SYS", "door32/DOOR32.telnet", ReadDoor32Sys, WriteDoor32Sys, ""},
      // Only the DOOR.SYS beside it is written: its lines are the ones kept.
      {"USERINFO.DAT", "userinfo/USERINFO.DAT", ReadDoorSysThenUserinfo, WriteDoorSysBesideUserinfo,
       "DOOR.SYS"},
  };
  const std::vector<std::string> extras[] = {{"one more line"}, {"", "  padded  ", "37", "x\ty"}};
  for (const Case& c : cases) {
    for (const std::vector<std::string>& extra : extras) {
      SCOPED_TRACE(c.name + " +" + std::to_string(extra.size()));
      const std::string target = c.written.empty() ? c.name : c.written;
      auto run = [&](const std::string& after) {
        call.door = {};
        WriteFile(c.name, Fixture("dropfiles/" + c.fixture) + (c.written.empty() ? after : ""));
        if (!c.written.empty()) WriteFile(c.written, Fixture("dropfiles/userinfo/DOOR.SYS") + after);
        call.door.dropFilePath = c.name;
        c.read(call);
        c.write(call);
        return ReadFile(target);
      };
      const std::string plain = run("");
      EXPECT_EQ(run(JoinLines(extra)), plain + JoinLines(extra));
    }
  }
}

// A board's file that goes on for megabytes after the format's lines is a
// broken one: refused before it is held whole, and left as it was.
TEST_F(LinesAfterTheFormat, MoreThanAMegabyteOfThemIsRefused) {
  const std::string line(4000, 'L');
  std::string after;
  for (int i = 0; i < 300; ++i) after += line + "\r\n";
  const std::string bytes = Fixture("dropfiles/doorsys/DOOR.SYS") + after;
  WriteFile("DOOR.SYS", bytes);
  call.door.dropFilePath = "DOOR.SYS";
  try {
    ReadDoorSys(call);
    ADD_FAILURE() << "read";
  } catch (const DoorError& e) {
    EXPECT_EQ(e.number(), 23);
  }
  EXPECT_TRUE(call.door.dropImage.file.linesAfterFormat.empty());
  EXPECT_EQ(ReadFile("DOOR.SYS"), bytes);
}

}  // namespace
}  // namespace hatchwork
