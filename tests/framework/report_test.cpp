/*
 * Checks how an error ends a door: the message on the local screen, the pause, the line added to
 * HATCHW.ERR, the closed port and the exit status. A shared fixture sets up a call in a temporary
 * directory and turns the exception that ends the program into a status to compare. The trap tests
 * start one step earlier, with the caught error, and check which stored location gets logged. The
 * rest checks the banner dot by dot against the font it is drawn from.
 */
#include "framework/report.h"
#include "framework/internal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "caller/door_context.h"
#include "caller/errors.h"
#include "framework/font8x8.h"
#include "framework/output.h"
#include "framework/reset.h"
#include "framework/session.h"
#include "platform/memory/sim.h"
#include "platform/screen.h"
#include "support/temp_dir.h"

namespace hatchwork {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// A remote call whose line is open, at 10:57:58 on 21 December 1992.
struct Failing {
  // Declared ahead of the simulator, so it is made first and destroyed last. Files opened by bare
  // name, such as HATCHW.ERR, land in it.
  TempDir dir;
  platform::SimPlatform sim;
  Failing() {
    sim.SetStartTime(platform::LocalTime{1992, 12, 21, 10, 57, 58, 0});
    sim.Install();
    // Door state is shared by the whole process, so what the test before left is cleared first and
    // displayOn set only afterwards.
    ResetAll();
    Door().displayOn = true;
    sim.Open(platform::LineSettings{});
    sim.screen.SetWindow(1, 23);
    sim.screen.Locate(5, 1);
  }
  template <typename F>
  int Ends(F&& f) {
    // The program's end arrives as a ProgramEnd exception, which carries the status. If f returns
    // normally, the test is marked as failed and -1 comes back, a value no caller here expects.
    try {
      f();
    } catch (const ProgramEnd& end) {
      return end.status;
    }
    ADD_FAILURE() << "the program did not end";
    return -1;
  }
  std::string Log() const { return ReadFile(dir / "HATCHW.ERR"); }
};

TEST(ReportError, ShowsLogsAndEndsWithoutTouchingTheCaller) {
  Failing f;
  EXPECT_EQ(f.Ends([] { ReportError(CurrentSession(), 53, 30); }), exit_status::kError);
  // The stamp is taken after the two-second pause: 10:57:58 plus 2 s gives 10:58:00.
  EXPECT_EQ(f.Log(), "Hatchwork: ERROR #  53  in Line 30  ON 12-21-1992 AT 10:58:00\r\n");
  // The cursor stood on row 5, so the report takes the row below. The message's 14 characters, two
  // blanks and 15 of the closing word make 31.
  EXPECT_EQ(f.sim.screen.RowText(6).substr(0, 31), "File not found  Aborting.......");
  EXPECT_EQ(f.sim.screen.GetCell(6, 1).attr, platform::AttributeOf(28, 0));  // blinking light red
  // Column 15 is the first cell after the 14-character message, where the colour changes.
  EXPECT_EQ(f.sim.screen.GetCell(6, 15).attr, platform::AttributeOf(15, 0));
  EXPECT_EQ(f.sim.screen.CursorRow(), 7);
  EXPECT_EQ(f.sim.screen.Beeps(), 2);
  EXPECT_DOUBLE_EQ(f.sim.Elapsed(), 2);
  // A drop file that failed: the line may not be the caller's any more.
  EXPECT_TRUE(Door().localMode);
  EXPECT_TRUE(Door().displayOn);
  EXPECT_TRUE(f.sim.sends.empty());
  EXPECT_EQ(f.sim.closes, 1);  // the port goes back as the board set it
}

TEST(ReportError, OnlyTheBoardFileLocationsSwitchToLocal) {
  // Each pass builds its own Failing, as a report leaves localMode set in the shared door state
  // and the next pass would succeed without doing anything.
  for (int16_t location : {10, 20, 40, 50, 60, 70}) {
    Failing f;
    f.Ends([&] { ReportError(CurrentSession(), 53, location); });
    EXPECT_TRUE(Door().localMode) << location;
  }
  for (int16_t location : {0, 5, 75, 80, 110, 9905}) {
    Failing f;
    // Switched off here so that a report which turned the display on would be noticed.
    Door().displayOn = false;
    f.Ends([&] { ReportError(CurrentSession(), 53, location); });
    EXPECT_FALSE(Door().localMode) << location;
    EXPECT_FALSE(Door().displayOn) << location;
  }
}

TEST(ReportError, MessagesAndNumbersOfAnyKind) {
  struct Case {
    int16_t number, location;
    std::string message, logged;
  };
  // The number is written with a place for its sign: 8 gives two blanks after the #, -1 gives one.
  // Numbers without a text of their own, here 8 and -1, share one message.
  const std::vector<Case> cases = {
      {8, 0, "Undefined error", "Hatchwork: ERROR #  8  in Line 0  ON "},
      {62, 110, "Input Past End", "Hatchwork: ERROR #  62  in Line 110  ON "},
      {-1, 4444, "Undefined error", "Hatchwork: ERROR # -1  in Line 4444  ON "},
      {76, 22222, "Path not found", "Hatchwork: ERROR #  76  in Line 22222  ON "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    Failing f;
    f.Ends([&] { ReportError(CurrentSession(), c.number, c.location); });
    // The two blanks after the message are compared too, so a longer message with the same
    // beginning would not pass.
    EXPECT_EQ(f.sim.screen.RowText(6).substr(0, c.message.size() + 2), c.message + "  ");
    EXPECT_EQ(f.Log().substr(0, c.logged.size()), c.logged);
  }
  EXPECT_EQ(ErrorMessage(1), "NEXT without FOR");
  EXPECT_EQ(ErrorMessage(75), "Path/File access error");
}

TEST(ReportError, AppendsToTheLogAndAKeyCutsThePause) {
  Failing f;
  WriteFile("HATCHW.ERR", "earlier line\r\n");
  f.sim.KeysAt(0.5, "x");
  f.Ends([] { ReportError(CurrentSession(), 61, 0); });
  EXPECT_DOUBLE_EQ(f.sim.Elapsed(), 0.5);
  // No key is left to cut this pause, so it runs its full 2 s: 0.5 + 2 = 2.5 s after 10:57:58,
  // logged as 10:58:00.
  f.Ends([] { ReportError(CurrentSession(), 5, 0); });
  EXPECT_EQ(f.Log(),
            "earlier line\r\n"
            "Hatchwork: ERROR #  61  in Line 0  ON 12-21-1992 AT 10:57:58\r\n"
            "Hatchwork: ERROR #  5  in Line 0  ON 12-21-1992 AT 10:58:00\r\n");
}

TEST(ReportError, EndsEvenWhenTheLogCannotBeWritten) {
  Failing f;
  // A directory under the log's name makes opening the log for writing fail.
  std::filesystem::create_directory(f.dir / "HATCHW.ERR");
  EXPECT_EQ(f.Ends([] { ReportError(CurrentSession(), 53, 0); }), exit_status::kError);
  EXPECT_EQ(f.sim.screen.RowText(6).substr(0, 14), "File not found");
  EXPECT_EQ(f.sim.screen.RowText(7).substr(0, 31), "HATCHW.ERR could not be written");
}

TEST(Traps, EachReportsItsGroupsLocation) {
  struct Case {
    const char* name;
    void (*trap)(const DoorError&);
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"output", [](const DoorError& e) { TrapOutputError(CurrentSession(), e); }, " 53  in Line 4450  ON"},
      {"reader", [](const DoorError& e) { TrapReaderError(CurrentSession(), e); }, " 53  in Line 110  ON"},
      {"door", [](const DoorError& e) { TrapDoorError(CurrentSession(), e); }, " 53  in Line 0  ON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Failing f;
    // Three different values, so the logged line tells which one a trap used. The door's trap is
    // expected to log 0 even with core at 9906.
    Locations().output = 4450;
    Locations().readers = 110;
    Locations().core = 9906;
    f.Ends([&] {
      try {
        RaiseError(53);
      } catch (const DoorError& e) {
        c.trap(e);
      }
    });
    EXPECT_NE(f.Log().find(c.logged), std::string::npos) << f.Log();
  }
}

TEST(Traps, FrameworkTrapClearsDrawsTheBannerAndPauses) {
  Failing f;
  f.sim.screen.PutCell(3, 3, 'x', 0x07);
  // 10 is one of the locations that switch to local, which the last check relies on.
  Locations().core = 10;
  f.Ends([] { TrapFrameworkError(CurrentSession(), DoorError(53)); });
  EXPECT_EQ(f.sim.screen.GetCell(3, 3).ch, ' ');
  EXPECT_EQ(f.sim.screen.GetCell(8, 15).ch, 219);  // top of the E
  EXPECT_EQ(f.sim.screen.GetCell(8, 15).attr, TextAttribute(12, 0));
  EXPECT_EQ(f.sim.screen.RowText(2).substr(0, 14), "File not found");
  // Five seconds for the banner, then the report's own two; 10:57:58 plus 7 s is the logged
  // 10:58:05.
  EXPECT_DOUBLE_EQ(f.sim.Elapsed(), 5 + 2);
  EXPECT_EQ(f.Log(), "Hatchwork: ERROR #  53  in Line 10  ON 12-21-1992 AT 10:58:05\r\n");
  EXPECT_TRUE(Door().localMode);
}

TEST(DrawBanner, DrawsLitDotsOnlyInsideItsCells) {
  platform::SimPlatform sim;
  sim.Install();
  // Every cell is filled with a dot in attribute 0x01 first, so a cell the banner left alone can
  // be told from one it blanked.
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) sim.screen.PutCell(r, c, '.', 0x01);
  DrawBanner(CurrentSession(), "ERROR!", "", 8, 15, TextAttribute(12, 0));
  int lit = 0;
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      platform::Cell cell = sim.screen.GetCell(r, c);
      if (cell.ch == '.') {
        EXPECT_EQ(cell.attr, 0x01);
        continue;
      }
      ++lit;
      // Six characters of eight dots each from column 15 end at 15 + 48 - 1 = 62; eight dot rows
      // from row 8 end at 15.
      EXPECT_TRUE(r >= 8 && r <= 15 && c >= 15 && c <= 62) << r << "," << c;
      EXPECT_EQ(cell.ch, 219);
      EXPECT_EQ(cell.attr, 12);
      // Column 23 is 8 dots in, so it belongs to character 1, the first R, and to its leftmost
      // dot, bit 0x80.
      const Glyph& g = FontGlyph(static_cast<unsigned char>("ERROR!"[(c - 15) / 8]));
      EXPECT_NE(g[r - 8] & (0x80 >> ((c - 15) % 8)), 0) << r << "," << c;
    }
  }
  // Without a lower limit a banner that drew nothing would pass the loop above.
  EXPECT_GT(lit, 100);

  // The R's leg: its first dot row is lit across, its gaps keep what was there.
  EXPECT_EQ(sim.screen.GetCell(8, 23).ch, 219);
  // Column 29 is dot 6 of the first R, unlit in its top row.
  EXPECT_EQ(sim.screen.GetCell(8, 29).ch, '.');
}

