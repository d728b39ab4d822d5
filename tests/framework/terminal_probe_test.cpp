/*
 * Checks how the door learns what the caller's terminal can do, using a simulated line and clock.
 * ReadTerminalSettings takes the choices from the environment, and DetectAnsi then sends its
 * cursor request and, where the settings or the door ask for it and ANSI was found, the charset or
 * size probe. Replies come either from a TerminalModel that answers by itself or from bytes
 * scheduled with LineBytesAt. The last tests follow text through the chosen charset in both
 * directions. The checks compare the exact bytes sent and the simulated time spent, so a change in
 * the order or length of a wait shows up here.
 */
#include "framework/terminal_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "caller/door_context.h"
#include "framework/door_sim.h"
#include "framework/input.h"
#include "framework/output.h"
#include "framework/prompts.h"
#include "platform/charset.h"
#include "platform/memory/terminal_model.h"
#include "platform/platform.h"

namespace hatchwork::testing {
namespace {

using platform::Charset;
using platform::TerminalModel;

const std::string kAnsiProbe = "\x1b[6n";
// Save, column 1, U+2302 in UTF-8, the request; then erase and restore.
const std::string kCharsetProbe = "\x1b[s\r\xE2\x8C\x82\x1b[6n\r   \x1b[u";

class TerminalProbeTest : public DoorSim {
 protected:
  TerminalProbeTest() { Remote(); }
  // The settings must be read before DetectAnsi, which acts on them. The ASSERT leaves just this
  // helper when it fails, so the calling test still runs on.
  void Settings(const std::string& charset, const std::string& probe = "") {
    sim.environment["HATCHWORK_CHARSET"] = charset;
    sim.environment["HATCHWORK_PROBE"] = probe;
    ASSERT_EQ(ReadTerminalSettings(session), "");
  }
};

TEST_F(TerminalProbeTest, SettingsTakeTheirValuesAndRefuseOthers) {
  struct Case {
    std::string charset, probe;
    bool valid;
    CharsetChoice choice;
    bool endOnReply;
  };
  const std::vector<Case> cases = {
      {"", "", true, CharsetChoice::kCp437, false},
      {"cp437", "wait", true, CharsetChoice::kCp437, false},
      {"utf8", "", true, CharsetChoice::kUtf8, false},
      {"UTF-8", "reply", true, CharsetChoice::kUtf8, true},
      {"Auto", "REPLY", true, CharsetChoice::kAuto, true},
      {"latin1", "", false, CharsetChoice::kCp437, false},
      {"utf8 ", "", false, CharsetChoice::kCp437, false},
      {"auto", "fast", false, CharsetChoice::kCp437, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset + "/" + c.probe);
    // Starts each case from defaults, so that a choice made by the case before cannot pass for
    // this one's.
    session.door.terminal = CallerTerminal{};
    sim.environment["HATCHWORK_CHARSET"] = c.charset;
    sim.environment["HATCHWORK_PROBE"] = c.probe;
    const std::string problem = ReadTerminalSettings(session);
    if (!c.valid) {
      // A refusal has to begin with the variable and the value it was given, and the checks below
      // also want an accepted value named in it. Even a trailing blank, as in "utf8 ", is refused.
      const std::string named = problem.rfind("HATCHWORK_CHARSET=" + c.charset, 0) == 0
                                    ? "charset"
                                    : (problem.rfind("HATCHWORK_PROBE=" + c.probe, 0) == 0 ? "probe" : "");
      EXPECT_NE(named, "") << problem;
      EXPECT_NE(problem.find(named == "charset" ? "utf8" : "reply"), std::string::npos) << problem;
      continue;
    }
    EXPECT_EQ(problem, "");
    EXPECT_EQ(session.door.terminal.charsetChoice, c.choice);
    EXPECT_EQ(session.door.terminal.endOnReply, c.endOnReply);
  }
}

TEST_F(TerminalProbeTest, AutoFindsWhatTheTerminalDecodes) {
  struct Case {
    const char* name;
    Charset terminal;
    int columns;
    Charset found;
  };
  const std::vector<Case> cases = {
      {"UTF-8 terminal", Charset::kUtf8, 80, Charset::kUtf8},
      {"CP437 terminal", Charset::kCp437, 80, Charset::kCp437},
      {"a narrow UTF-8 terminal", Charset::kUtf8, 2, Charset::kUtf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session.door.terminal = CallerTerminal{};
    session.door.ansiDetected = false;
    sim.SetCharset(Charset::kCp437);
    sim.sent.clear();
    sim.terminal.emplace(c.terminal, 25, c.columns);
    // Puts the cursor away from the corner, at row 5, column 2, so that the check at the end can
    // tell a restored cursor from one that was sent home.
    sim.terminal->Receive("\x1b[5;2H");
    Settings("auto");
    DetectAnsi(session);
    EXPECT_TRUE(session.door.ansiDetected);
    EXPECT_EQ(sim.sent, kAnsiProbe + kCharsetProbe);
    EXPECT_EQ(session.door.terminal.charset, c.found);
    EXPECT_EQ(sim.CallerCharset(), c.found);
    // The cursor is back where it was, once the gathered output went.
    EXPECT_FALSE(sim.TakeByte());
    EXPECT_EQ(sim.terminal->Row(), 5);
    EXPECT_EQ(sim.terminal->Column(), 2);
  }
}

TEST_F(TerminalProbeTest, NoReportMeansCp437AfterTwoSeconds) {
  Settings("auto");
  // Answers the ANSI probe only.
  sim.LineBytesAt(0.5, "\x1b[1;1R");
  DetectAnsi(session);
  // About 1.98 seconds. The reply at 0.5 does not shorten this wait, because the probe is not set
  // to end on a reply; the unanswered charset probe then adds its own 2 seconds, about 3.98 in
  // all.
  const double afterAnsi = 2 * 18.0 / 18.2;
  EXPECT_TRUE(session.door.ansiDetected);
  EXPECT_EQ(sim.sent, kAnsiProbe + kCharsetProbe);
  EXPECT_EQ(session.door.terminal.charset, Charset::kCp437);
  EXPECT_NEAR(sim.Elapsed(), afterAnsi + 2.0, 0.01);
}

TEST_F(TerminalProbeTest, WithoutTheSettingOrWithoutAnsiOnlyTheAnsiProbeGoes) {
  for (const char* setting : {"", "cp437", "utf8"}) {
    SCOPED_TRACE(setting);
    sim.sent.clear();
    session.door.terminal = CallerTerminal{};
    sim.terminal.emplace(Charset::kUtf8);
    Settings(setting);
    DetectAnsi(session);
    EXPECT_EQ(sim.sent, kAnsiProbe);
    // The model would have answered a size request, so 0 shows that none was made.
    EXPECT_EQ(session.door.terminal.rows, 0);
  }
  // auto with a terminal that does not answer: nothing more is asked.
  sim.terminal.reset();
  sim.sent.clear();
  // The terminals in the loop answered, so the flag is cleared before the silent one is tried.
  session.door.ansiDetected = false;
  Settings("auto");
  DetectAnsi(session);
  EXPECT_FALSE(session.door.ansiDetected);
  EXPECT_EQ(sim.sent, kAnsiProbe);
  EXPECT_EQ(session.door.terminal.charset, Charset::kCp437);
}

// Detection and the end of the wait are separate matters. An escape and bracket are enough to
// detect ANSI, but just a sequence complete with its letter ends the wait early, so "\x1b[24" is
// detected and still takes the full time.
TEST_F(TerminalProbeTest, ProbeEndingOnTheReply) {
  struct Case {
    const char* name;
    std::string probe, reply;
    bool detected;
    double endsBy;
  };
  const double fixed = 2 * 18.0 / 18.2;
  const std::vector<Case> cases = {
      {"the fixed wait", "", "\x1b[24;80R", true, fixed},
      {"a whole report ends it", "reply", "\x1b[24;80R", true, 0.31},
      {"an echo of the request ends it", "reply", "\x1b[6n", true, 0.31},
      {"a bracket without its letter waits it out", "reply", "\x1b[24", true, fixed},
      {"no reply waits it out", "reply", "", false, fixed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session.door.terminal = CallerTerminal{};
    session.door.ansiDetected = false;
    Settings("", c.probe);
    const double start = sim.Elapsed();
    if (!c.reply.empty()) sim.LineBytesAt(start + 0.3, c.reply);
    DetectAnsi(session);
    EXPECT_EQ(session.door.ansiDetected, c.detected);
    // endsBy is the upper limit and the time may fall at most 0.02 short of it. For the replies
    // sent at 0.3 that allows 0.29 to 0.31 seconds.
    EXPECT_LE(sim.Elapsed() - start, c.endsBy + 1e-9);
    EXPECT_GE(sim.Elapsed() - start, c.endsBy - 0.02);
    // The reply must be used up by the probe, or the door would read it as keys typed by the
    // caller.
    EXPECT_FALSE(sim.TakeByte());
  }
}

// The request moves the cursor to 999;999, which the terminal holds to its last row and column, so
// the position it reports is its size. Restoring the cursor afterwards brings it back to 1,1.
TEST_F(TerminalProbeTest, SizeProbeOnlyWhenTheDoorAsks) {
  sim.terminal.emplace(Charset::kCp437, 30, 100);
  session.door.terminal.askSize = true;
  DetectAnsi(session);
  EXPECT_EQ(sim.sent, kAnsiProbe + "\x1b[s\x1b[999;999H\x1b[6n\x1b[u");
  EXPECT_EQ(session.door.terminal.rows, 30);
  EXPECT_EQ(session.door.terminal.columns, 100);
  EXPECT_FALSE(sim.TakeByte());
  EXPECT_EQ(sim.terminal->Row(), 1);
  EXPECT_EQ(sim.terminal->Column(), 1);
}

TEST_F(TerminalProbeTest, AReportIsReadPastTypedBytesAndBrokenReports) {
  const double t = sim.Elapsed();
  // Typed letters, a sequence with the wrong final letter and a report without numbers come first.
  // The good report is cut after "12;" and completed 0.3 seconds later, so the reader has to keep
  // its state between arrivals.
  sim.LineBytesAt(t + 0.1, "ab\x1b[1x\x1b[;R\x1b[12;");
  sim.LineBytesAt(t + 0.4, "34R");
  const std::optional<CursorReport> r = AskCursorPosition(session, 2);
  // An ASSERT, because the lines below read through the optional and must not run when it is
  // empty.
  ASSERT_TRUE(r);
  EXPECT_EQ(r->row, 12);
  EXPECT_EQ(r->column, 34);
  EXPECT_NEAR(sim.Elapsed() - t, 0.4, 1e-9);
}

TEST_F(TerminalProbeTest, Utf8LineShowsTheSameCharactersBothSides) {
  session.door.terminal.charsetChoice = CharsetChoice::kUtf8;
  StartCallerCharset(session);
  Show(CurrentSession(), "\xC9\xCD\xBB caf\x82", 7);
  EXPECT_FALSE(sim.TakeByte());  // asking for input sends what was gathered
  // sent holds the door's own CP437 bytes and wire what goes out after conversion: 0xC9 becomes E2
  // 95 94 and 0x82 becomes C3 A9. The local row keeps the CP437 form.
  EXPECT_NE(sim.sent.find("\xC9\xCD\xBB caf\x82"), std::string::npos);
  EXPECT_NE(sim.wire.find("\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 caf\xC3\xA9"), std::string::npos);
  EXPECT_EQ(RowTrimmed(1), "\xC9\xCD\xBB caf\x82");
}

TEST_F(TerminalProbeTest, TypedUtf8ReachesTheDoorAsCp437AndGetInputIgnoresIt) {
  sim.SetCharset(Charset::kUtf8);
  const double t = sim.Elapsed();
  sim.LineBytesAt(t + 1, "\xC3\xA9");
  EXPECT_FALSE(sim.TakeByte());
  sim.Advance(1);
  // The two bytes C3 A9 arrive as the single CP437 character 130, which is 0x82.
  EXPECT_EQ(sim.TakeByte(), std::optional<uint8_t>(130));

  // Split over two reads a second apart, then text the prompt takes; a
  // character without a CP437 form is a question mark.
  sim.LineBytesAt(t + 2, "\xC3");
  sim.LineBytesAt(t + 3,
                  "\xA9"
                  "ok\xE2\x82\xAC\r");
  GetInput(session, 0, 10, 9, 7);
  // The accented letter completed by the second read is dropped by the prompt, while the euro sign
  // has already become a question mark, which the prompt accepts. The carriage return ends the
  // input and is not stored.
  EXPECT_EQ(session.door.inputLine, "ok?");
}

}  // namespace
}  // namespace hatchwork::testing
