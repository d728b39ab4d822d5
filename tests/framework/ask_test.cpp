/*
 * Feeds typed bytes and sysop keys to Ask on the in-memory platform and compares both the returned
 * text and the echo. Input is queued for given seconds before the call, because Ask itself lets
 * the simulated time run until it has an outcome. For a remote caller the echo is read from
 * sim.sent, for a local one from the screen. The last suite ends the door through ExitDoor and
 * looks for the closing lines in the same sent bytes.
 */
#include "framework/ask.h"

#include <gtest/gtest.h>

#include <string>

#include "caller/door_context.h"
#include "caller/errors.h"
#include "framework/door_sim.h"
#include "framework/exit.h"
#include "framework/style.h"
#include "platform/platform.h"
#include "platform/screen.h"

namespace hatchwork::testing {
namespace {

using platform::ExtendedKey;
namespace scan = platform::scan;

struct AskCase {
  std::string name;
  std::string typed;  // the caller's bytes, at second 1
  AskOptions options;
  std::string answer;
  std::string sent;  // the echo the caller got
};

class Asking : public DoorSim, public ::testing::WithParamInterface<AskCase> {};

TEST_P(Asking, TakesTheLineAsTyped) {
  const AskCase& c = GetParam();
  Remote();
  ArmAll();
  sim.LineBytesAt(1, c.typed);
  const Answer answer = Ask(session, c.options);
  EXPECT_EQ(answer.outcome, AnswerOutcome::kAnswered);
  EXPECT_EQ(answer.text, c.answer);
  EXPECT_EQ(sim.sent, c.sent);
}

// An erased character is sent as backspace, blank, backspace, and both \b and \x7f erase. So "ab",
// two erasures and "c" send "ab", "\b \b" twice, then "c\r\n". With a mask the echo differs from
// the answer: "pw\bd" shows two stars, one erasure and one star, yet returns "pd". Literals are
// split after \x7f and before "b" so that the next letter is not read as part of a hex escape.
INSTANTIATE_TEST_SUITE_P(
    Lines, Asking,
    ::testing::Values(AskCase{"EnterEndsTheLine", "hello\r", {}, "hello", "hello\r\n"},
                      AskCase{"BackspaceErasesOnBothSides",
                              "ab\b\x7f"
                              "c\r",
                              {},
                              "c",
                              "ab\b \b\b \bc\r\n"},
                      AskCase{"BackspaceOnAnEmptyLineSendsNothing", "\bx\r", {}, "x", "x\r\n"},
                      AskCase{"AMaskHidesTheCharacters", "pw\bd\r", {.mask = '*'}, "pd", "**\b \b*\r\n"},
                      AskCase{"NoMoreThanTheMaximum", "abcd\r", {.maxLength = 3}, "abc", "abc\r\n"},
                      AskCase{"CursorAndFunctionKeysAreNoText",
                              "a\x1b[D\x1bOP\x1b[15~"
                              "b\r",
                              {},
                              "ab",
                              "ab\r\n"},
                      AskCase{"Cp437CharactersAreText", "\x82t\xe9\r", {}, "\x82t\xe9", "\x82t\xe9\r\n"},
                      AskCase{"MarkersShowAsTyped", "~a~\r", {}, "~a~", "~a~\r\n"},
                      AskCase{"AnEmptyAnswer", "\r", {}, "", "\r\n"}),
    [](const auto& info) { return info.param.name; });

class AskTest : public DoorSim {};

TEST_F(AskTest, TheEchoHasTheAskedColours) {
  session.door.ansiEnabled = true;
  sim.KeysAt(1, "ok\r");
  const Answer answer = Ask(session, {.echo = Style{}.Colours(colour::kYellow, colour::kBlue)});
  EXPECT_EQ(answer.text, "ok");
  EXPECT_EQ(RowTrimmed(1), "ok");
  // Row 1, column 2 is the "k", so the colours are checked past the first character.
  EXPECT_EQ(sim.screen.GetCell(1, 2).attr, platform::AttributeOf(14, 1));
}

// From column 75 the five letters a to e fill columns 75 to 79; f, g and h are dropped and column
// 80 stays free.
TEST_F(AskTest, ARowFullEndsTheTakingWithoutAMaximum) {
  session.door.outputColumn = 75;
  sim.KeysAt(1, "abcdefgh\r");
  EXPECT_EQ(Ask(session, {}).text, "abcde");
}

// The limit runs from the start of the question, not from the last key: "ab" comes at second 1,
// yet the wait ends at 20, not 21.
TEST_F(AskTest, ATimeoutKeepsWhatWasTypedAndEndsNoLine) {
  Remote();
  ArmAll();
  sim.LineBytesAt(1, "ab");
  const Answer answer = Ask(session, {.timeout = 20});
  EXPECT_EQ(answer.outcome, AnswerOutcome::kTimeout);
  EXPECT_FALSE(answer.Answered());
  EXPECT_EQ(answer.text, "ab");
  EXPECT_EQ(sim.sent, "ab");
  EXPECT_DOUBLE_EQ(sim.Elapsed(), 20);
}

// ArmAll is left out, so no carrier event is armed and Ask has to notice the drop by itself and
// return normally.
TEST_F(AskTest, AHangUpIsAnOutcomeWithTheCarrierEventOff) {
  Remote();
  sim.LineBytesAt(1, "ab");
  sim.CarrierDropAt(3);
  const Answer answer = Ask(session, {.timeout = 20});
  EXPECT_EQ(answer.outcome, AnswerOutcome::kHangUp);
  EXPECT_EQ(answer.text, "ab");
}

TEST_F(AskTest, TheSysopsCursorKeysActAsInAnAnswer) {
  Remote();
  ArmAll();
  session.door.securityLevel = 10;
  sim.KeyAt(1, ExtendedKey(scan::kUp));
  sim.KeyAt(2, ExtendedKey(scan::kRight));
  sim.KeysAt(3, "s\r");
  EXPECT_EQ(Ask(session, {}).text, "s");
  EXPECT_EQ(session.door.timeAdjust, -5);
  EXPECT_EQ(session.door.securityLevel, 11);
}

struct ClosingCase {
  std::string name;
  ClosingMode mode;
  bool closingLines;
};

class Closing : public DoorSim, public ::testing::WithParamInterface<ClosingCase> {};

TEST_P(Closing, ModesByNameAreTheLetters) {
  Remote();
  session.door.productName = "Tollbooth";
  // EndStatus gives nothing when its body returns, so this also proves that ExitDoor ended the
  // program.
  EXPECT_EQ(EndStatus([this] { ExitDoor(session, GetParam().mode); }), exit_status::kNormal);
  EXPECT_EQ(sim.sent.find("Thank you for using Tollbooth") != std::string::npos, GetParam().closingLines)
      << sim.sent;
}

INSTANTIATE_TEST_SUITE_P(Modes, Closing,
                         ::testing::Values(ClosingCase{"QuietIsN", ClosingMode::kQuiet, false},
                                           ClosingCase{"ClosingLinesIsY", ClosingMode::kClosingLines, true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace hatchwork::testing
