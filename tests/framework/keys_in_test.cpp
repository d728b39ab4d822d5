/*
 * Checks how GetKey and GetHotKey turn raw input from the caller's line and the sysop's console
 * into KeyRead results. Each test first schedules input on the simulated platform at given
 * seconds; the reads then move the simulated clock forward, so elapsed times can be compared
 * exactly. Two parameterized suites feed tables of byte sequences and console presses through
 * KeysRead and compare the decoded keys by name. The other tests cover input from both sides at
 * once, timeouts, the idle limit, a lost line and the hot-key filter. Whether ArmAll was called
 * decides if the framework's own events act during a read.
 */
#include "framework/keys_in.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "caller/door_context.h"
#include "caller/errors.h"
#include "framework/door_sim.h"
#include "framework/events.h"
#include "platform/keys.h"
#include "platform/platform.h"

namespace hatchwork::testing {
namespace {

using platform::ExtendedKey;
using platform::Key;
using platform::KeyCode;
using platform::KeyName;
namespace keymod = platform::keymod;
namespace scan = platform::scan;

// Keys are compared as one string of names so that a failed expectation prints readable keys; an
// empty list gives an empty string.
std::string Names(const std::vector<Key>& keys) {
  std::string text;
  for (const Key& k : keys) text += (text.empty() ? "" : " ") + KeyName(k);
  return text;
}

// Keys until a quiet stretch of 3 seconds, each checked to come from side.
std::vector<Key> KeysRead(Session& session, KeySide side) {
  std::vector<Key> keys;
  // The three seconds must stay longer than the largest gap between the keys of a case, or the
  // tail of the case would go unread. Anything that is not a key ends the loop, so a hang-up stops
  // it just as a timeout does.
  for (KeyRead read = GetKey(session, 3); read.IsKey(); read = GetKey(session, 3)) {
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value;
    // a key from the wrong side is reported and still collected.
    EXPECT_EQ(read.side, side) << KeyName(read.key);
    keys.push_back(read.key);
  }
  return keys;
}

// What the caller's terminal sends: pieces at their moments.
struct Piece {
  // Seconds on the simulated clock, counted from its start.
  double at;
  std::string bytes;
};

struct CallerCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits or underscores.
  std::string name;
  std::vector<Piece> pieces;
  std::vector<Key> want;
};

const Key kUp = Key::Of(KeyCode::kUp), kDown = Key::Of(KeyCode::kDown);
const Key kLeft = Key::Of(KeyCode::kLeft), kRight = Key::Of(KeyCode::kRight);
const Key kEsc = Key::Of(KeyCode::kEscape), kEnter = Key::Of(KeyCode::kEnter);

std::vector<CallerCase> CallerCases() {
  // CR NUL is built with an explicit length, since a plain literal would stop at the NUL and
  // repeat the case of a lone CR. ESC and a letter in one piece give the letter with Alt, while a
  // second between them gives two keys. The cursor report yields nothing, and the z behind it
  // shows that decoding resumes right after the report.
  std::vector<CallerCase> cases = {
      {"UpVt", {{1, "\x1b[A"}}, {kUp}},
      {"UpApplication", {{1, "\x1bOA"}}, {kUp}},
      {"DownVt", {{1, "\x1b[B"}}, {kDown}},
      {"DownApplication", {{1, "\x1bOB"}}, {kDown}},
      {"RightVt", {{1, "\x1b[C"}}, {kRight}},
      {"RightApplication", {{1, "\x1bOC"}}, {kRight}},
      {"LeftVt", {{1, "\x1b[D"}}, {kLeft}},
      {"LeftApplication", {{1, "\x1bOD"}}, {kLeft}},
      {"HomeAnsi", {{1, "\x1b[H"}}, {Key::Of(KeyCode::kHome)}},
      {"HomeVt220", {{1, "\x1b[1~"}}, {Key::Of(KeyCode::kHome)}},
      {"EndAnsi", {{1, "\x1b[F"}}, {Key::Of(KeyCode::kEnd)}},
      {"EndBbsTerminal", {{1, "\x1b[K"}}, {Key::Of(KeyCode::kEnd)}},
      {"EndVt220", {{1, "\x1b[4~"}}, {Key::Of(KeyCode::kEnd)}},
      {"InsertVt220", {{1, "\x1b[2~"}}, {Key::Of(KeyCode::kInsert)}},
      {"InsertBbsTerminal", {{1, "\x1b[@"}}, {Key::Of(KeyCode::kInsert)}},
      {"DeleteVt220", {{1, "\x1b[3~"}}, {Key::Of(KeyCode::kDelete)}},
      {"PageUpVt220", {{1, "\x1b[5~"}}, {Key::Of(KeyCode::kPageUp)}},
      {"PageUpBbsTerminal", {{1, "\x1b[V"}}, {Key::Of(KeyCode::kPageUp)}},
      {"PageDownVt220", {{1, "\x1b[6~"}}, {Key::Of(KeyCode::kPageDown)}},
      {"PageDownBbsTerminal", {{1, "\x1b[U"}}, {Key::Of(KeyCode::kPageDown)}},
      {"F1ToF4Vt100",
       {{1, "\x1bOP\x1bOQ\x1bOR\x1bOS"}},
       {Key::Function(1), Key::Function(2), Key::Function(3), Key::Function(4)}},
      {"F1ToF4Vt220",
       {{1, "\x1b[11~\x1b[12~\x1b[13~\x1b[14~"}},
       {Key::Function(1), Key::Function(2), Key::Function(3), Key::Function(4)}},
      {"F1LinuxConsole", {{1, "\x1b[[A"}}, {Key::Function(1)}},
      {"F5BbsTerminal", {{1, "\x1bOt"}}, {Key::Function(5)}},
      {"ShiftUpXterm", {{1, "\x1b[1;2A"}}, {Key::Of(KeyCode::kUp, keymod::kShift)}},
      {"EnterAsCr", {{1, "\r"}}, {kEnter}},
      {"EnterAsCrLf", {{1, "\r\n"}}, {kEnter}},
      {"EnterAsCrNul", {{1, std::string("\r\0", 2)}}, {kEnter}},
      {"EnterAsLf", {{1, "\n"}}, {kEnter}},
      {"BackspaceAndDel", {{1, "\b\x7f"}}, {Key::Of(KeyCode::kBackspace), Key::Of(KeyCode::kBackspace)}},
      {"Tab", {{1, "\t"}}, {Key::Of(KeyCode::kTab)}},
      {"Letters", {{1, "aZ"}}, {Key::Char('a'), Key::Char('Z')}},
      {"Cp437Character", {{1, "\x82"}}, {Key::Char(0x82)}},
      {"EscAlone", {{1, "\x1b"}}, {kEsc}},
      {"EscThenALetterAfterTheTimeout", {{1, "\x1b"}, {2, "x"}}, {kEsc, Key::Char('x')}},
      {"EscWithALetterIsAlt", {{1, "\x1bx"}}, {Key::Char('x', keymod::kAlt)}},
      {"KeysInOneBurst", {{1, "\x1b[Aq\x1b[B\r"}}, {kUp, Key::Char('q'), kDown, kEnter}},
      {"ACursorReportIsNoKey", {{1, "\x1b[12;40Rz"}}, {Key::Char('z')}},
  };
  // F5 to F12 in their VT220 numbers.
  const int numbers[] = {15, 17, 18, 19, 20, 21, 23, 24};
  // The numbers skip 16 and 22, so they come from a table instead of a sum: F11 takes numbers[6],
  // which is 23, and is sent as ESC[23~.
  for (int f = 5; f <= 12; ++f)
    cases.push_back({"F" + std::to_string(f) + "Vt220",
                     {{1, "\x1b[" + std::to_string(numbers[f - 5]) + "~"}},
                     {Key::Function(f)}});
  return cases;
}

class CallerKeys : public DoorSim, public ::testing::WithParamInterface<CallerCase> {
 protected:
  // The framework's events are armed here although the table holds F4, which they trap on the
  // sysop's console: from the caller's line it must still arrive as a key.
  void SetUp() override {
    Remote();
    ArmAll();
  }
};

TEST_P(CallerKeys, DecodeWhole) {
  // Everything is scheduled before the first read, because the simulated clock moves on inside the
  // reads.
  for (const Piece& piece : GetParam().pieces) sim.LineBytesAt(piece.at, piece.bytes);
  EXPECT_EQ(Names(KeysRead(session, KeySide::kCaller)), Names(GetParam().want));
  EXPECT_TRUE(sim.sent.empty()) << "GetKey echoes nothing";
}

TEST_P(CallerKeys, DecodeSplitAtEveryByte) {
  // A tenth of a second between the bytes, well inside the ESC timeout.
  for (const Piece& piece : GetParam().pieces) {
    // ESC [ A at second 1 arrives at 1.0, 1.1 and 1.2. A decoder that gave up at a gap would
    // report Esc and loose letters instead of one key.
    for (size_t i = 0; i < piece.bytes.size(); ++i)
      sim.LineBytesAt(piece.at + 0.1 * static_cast<double>(i), piece.bytes.substr(i, 1));
  }
  EXPECT_EQ(Names(KeysRead(session, KeySide::kCaller)), Names(GetParam().want));
}

INSTANTIATE_TEST_SUITE_P(Sequences, CallerKeys, ::testing::ValuesIn(CallerCases()),
                         [](const auto& info) { return info.param.name; });

struct SysopCase {
  // Only the pointer is kept, so the text must outlive the table; string literals do.
  const char* name;
  platform::KeyPress press;
  Key want;
};

std::vector<SysopCase> SysopCases() {
  // F11 and F12 are listed by hand because their codes, 133 and 134, do not follow on from those
  // of F1 to F10. The presses given as text stand for keys that produce a character.
  std::vector<SysopCase> cases = {
      {"Up", ExtendedKey(scan::kUp), kUp},
      {"Down", ExtendedKey(scan::kDown), kDown},
      {"Left", ExtendedKey(scan::kLeft), kLeft},
      {"Right", ExtendedKey(scan::kRight), kRight},
      {"Home", ExtendedKey(scan::kHome), Key::Of(KeyCode::kHome)},
      {"End", ExtendedKey(scan::kEnd), Key::Of(KeyCode::kEnd)},
      {"PageUp", ExtendedKey(scan::kPgUp), Key::Of(KeyCode::kPageUp)},
      {"PageDown", ExtendedKey(scan::kPgDn), Key::Of(KeyCode::kPageDown)},
      {"Insert", ExtendedKey(scan::kIns), Key::Of(KeyCode::kInsert)},
      {"Delete", ExtendedKey(scan::kDel), Key::Of(KeyCode::kDelete)},
      {"F11", ExtendedKey(133), Key::Function(11)},
      {"F12", ExtendedKey(134), Key::Function(12)},
      {"AltG", ExtendedKey(34, platform::shift::kAlt), Key::Char('g', keymod::kAlt)},
      {"Enter", {"\r"}, kEnter},
      {"Esc", {"\x1b"}, kEsc},
      {"Backspace", {"\b"}, Key::Of(KeyCode::kBackspace)},
      {"Letter", {"a"}, Key::Char('a')},
  };
  static const char* const kF[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"};
  // The ten codes are consecutive from kF1, so F10 is kF1 + 9. The sum is an int and needs the
  // cast back to a byte.
  for (int f = 1; f <= 10; ++f)
    cases.push_back({kF[f - 1], ExtendedKey(static_cast<uint8_t>(scan::kF1 + f - 1)), Key::Function(f)});
  return cases;
}

// The sysop's keys with the hot keys not armed, so every F-key reaches
// the door; the armed ones are below.
class SysopKeys : public DoorSim, public ::testing::WithParamInterface<SysopCase> {};

TEST_P(SysopKeys, ReachGetKeyDecoded) {
  Remote();
  sim.KeyAt(1, GetParam().press);
  EXPECT_EQ(Names(KeysRead(session, KeySide::kSysop)), Names({GetParam().want}));
}

INSTANTIATE_TEST_SUITE_P(Console, SysopKeys, ::testing::ValuesIn(SysopCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class GetKeyTest : public DoorSim {};

TEST_F(GetKeyTest, TheFrameworksHotKeysStayTrappedAndTheOthersReachTheDoor) {
  ArmAll();
  sim.KeyAt(1, ExtendedKey(scan::kF6));
  sim.KeyAt(2, ExtendedKey(scan::kF4));  // the page bell
  sim.KeyAt(3, ExtendedKey(scan::kF1));
  // F4 is consumed inside the wait: no read returns it, and its only trace is the page bell flag
  // checked next.
  EXPECT_EQ(Names(KeysRead(session, KeySide::kSysop)), "F6 F1");
  EXPECT_TRUE(session.door.pageBell);
}

TEST_F(GetKeyTest, NeitherSideLosesAKeyToTheOther) {
  Remote();
  ArmAll();
  sim.LineBytesAt(1, "ab");
  sim.KeysAt(1, "xy");
  sim.LineBytesAt(2, "\x1b[A");
  sim.KeyAt(2, ExtendedKey(scan::kDown));
  // KeysRead would not do here, since it expects a single side; this loop records the side with
  // each key.
  std::string seen;
  for (KeyRead read = GetKey(session, 3); read.IsKey(); read = GetKey(session, 3))
    seen += (read.side == KeySide::kSysop ? "sysop:" : "caller:") + KeyName(read.key) + " ";
  // The sysop's keys first when both wait.
  EXPECT_EQ(seen, "sysop:x sysop:y caller:a caller:b sysop:Down caller:Up ");
}

TEST_F(GetKeyTest, ATimeoutIsItsOwnOutcomeAtItsTime) {
  Remote();
  ArmAll();
  sim.LineBytesAt(9, "k");
  // The key at second 9 lies outside the first wait, which ends at 7.5, and inside the second,
  // which returns it after another 1.5 seconds.
  const KeyRead quiet = GetKey(session, 7.5);
  EXPECT_EQ(quiet.outcome, KeyOutcome::kTimeout);
  EXPECT_DOUBLE_EQ(sim.Elapsed(), 7.5);
  EXPECT_TRUE(GetKey(session, 7.5).Is(Key::Char('k')));
  EXPECT_DOUBLE_EQ(sim.Elapsed(), 9);
}

TEST_F(GetKeyTest, WithoutATimeoutOnlyAKeyOrTheIdleLimitEndsTheWait) {
  ArmAll();
  sim.KeysAt(200, "z");
  const KeyRead read = GetKey(session);
  EXPECT_TRUE(read.Is(Key::Char('z')));
  EXPECT_DOUBLE_EQ(sim.Elapsed(), 200);
  // A key counts for the idle limit: 300 s from the last one.
  EXPECT_EQ(EndStatus([this] { GetKey(session); }), exit_status::kNormal);
  // A limit counted from the start of the call would strike near second 300; the lower bound
  // proves that the key at 200 restarted it.
  EXPECT_GT(sim.Elapsed(), 500);
  EXPECT_LT(sim.Elapsed(), 504);
  EXPECT_NE(RowTrimmed(3).find("Keyboard timeout after 5.0 minutes . . ."), std::string::npos);
}

TEST_F(GetKeyTest, AHangUpEndsTheCallWhileTheCarrierEventIsArmed) {
  Remote();
  ArmAll();
  Door().boardName = "The Board";
  sim.CarrierDropAt(4);
  // With the events armed GetKey does not return from a lost carrier: the call itself ends, and
  // EndStatus catches its exit status.
  EXPECT_EQ(EndStatus([this] { GetKey(session, 60); }), exit_status::kNormal);
  EXPECT_DOUBLE_EQ(sim.Elapsed(), 4);
  EXPECT_EQ(Row(10).substr(19, 16), "Carrier lost ...");
}

TEST_F(GetKeyTest, AHangUpOrTheBoardsEndIsAnOutcomeWithTheCarrierEventOff) {
  Remote();
  sim.CarrierDropAt(4);
  // The same drop without ArmAll comes back to the door as an outcome, at second 4 and not when
  // the 60 seconds are up.
  EXPECT_EQ(GetKey(session, 60).outcome, KeyOutcome::kHangUp);
  EXPECT_DOUBLE_EQ(sim.Elapsed(), 4);
}

TEST_F(GetKeyTest, ATerminationRequestIsAHangUpWithNothingArmed) {
  sim.TerminationAt(6);
  EXPECT_EQ(GetKey(session).outcome, KeyOutcome::kHangUp);
  EXPECT_DOUBLE_EQ(sim.Elapsed(), 6);
}

TEST_F(GetKeyTest, AHotKeyMenuTakesOnlyItsKeysInEitherCase) {
  Remote();
  ArmAll();
  sim.LineBytesAt(1, "x\x1b[A");
  sim.LineBytesAt(2, "l");
  sim.KeysAt(3, "9q");
  // The x and the Up key are not on the list and are passed over. The l at second 2 matches and
  // comes back as L, the form in the list, so a door compares with one case only.
  const KeyRead first = GetHotKey(session, "LAQ", 10);
  EXPECT_TRUE(first.Is(Key::Char('L'))) << KeyName(first.key);
  EXPECT_EQ(first.side, KeySide::kCaller);
  const KeyRead second = GetHotKey(session, "LAQ", 10);
  EXPECT_TRUE(second.Is(Key::Char('Q'))) << KeyName(second.key);
  EXPECT_EQ(second.side, KeySide::kSysop);
  EXPECT_EQ(GetHotKey(session, "LAQ", 10).outcome, KeyOutcome::kTimeout);
  // The second read ended at second 3 with the sysop's q, so the ten seconds of the third run out
  // at 13.
  EXPECT_DOUBLE_EQ(sim.Elapsed(), 13);
  EXPECT_TRUE(sim.sent.empty());
}

}  // namespace
}  // namespace hatchwork::testing