TEST(DrawBanner, FillEmptyTextAndTheRightEdge) {
  platform::SimPlatform sim;
  sim.Install();
  // An empty text draws no cell; a star left by it at row 1, column 1 would fail the check below.
  DrawBanner(CurrentSession(), "", "*", 1, 1, 7);
  DrawBanner(CurrentSession(), "I", "*#", 1, 1, 0x1E);
  EXPECT_EQ(sim.screen.GetCell(1, 2).ch, '*');  // ".####..." : second column
  EXPECT_EQ(sim.screen.GetCell(1, 2).attr, 0x1E);
  EXPECT_EQ(sim.screen.GetCell(1, 1).ch, ' ');
  // Past column 80 the dots are dropped, never wrapped to the next row.
  DrawBanner(CurrentSession(), "HH", "", 17, 75, 7);
  // The first H covers columns 75 to 82 and loses its last two; the second would start at 83 and
  // is dropped whole.
  EXPECT_EQ(sim.screen.GetCell(17, 75).ch, 219);
  for (int r = 17; r <= 25; ++r)
    for (int c = 1; c <= 10; ++c) EXPECT_EQ(sim.screen.GetCell(r, c).ch, ' ') << r << "," << c;
  EXPECT_EQ(sim.screen.RowText(25).find('\xdb'), std::string::npos);
}

TEST(Font, PrintableCharactersAreDrawnAndDistinct) {
  std::set<Glyph> seen;
  for (int code = 33; code <= 126; ++code) {
    const Glyph& g = FontGlyph(static_cast<unsigned char>(code));
    EXPECT_NE(g, Glyph{}) << code;
    // The insert reports false when an equal glyph is already in the set, which is how a repeat is
    // found.
    EXPECT_TRUE(seen.insert(g).second) << "glyph of " << code << " repeats another";
  }
  EXPECT_EQ(FontGlyph(' '), Glyph{});
  // Codes outside the printable range get a blank glyph. That includes 219, which the banner puts
  // on the screen as a character without looking it up in the font.
  for (int code : {0, 7, 31, 128, 219, 255}) EXPECT_EQ(FontGlyph(static_cast<unsigned char>(code)), Glyph{});
}

}  // namespace
}  // namespace hatchwork
