/*
 * Checks, against a simulated line, clock and screen, how the ANSI probe reads the caller's answer
 * and how the pause prompt is drawn, ended and removed. Bytes and keys are scheduled at times on
 * the simulated clock before the routine is called, and it meets them as that clock moves on. What
 * the caller got is read from the recorded sends, the outcome from the session's door state.
 */
#include "framework/prompts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "caller/door_context.h"
#include "framework/door_sim.h"
#include "framework/input.h"
#include "platform/platform.h"

namespace hatchwork::testing {
namespace {

using platform::ExtendedKey;
namespace scan = platform::scan;

class DetectAnsiTest : public DoorSim {
 protected:
  DetectAnsiTest() { Remote(); }
};

TEST_F(DetectAnsiTest, ALocalCallIsAnsiAndSendsNothing) {
  session.door.localMode = true;
  DetectAnsi(session);
  EXPECT_TRUE(session.door.ansiDetected);
  EXPECT_TRUE(sim.sent.empty());
}

TEST_F(DetectAnsiTest, RepliesWithABracketCountAsAnsi) {
  // One bracket anywhere is enough; the reply need not be a whole cursor report. The last case
  // gives its length, 3, because a string built from the literal alone would stop at the first NUL
  // and be empty.
  for (const std::string& reply : {std::string("\x1b[12;40R"), std::string("\x1b[6n"),
                                   std::string(200, 'x') + "[", std::string("\0\0[", 3)}) {
    session.door.ansiDetected = false;
    // The clock runs on from pass to pass, so each reply is timed from now.
    sim.LineBytesAt(sim.Elapsed() + 0.5, reply);
    DetectAnsi(session);
    EXPECT_TRUE(session.door.ansiDetected) << reply.size();
  }
  EXPECT_EQ(sim.sends.back(), "\x1b[6n");
}

TEST_F(DetectAnsiTest, TypedBytesBeforeAndTheReplysTailAreDropped) {
  sim.LineBytesAt(0, "abc");
  sim.LineBytesAt(1, "\x1b[24;80R");
  sim.LineBytesAt(3, "q");
  DetectAnsi(session);
  EXPECT_TRUE(session.door.ansiDetected);
  EXPECT_EQ(sim.sent, "\x1b[6n");
  // The probe must have swallowed the tail 24;80R as well, or GetInput would take it as typed text
  // ahead of the q.
  GetInput(session, 1, 0, 9, 7);
  EXPECT_EQ(session.door.inputLine, "q");
}

TEST_F(DetectAnsiTest, NoBracketLeavesTheValueAsItWas) {
  sim.LineBytesAt(0.5, std::string(5000, 'R'));
  DetectAnsi(session);
  EXPECT_FALSE(session.door.ansiDetected);
  EXPECT_FALSE(sim.TakeByte());  // the whole burst was read

  session.door.ansiDetected = true;  // SFDOORS.DAT said so
  DetectAnsi(session);
  EXPECT_TRUE(session.door.ansiDetected);
}

TEST_F(DetectAnsiTest, ALineThatNeverStopsIsReadOnlyAsFarAsAReplyCouldGo) {
  struct Case {
    const char* name;
    std::string bytes;
    bool detected;
  };
  // With 255 bytes before it the bracket is byte 256, the last one that counts; with 300 before
  // it, it is byte 301 and comes too late.
  const std::vector<Case> cases = {
      {"a stream without a bracket", std::string(200000, 'x'), false},
      {"a stream of NUL bytes", std::string(200000, '\0'), false},
      {"a bracket past the reply's bytes", std::string(300, 'x') + "[", false},
      {"a bracket within them", std::string(255, 'x') + "[", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session.door.ansiDetected = false;
    sim.byteReads = 0;
    const double start = sim.Elapsed();
    sim.LineBytesAt(start + 0.1, c.bytes);
    DetectAnsi(session);
    EXPECT_EQ(session.door.ansiDetected, c.detected);
    // A burst of 200000 bytes may cost no more than 256 single reads, yet nothing of it may be
    // left for the TakeByte check below.
    EXPECT_LE(sim.byteReads, 256);
    EXPECT_LT(sim.Elapsed() - start, 2.1);
    EXPECT_FALSE(sim.TakeByte()) << "the burst is no answer to the next question";
  }
}

TEST_F(DetectAnsiTest, ATerminationRequestDuringTheProbeEndsTheCall) {
  ArmAll();
  sim.LineBytesAt(0.2, std::string(100000, 'x'));
  sim.TerminationAt(0.5);
  // The request falls at 0.5 s, inside the probe's wait, so the call has to end from there and not
  // after the wait.
  EXPECT_EQ(EndStatus([this] { DetectAnsi(session); }), exit_status::kNormal);
  EXPECT_LT(sim.Elapsed(), 1.5);
  EXPECT_LE(sim.byteReads, 256);
}

TEST_F(DetectAnsiTest, ALateReplyReachesTheNextQuestionAsText) {
  sim.LineBytesAt(2.5, "\x1b[12;40R");
  DetectAnsi(session);
  EXPECT_FALSE(session.door.ansiDetected);
  sim.LineBytesAt(3, "\r");
  GetInput(session, 0, 60, 9, 7);
  // At 2.5 s the probe is over, so the reply is ordinary input: its escape byte is not kept, the
  // rest stays as text, and the carriage return at 3 s ends the line.
  EXPECT_EQ(session.door.inputLine, "[12;40R");
}

class PauseTest : public DoorSim {};

TEST_F(PauseTest, WithAnsiThePromptIsOnRow23AndIsWipedAfterTheKey) {
  Remote();
  session.door.ansiDetected = true;
  session.door.ansiEnabled = true;
  session.door.outputRow = 4;
  session.door.outputColumn = 1;
  sim.KeyAt(1, ExtendedKey(scan::kUp));  // time keys do not end the pause
  sim.KeysAt(2, "\b");
  sim.KeysAt(3, "x");
  PauseForEnter(session);
  // Neither the up key at 1 s nor the backspace at 2 s ends the pause; the x at 3 s does. The up
  // key still had its effect on timeAdjust.
  EXPECT_EQ(session.door.inputLine, "x");
  EXPECT_EQ(session.door.timeAdjust, -5);
  // The prompt blinked for the caller with ENTER highlighted.
  EXPECT_NE(
      sim.sent.find("\x1b[23;1f\x1b[1;31;40m" + std::string(27, ' ') + "Press <\x1b[5;37;40mENTER\x1b[0m"),
      std::string::npos)
      << sim.sent;
  // The wipe covers the 27 leading blanks and the 28 columns after them, 55 in all.
  EXPECT_NE(sim.sent.find("\x1b[23;1f\x1b[1;31;40m" + std::string(55, ' ')), std::string::npos);
  EXPECT_EQ(RowTrimmed(23), "");
  // Output goes on one row below where it stood, not below the prompt's row 23.
  EXPECT_EQ(session.door.outputRow, 5);
  EXPECT_EQ(session.door.outputColumn, 1);
  EXPECT_FALSE(session.door.noInputLineEnd);
}

TEST_F(PauseTest, WithoutAnsiThePromptTakesItsOwnLineAndTheKeyStays) {
  Remote();
  sim.LineBytesAt(1, "\r");
  PauseForEnter(session);
  EXPECT_EQ(session.door.inputLine, "");
  EXPECT_EQ(sim.sent, "\r\n" + std::string(27, ' ') + "Press <ENTER> to Continue\r\n");
  EXPECT_EQ(RowTrimmed(2), std::string(27, ' ') + "Press <ENTER> to Continue");
  EXPECT_FALSE(session.door.noInputLineEnd);

  // Cleared so that the second pause's bytes are compared alone. The k is echoed after the prompt,
  // where Enter added nothing.
  sim.sent.clear();
  sim.LineBytesAt(2, "k");
  PauseForEnter(session);
  EXPECT_EQ(sim.sent, "\r\n" + std::string(27, ' ') + "Press <ENTER> to Continue\r\nk");
}

}  // namespace
}  // namespace hatchwork::testing
