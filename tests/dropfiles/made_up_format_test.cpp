// A drop-file format needs its unit and its row, nothing else: this one is
// made up here, two lines (a board's text the door does not hold, and the
// minutes left), and goes through the same steps as the real ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "caller/call_state.h"
#include "caller/convert.h"
#include "caller/door_context.h"
#include "drop_file_fixture.h"
#include "dropfiles/drop_io.h"
#include "dropfiles/dropfiles.h"
#include "platform/files.h"

namespace hatchwork {
namespace {

using hatchwork::testing::ReadFile;
using hatchwork::testing::WriteFile;

// ---- the format's unit

constexpr drop::LineSlot kLines[] = {
    /* 1 the board's own text */ drop::Kept,
    /* 2 minutes left */
    {[](DoorContext& d, const std::string& l) { d.timeLeftAtStart = Int16Value(l); },
     [](const DoorContext& d) { return TrimmedNumberText(int64_t{d.minutesLeft}); }},
};

// Declared ahead of the row because each side needs the other: the row holds the functions'
// addresses, and ReadTwoLines stores the row's address.
void ReadTwoLines(CallState& call);
void WriteTwoLines(CallState& call);

// LocalLogonLine puts this text after the row's file name, so it starts in mid-sentence.
LocalLogonSource TwoLinesLocalLogon(const DoorContext&) { return {"line 2 names no line"}; }

// ---- its row

constexpr DropFormat kTwoLines{{NameTest::kEnding, "TWO.TXT"},
                               ReadTwoLines,
                               WriteTwoLines,
                               21,
                               10,
                               "TWO.TXT",
                               TwoLinesLocalLogon,
                               false,
                               false};

void ReadTwoLines(CallState& call) {
  DoorContext& d = call.door;
  // This pointer leads the exit to its writer: FormatToWrite is expected to hand back this same
  // row.
  d.dropImage.format = &kTwoLines;
  platform::TextInput in(d.dropFilePath);
  DropFileImage& image = d.dropImage.file;
  image = {d.dropFilePath, {}, {}, {}};
  drop::ReadSlots(in, d, image, kLines);
  drop::ReadLinesAfterFormat(in, image);
}

void WriteTwoLines(CallState& call) {
  const DoorContext& d = call.door;
  const DropFileImage& image = d.dropImage.file;
  drop::WriteLines(call.platform, d.dropFilePath,
                   drop::WithLinesAfterFormat(drop::SlotLines(d, image, kLines), image));
}

class MadeUpFormat : public testing::DropFileTest {};

TEST_F(MadeUpFormat, RoundTripsThroughItsReaderAndTheWriterTheExitChooses) {
  struct Case {
    const char* name;
    std::string file;
    int16_t timeLeftAtStart;
    int16_t minutesLeft;
    std::string written;
  } cases[] = {
      {"as read", " The Beacon BBS \r\n30\r\n", 30, 30, " The Beacon BBS \r\n30\r\n"},
      {"time spent", " The Beacon BBS \r\n30\r\n", 30, 12, " The Beacon BBS \r\n12\r\n"},
      {"lines after the format's own", "\x01 any bytes\r\n 7x\r\nBOARD EXTRA\r\n\r\n", 7, 7,
       "\x01 any bytes\r\n7\r\nBOARD EXTRA\r\n\r\n"},
  };
  ASSERT_TRUE(kTwoLines.name.Matches("NODE\\TWO.TXT"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    call.door = DoorContext{};
    WriteFile("TWO.TXT", c.file);
    call.door.dropFilePath = "TWO.TXT";
    kTwoLines.read(call);
    EXPECT_EQ(call.door.timeLeftAtStart, c.timeLeftAtStart);
    call.door.minutesLeft = c.minutesLeft;
    const DropFormat* chosen = FormatToWrite(call.door);
    ASSERT_EQ(chosen, &kTwoLines);
    chosen->write(call);
    EXPECT_EQ(ReadFile("TWO.TXT"), c.written);
  }
}

TEST_F(MadeUpFormat, ItsRowNamesTheLocalLogon) {
  WriteFile("TWO.TXT", "text\r\n5\r\n");
  call.door.dropFilePath = "TWO.TXT";
  ReadTwoLines(call);
  // Set after the read, since neither line of this format carries a speed.
  call.door.baudRate = "LOCAL";
  EXPECT_EQ(LocalLogonLine(call.door), "TWO.TXT line 2 names no line (a local logon)");
  EXPECT_FALSE(KeepsSysopNextFlag(call.door));
  EXPECT_FALSE(DropFileNamesTheLine(call.door));
}

}  // namespace
}  // namespace hatchwork
