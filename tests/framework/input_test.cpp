/*
 * Feeds GetInput with sysop keys and caller bytes at set times and checks the answer, the echo and
 * the ways a question can end. The numbers after the session are the maximum length, the time
 * limit in seconds, and the two colours of the echo; a length or limit of 0 means none. The answer
 * is left in session.door.inputLine, the caller's echo in sim.sent and the local one on
 * sim.screen. Enter, a full line, a wrap, a limit, a lost carrier or a long idle time ends the
 * wait, and the last tests cover that idle time.
 */
#include "framework/input.h"

#include <gtest/gtest.h>

#include <string>

#include "caller/door_context.h"
#include "framework/door_sim.h"
#include "framework/events.h"
#include "platform/platform.h"

namespace hatchwork::testing {
namespace {

using platform::ExtendedKey;
namespace scan = platform::scan;

class GetInputTest : public DoorSim {};

TEST_F(GetInputTest, LocalTypingEchoesAndEndsOnEnter) {
  session.door.ansiEnabled = true;
  sim.KeysAt(1, "ab\r");
  GetInput(session, 0, 0, 10, 0);
  EXPECT_EQ(session.door.inputLine, "ab");
  EXPECT_EQ(RowTrimmed(1), "ab");
  // The colours 10 and 0 passed to GetInput are those of the echo.
  EXPECT_EQ(sim.screen.GetCell(1, 1).attr, platform::AttributeOf(10, 0));
  EXPECT_EQ(session.door.outputRow, 2);
  EXPECT_EQ(session.door.outputColumn, 1);
  EXPECT_TRUE(sim.sent.empty());
}

// Both sources feed one line in order of arrival, and each character is echoed to caller and sysop
// whoever typed it. The Enter goes out as CR LF.
TEST_F(GetInputTest, CallerBytesAndLocalKeysReachBothScreens) {
  Remote();
  sim.LineBytesAt(1, "hi");
  sim.KeysAt(2, "!");
  sim.LineBytesAt(3, "\r");
  GetInput(session, 0, 0, 10, 0);
  EXPECT_EQ(session.door.inputLine, "hi!");
  EXPECT_EQ(sim.sent, "hi!\r\n");
  EXPECT_EQ(RowTrimmed(1), "hi!");
}

TEST_F(GetInputTest, MaximumLengthGivesOneKeyAnswers) {
  Remote();
  sim.LineBytesAt(1, "yz");
  // With a length of 1 the y ends the question without Enter, and the z stays queued. The next
  // call takes the z at once, and the third gets the Enter of second 2 as an empty answer.
  GetInput(session, 1, 60, 9, 7);
  EXPECT_EQ(session.door.inputLine, "y");
  EXPECT_EQ(sim.sent, "y\r\n");

  sim.sent.clear();
  sim.LineBytesAt(2, "\r");
  GetInput(session, 1, 60, 9, 7);
  EXPECT_EQ(session.door.inputLine, "z");  // the byte left from the first answer
  GetInput(session, 1, 60, 9, 7);
  EXPECT_EQ(session.door.inputLine, "");
  EXPECT_EQ(sim.sent, "z\r\n\r\n");
}

TEST_F(GetInputTest, BackspaceErasesOnBothSidesButNotPastTheStart) {
  Remote();
  sim.LineBytesAt(1, std::string("\b") + "ab\b");
  sim.KeysAt(2, "\bc\r");
  GetInput(session, 0, 0, 10, 0);
  EXPECT_EQ(session.door.inputLine, "c");
  // The first backspace finds an empty line and sends nothing. The two that follow ab each send
  // back, blank, back, one for the caller's key and one for the sysop's.
  EXPECT_EQ(sim.sent, "ab\b \b\b \bc\r\n");
  EXPECT_EQ(RowTrimmed(1), "c");
}

TEST_F(GetInputTest, ControlBytesAndHighBytesAreIgnoredAndDelIsText) {
  Remote();
  // An arrow key from the caller's terminal: ESC is dropped, "[A" is text.
  sim.LineBytesAt(1, std::string("\x1b[A\n\t\a", 6) + std::string(1, '\0') + "\x7f\xc4\xff" + "x\r");
  GetInput(session, 0, 0, 10, 0);
  EXPECT_EQ(session.door.inputLine, "[A\x7fx");
  EXPECT_EQ(sim.sent, "[A\x7fx\r\n");
}

// The x and the y are both due at second 1. The pass takes the sysop's key, and the caller's byte
// does not turn up later in the line.
TEST_F(GetInputTest, LocalKeyWinsOverTheCallersByteInOnePass) {
  Remote();
  sim.KeysAt(1, "x");
  sim.LineBytesAt(1, "y");
  sim.KeysAt(2, "\r");
  GetInput(session, 0, 0, 10, 0);
  EXPECT_EQ(session.door.inputLine, "x");
}

// Keys that add no text still win their pass, so the a and b that came with them are missing from
// the answer.
TEST_F(GetInputTest, LocalControlAndExtendedKeysNeverEnterTheLine) {
  Remote();
  sim.KeyAt(1, platform::KeyPress{"\x05", 0});
  sim.LineBytesAt(1, "a");
  sim.KeyAt(2, ExtendedKey(scan::kPgUp));
  sim.LineBytesAt(2, "b");
  sim.KeysAt(3, "c\r");
  GetInput(session, 0, 0, 10, 0);
  EXPECT_EQ(session.door.inputLine, "c");
}

TEST_F(GetInputTest, NoInputLineEndIsOneShot) {
  Remote();
  session.door.noInputLineEnd = true;
  sim.KeysAt(1, "q");
  GetInput(session, 1, 0, 10, 0);
  EXPECT_EQ(sim.sent, "q");
  // GetInput clears the flag itself, so the caller of GetInput must set it again for each answer
  // that should end without a new line.
  EXPECT_FALSE(session.door.noInputLineEnd);
  sim.KeysAt(2, "r");
  GetInput(session, 1, 0, 10, 0);
  EXPECT_EQ(sim.sent, "qr\r\n");
}

TEST_F(GetInputTest, WordWrapMovesTheLastWordAndEndsTheInput) {
  Remote();
  // From column 75 the d lands in column 79, and there the wrap ends the input without an Enter.
  // The word after the last blank moves to row 2 and leaves the cursor in column 3, while the
  // answer keeps both words.
  session.door.outputColumn = 75;
  sim.KeysAt(1, "ab cd");
  GetInput(session, 0, 0, 10, 0);
  EXPECT_EQ(session.door.inputLine, "ab cd");
  EXPECT_EQ(sim.sent, "ab cd  \r\ncd");
  EXPECT_EQ(Row(1).substr(74), "ab    ");
  EXPECT_EQ(RowTrimmed(2), "cd");
  EXPECT_EQ(session.door.outputRow, 2);
  EXPECT_EQ(session.door.outputColumn, 3);
}

// With no blank there is no word to move, so typing goes on past the point where the test above
// wrapped, and Enter ends it.
TEST_F(GetInputTest, ALineWithoutBlanksDoesNotWrap) {
  session.door.outputColumn = 75;
  sim.KeysAt(1, "abcdefg\r");
  GetInput(session, 0, 0, 10, 0);
  EXPECT_EQ(session.door.inputLine, "abcdefg");
  EXPECT_EQ(session.door.outputRow, 2);
}

TEST_F(GetInputTest, TimeLimitCountsAcrossMidnight) {
  StartAt(23, 59, 30);
  Remote();
  GetInput(session, 1, 60, 9, 7);
  // A question that runs out of time answers "-1" and sends no line end. Sixty seconds from
  // 23:59:30 end at 00:00:30, so a limit taken from the time of day alone would go wrong at
  // midnight.
  EXPECT_EQ(session.door.inputLine, "-1");
  EXPECT_GT(sim.Elapsed(), 60);
  EXPECT_LT(sim.Elapsed(), 61);
  EXPECT_EQ(platform::TimeText(sim.Now()), "00:00:30");
  EXPECT_TRUE(sim.sent.empty());
}

TEST_F(GetInputTest, ABurstIsTakenByteByByteWithoutSleeping) {
  Remote();
  sim.LineBytesAt(1, std::string(3000, 'a') + "\r");
  GetInput(session, 0, 0, 10, 0);
  EXPECT_EQ(session.door.inputLine, std::string(3000, 'a'));
  // The 3001 bytes arrive together, so a sleep between bytes would show as thousands of waits.
  EXPECT_LE(sim.waits, 2);
}

TEST_F(GetInputTest, AQuietPassSleepsUntilItsDeadline) {
  GetInput(session, 1, 60, 9, 7);
  EXPECT_EQ(session.door.inputLine, "-1");
  // A whole minute passes in at most two waits, so the door sleeps until the limit and does not
  // poll.
  EXPECT_LE(sim.waits, 2);
}

TEST_F(GetInputTest, TheSysopsCursorKeysAdjustTimeAndLevel) {
  session.door.securityLevel = 10;
  for (double t : {1.0, 2.0, 3.0}) sim.KeyAt(t, ExtendedKey(scan::kUp));
  sim.KeyAt(4, ExtendedKey(scan::kDown));
  sim.KeyAt(5, ExtendedKey(scan::kRight));
  sim.KeyAt(6, ExtendedKey(scan::kRight));
  sim.KeyAt(7, ExtendedKey(scan::kLeft));
  sim.KeysAt(8, "a");
  GetInput(session, 1, 0, 9, 7);
  EXPECT_EQ(session.door.inputLine, "a");
  // Three times up and once down is a net two steps of 5 minutes. Time given is stored as a
  // negative number, so the result is -10. Right twice and left once take the level from 10 to 11.
  EXPECT_EQ(session.door.timeAdjust, -10);
  EXPECT_EQ(session.door.securityLevel, 11);
  // The status line shows the 10 minutes given at once: 60 + 10 left.
  EXPECT_EQ(session.door.minutesLeft, 70);
  EXPECT_EQ(Row(25).substr(70, 3), " 70");
}

TEST_F(GetInputTest, HomeTogglesTheHelpLineAndTheQuestionGoesOn) {
  sim.KeyAt(1, ExtendedKey(scan::kHome));
  sim.KeysAt(2, "k");
  GetInput(session, 1, 0, 9, 7);
  EXPECT_EQ(session.door.inputLine, "k");
  EXPECT_TRUE(session.door.helpShown);
  EXPECT_NE(Row(25).find("F3=Print"), std::string::npos);
}

TEST_F(GetInputTest, OnlyTheSysopsEscEndsAChatLine) {
  Remote();
  session.door.chatActive = true;
  // The literal is divided because a and b are hex digits and would be read as part of the escape.
  sim.LineBytesAt(1,
                  "\x1b"
                  "ab");
  sim.KeysAt(2, "\x1b");
  GetInput(session, 0, 0, 10, 0);
  // The sysop's Esc replaces the ab already typed, so the chat can tell this line from ordinary
  // text. The caller's own Esc was dropped.
  EXPECT_EQ(session.door.inputLine, "\x1b");
  EXPECT_EQ(sim.sent, "ab");  // no line end

  session.door.chatActive = false;
  // Outside a chat the sysop's Esc is an ignored control key, and the question goes on to the
  // Enter.
  sim.KeysAt(3, "\x1bz\r");
  GetInput(session, 0, 0, 10, 0);
  EXPECT_EQ(session.door.inputLine, "z");
}

TEST_F(GetInputTest, BackspaceWithTheDisplayOffKeepsTheCallersCursorInStep) {
  Remote();
  session.door.displayOn = false;
  session.door.ansiDetected = true;
  sim.KeysAt(1, "ab\bc\r");
  GetInput(session, 0, 0, 10, 0);
  EXPECT_EQ(session.door.inputLine, "ac");
  // After the erase the caller's cursor is set to row 1, column 2, where the b stood, and the c
  // follows there.
  EXPECT_NE(sim.sent.find("\b \b\x1b[1;2fc"), std::string::npos) << sim.sent;
}

TEST_F(GetInputTest, CarrierLossEndsTheCallThroughTheExit) {
  Remote();
  session.door.boardName = "The Board";
  sim.KeysAt(1, "ab");
  sim.CarrierDropAt(5);
  EXPECT_EQ(EndStatus([this] { GetInput(session, 0, 0, 10, 0); }), exit_status::kNormal);
  EXPECT_DOUBLE_EQ(sim.Elapsed(), 5);
  // The text starts in column 20, and its first part is 17 characters long, so the second colour
  // begins in column 37.
  EXPECT_EQ(Row(10).substr(19, 35), "Carrier lost ... Loading The Board ");
  EXPECT_EQ(sim.screen.GetCell(10, 20).attr, platform::AttributeOf(12, 0));
  EXPECT_EQ(sim.screen.GetCell(10, 37).attr, platform::AttributeOf(11, 0));
  EXPECT_FALSE(sim.IsOpen());
}

TEST_F(GetInputTest, LocalBackspaceStepsBackOverTheRowStart) {
  struct Case {
    int row, col, wantRow, wantCol;
  };
  for (const Case c : {Case{3, 10, 3, 9}, Case{3, 1, 2, 80}, Case{1, 1, 1, 1}}) {
    // The X marks the cell that must be blanked. At row 1, column 1 there is nowhere to step back
    // to, so the cursor stays and that cell itself is cleared.
    sim.screen.PutCell(c.wantRow, c.wantCol, 'X', 0x07);
    sim.screen.Locate(c.row, c.col);
    int16_t row = 0, col = 0;
    LocalBackspace(session, row, col);
    EXPECT_EQ(row, c.wantRow);
    EXPECT_EQ(col, c.wantCol);
    EXPECT_EQ(sim.screen.GetCell(c.wantRow, c.wantCol).ch, ' ');
  }
}

class IdleTest : public DoorSim {};

TEST_F(IdleTest, FiveIdleMinutesEndTheCallWithTheTimeoutLine) {
  StartAt(23, 58, 0);  // the idle time counts across midnight
  Remote();
  // The question has no time limit of its own, so the idle limit of 300 seconds ends the call. It
  // goes through the normal exit, which is why the closing lines are sent as well.
  EXPECT_EQ(EndStatus([this] { GetInput(session, 0, 0, 10, 0); }), exit_status::kNormal);
  const std::string line = "Keyboard timeout after 5.0 minutes . . .";
  EXPECT_NE(sim.sent.find(line + "\a\r\n"), std::string::npos) << sim.sent;
  // Centred on the local screen, after two line ends.
  EXPECT_EQ(Row(3).substr(19, line.size()), line);
  EXPECT_EQ(session.door.idleLimitSeconds, 300);
  // Gone after 300 seconds and the 3-unit wait, with the closing lines.
  EXPECT_GT(sim.Elapsed(), 300);
  EXPECT_LT(sim.Elapsed(), 304);
  EXPECT_NE(sim.sent.find("Thank you for using"), std::string::npos);
}

TEST_F(IdleTest, TheLineIsReopenedInTheTwoIdleWindows) {
  Remote();
  session.door.comIrq = 5;
  ArmAll();
  // Second 200 is late enough for both windows and still short of the 300 that would end the call.
  sim.KeysAt(200, "x");
  GetInput(session, 1, 0, 10, 0);
  EXPECT_EQ(session.door.inputLine, "x");
  // Three times in each window, about two seconds apart.
  ASSERT_EQ(sim.opens.size(), 6u);
  EXPECT_EQ(sim.closes, 6);
  for (const platform::LineSettings& s : sim.opens) {
    EXPECT_EQ(s.port, 2);
    EXPECT_EQ(s.irq, 5);
    EXPECT_EQ(s.dataBits, 8);
    EXPECT_EQ(s.parity, 0);
    EXPECT_EQ(s.speed, 0);
    EXPECT_EQ(s.flowControl, 3);
  }
  EXPECT_TRUE(sim.IsOpen());
  // Closing and opening the line must leave the carrier event armed, or a later drop would go
  // unnoticed.
  EXPECT_TRUE(EventArmed(session, EventKind::kCarrier));
}

TEST_F(IdleTest, ALocalCallKeepsItsLineClosed) {
  // By second 120 the first window has passed, so a reopening on a local call would have been
  // counted.
  sim.KeysAt(120, "x");
  GetInput(session, 1, 0, 10, 0);
  EXPECT_TRUE(sim.opens.empty());
  EXPECT_EQ(sim.closes, 0);
}

TEST_F(IdleTest, ACarrierGoneAtTheReopeningEndsTheCall) {
  Remote();
  ArmAll();
  // The drop is found when the line opens again, so the call ends after one opening and the other
  // tries do not take place.
  sim.CarrierDropAt(51);  // while the line is closed
  EXPECT_EQ(EndStatus([this] { GetInput(session, 0, 0, 10, 0); }), exit_status::kNormal);
  EXPECT_EQ(sim.opens.size(), 1u);
  EXPECT_NE(Row(10).find("Carrier lost ..."), std::string::npos);
}

}  // namespace
}  // namespace hatchwork::testing
