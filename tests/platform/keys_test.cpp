/*
 * Checks that bytes from a caller's terminal and key codes from the sysop's console end up as the
 * same Key values. Most decoder tests take tables of bytes and expected keys and pass them through
 * small helpers that feed a KeyDecoder and drain it at chosen times. Time is just a number handed
 * to Feed and Next, so no test sleeps, and a lone ESC is settled by draining far past the timeout.
 * The same table is run whole, byte by byte and cut at each position, since the size of a read
 * must not change the keys.
 */
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hatchwork::platform {

// GoogleTest finds this by argument-dependent lookup, so it must stay in Key's own namespace and
// outside the unnamed one. Without it a failed comparison would not show keys by name.
void PrintTo(const Key& key, std::ostream* os) { *os << KeyName(key); }

namespace {

using K = KeyCode;
constexpr uint8_t kShift = keymod::kShift, kAlt = keymod::kAlt, kCtrl = keymod::kCtrl;
constexpr double kTimeout = KeyDecoder::kDefaultEscapeTimeout;
constexpr double kLater = 1000;  // far past every timeout

Key Of(K code, uint8_t mods = 0) { return Key::Of(code, mods); }
Key F(int n, uint8_t mods = 0) { return Key::Function(n, mods); }
// The cast keeps bytes above 127 in the range 128 to 255 where char is signed.
Key C(char c, uint8_t mods = 0) { return Key::Char(static_cast<uint8_t>(c), mods); }

// Every key the decoder gives by `now`.
std::vector<Key> Drain(KeyDecoder& d, double now) {
  // An empty result from Next means nothing more can be decided by `now`. Bytes of an unfinished
  // sequence stay in the decoder, so a later Feed can still complete it.
  std::vector<Key> keys;
  while (auto k = d.Next(now)) keys.push_back(*k);
  return keys;
}

// The bytes in one read, then whatever is held decided by the timeout.
std::vector<Key> AtOnce(std::string_view bytes) {
  KeyDecoder d;
  d.Feed(bytes, 0);
  return Drain(d, kLater);
}

// One read per byte, each well inside the timeout of the one before.
std::vector<Key> ByteByByte(std::string_view bytes) {
  // `t` advances by a quarter of the timeout per byte. Draining after each byte proves that a held
  // ESC is not given away while its sequence may still be coming.
  KeyDecoder d;
  std::vector<Key> keys;
  double t = 0;
  for (char c : bytes) {
    d.Feed(std::string_view(&c, 1), t);
    for (Key k : Drain(d, t)) keys.push_back(k);
    t += kTimeout / 4;
  }
  // What is still held after the last byte, such as a lone ESC, comes out only here.
  for (Key k : Drain(d, kLater)) keys.push_back(k);
  return keys;
}

// Two reads, cut after `cut` bytes.
std::vector<Key> CutAt(std::string_view bytes, size_t cut) {
  KeyDecoder d;
  // A cut of 0 or of the full length makes one of the two reads empty, which must change nothing.
  // For other cuts the second read comes half a timeout later, in time to continue a held
  // sequence.
  d.Feed(bytes.substr(0, cut), 0);
  std::vector<Key> keys = Drain(d, 0);
  d.Feed(bytes.substr(cut), kTimeout / 2);
  for (Key k : Drain(d, kLater)) keys.push_back(k);
  return keys;
}

// One row of a table: a label for failure messages, the bytes as received, and the keys expected
// in order. Bytes with a NUL in them need a std::string built with an explicit length.
struct Case {
  const char* what;
  std::string bytes;
  std::vector<Key> keys;
};

// Built once and shared by three tests, so each row must hold for every way of splitting its
// bytes. In the xterm forms the modifier parameter is one more than a sum of bits, Shift 1, Alt 2,
// Ctrl 4 and Meta 8: 5 gives Ctrl, 4 gives Shift+Alt, 9 gives Meta. The final R is shared by F3
// and cursor position reports: 1;2 is Shift+F3, while 1;1 and 24;80 must vanish. Rows about
// unknown sequences end in a plain letter or a known key, to prove that exactly the sequence was
// consumed.
const std::vector<Case>& CallerCases() {
  static const std::vector<Case> cases = {
      {"letters and digits", "aZ9", {C('a'), C('Z'), C('9')}},
      {"CP437 above 127 is a character", "\x82\xdb\xff", {C('\x82'), C('\xdb'), C('\xff')}},
      {"Enter as CR", "\r", {Of(K::kEnter)}},
      {"Enter as CR LF", "a\r\nb", {C('a'), Of(K::kEnter), C('b')}},
      {"Enter as CR NUL", std::string("\r\0b", 3), {Of(K::kEnter), C('b')}},
      {"Enter as LF", "\n", {Of(K::kEnter)}},
      {"two CRs are two Enters", "\r\r\n", {Of(K::kEnter), Of(K::kEnter)}},
      {"LF LF is two Enters", "\n\n", {Of(K::kEnter), Of(K::kEnter)}},
      {"Backspace as 8 and as 127", "\b\x7f", {Of(K::kBackspace), Of(K::kBackspace)}},
      {"Tab", "\t", {Of(K::kTab)}},
      {"a NUL alone is padding", std::string("\0x", 2), {C('x')}},
      {"other control characters", "\x01\x18", {Key::Control('A'), Key::Control('X')}},
      {"ESC alone", "\x1b", {Of(K::kEscape)}},
      {"ESC ESC alone is two", "\x1b\x1b", {Of(K::kEscape), Of(K::kEscape)}},
      {"ESC with a letter is Alt", "\x1bx", {C('x', kAlt)}},
      {"ESC then Enter", "\x1b\r", {Of(K::kEscape), Of(K::kEnter)}},
      // Arrows in their ANSI and VT forms.
      {"up, ANSI", "\x1b[A", {Of(K::kUp)}},
      {"down, ANSI", "\x1b[B", {Of(K::kDown)}},
      {"right, ANSI", "\x1b[C", {Of(K::kRight)}},
      {"left, ANSI", "\x1b[D", {Of(K::kLeft)}},
      {"up, VT application", "\x1bOA", {Of(K::kUp)}},
      {"down, VT application", "\x1bOB", {Of(K::kDown)}},
      {"right, VT application", "\x1bOC", {Of(K::kRight)}},
      {"left, VT application", "\x1bOD", {Of(K::kLeft)}},
      {"xterm Ctrl+Up", "\x1b[1;5A", {Of(K::kUp, kCtrl)}},
      {"xterm Shift+Alt+Left", "\x1b[1;4D", {Of(K::kLeft, kShift | kAlt)}},
      {"xterm Meta counts as Alt", "\x1b[1;9C", {Of(K::kRight, kAlt)}},
      {"old xterm ESC O 5 A", "\x1bO5A", {Of(K::kUp, kCtrl)}},
      {"rxvt Shift+Up", "\x1b[a", {Of(K::kUp, kShift)}},
      {"rxvt Ctrl+Left", "\x1bOd", {Of(K::kLeft, kCtrl)}},
      {"rxvt Alt+Down, ESC ESC", "\x1b\x1b[B", {Of(K::kDown, kAlt)}},
      // Home, End, Insert, Delete, PgUp, PgDn.
      {"Home and End, xterm", "\x1b[H\x1b[F", {Of(K::kHome), Of(K::kEnd)}},
      {"Home and End, VT application", "\x1bOH\x1bOF", {Of(K::kHome), Of(K::kEnd)}},
      {"Home and End, VT220", "\x1b[1~\x1b[4~", {Of(K::kHome), Of(K::kEnd)}},
      {"Home and End, rxvt", "\x1b[7~\x1b[8~", {Of(K::kHome), Of(K::kEnd)}},
      {"End, SyncTERM", "\x1b[K", {Of(K::kEnd)}},
      {"Insert and Delete", "\x1b[2~\x1b[3~", {Of(K::kInsert), Of(K::kDelete)}},
      {"Insert, SyncTERM", "\x1b[@", {Of(K::kInsert)}},
      {"PgUp and PgDn, VT220", "\x1b[5~\x1b[6~", {Of(K::kPageUp), Of(K::kPageDown)}},
      {"PgUp and PgDn, ANSI-BBS", "\x1b[V\x1b[U", {Of(K::kPageUp), Of(K::kPageDown)}},
      {"xterm Ctrl+Delete", "\x1b[3;5~", {Of(K::kDelete, kCtrl)}},
      {"xterm Shift+Home", "\x1b[1;2H", {Of(K::kHome, kShift)}},
      {"rxvt Shift, Ctrl, both",
       "\x1b[5$\x1b[6^\x1b[2@",
       {Of(K::kPageUp, kShift), Of(K::kPageDown, kCtrl), Of(K::kInsert, kCtrl | kShift)}},
      {"Shift+Tab", "\x1b[Z", {Of(K::kTab, kShift)}},
      // Function keys.
      {"F1-F4, VT100", "\x1bOP\x1bOQ\x1bOR\x1bOS", {F(1), F(2), F(3), F(4)}},
      {"F5, SyncTERM", "\x1bOt", {F(5)}},
      {"F1-F5, VT220 and rxvt", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {F(1), F(2), F(3), F(4), F(5)}},
      {"F6-F10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {F(6), F(7), F(8), F(9), F(10)}},
      {"F11 and F12", "\x1b[23~\x1b[24~", {F(11), F(12)}},
      {"F1-F5, Linux console", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {F(1), F(2), F(3), F(4), F(5)}},
      {"xterm Shift+F3", "\x1b[1;2R", {F(3, kShift)}},
      {"xterm Ctrl+F1, SS3 form", "\x1bO5P", {F(1, kCtrl)}},
      {"xterm Ctrl+F5", "\x1b[15;5~", {F(5, kCtrl)}},
      {"xterm Alt+F12", "\x1b[24;3~", {F(12, kAlt)}},
      {"rxvt Shift+F3 (F13) and Shift+F10 (F20)", "\x1b[25~\x1b[34~", {F(3, kShift), F(10, kShift)}},
      {"rxvt Ctrl+F2", "\x1b[12^", {F(2, kCtrl)}},
      {"keypad Enter", "\x1bOM", {Of(K::kEnter)}},
      // What no key sends is consumed whole, and what follows is kept.
      {"an unknown CSI final", "\x1b[5za", {C('a')}},
      {"an unknown tilde number", "\x1b[99~a", {C('a')}},
      {"a cursor position report", "\x1b[24;80Rb", {C('b')}},
      {"a position report of row 1, column 1", "\x1b[1;1Rb", {C('b')}},
      {"a device attributes report", "\x1b[?1;2cx", {C('x')}},
      {"too many parameters", "\x1b[1;2;3;4;5;6Ax", {C('x')}},
      {"a bare count before an arrow", "\x1b[5Ax", {C('x')}},
      {"huge numbers stay bounded", "\x1b[99999999999999999999~\x1b[A", {Of(K::kUp)}},
      {"an unknown SS3 final", "\x1bOzq", {C('q')}},
      {"an unknown Linux console key", "\x1b[[Zq", {C('q')}},
      {"an intermediate byte", "\x1b[1 qx", {C('x')}},
      // A sequence cut short by a control character drops, the character counts.
      {"cut by Enter", "\x1b[1\r", {Of(K::kEnter)}},
      {"cut by another ESC", "\x1b[1\x1b[B", {Of(K::kDown)}},
      {"cut by Backspace", "\x1bO\x7f", {Of(K::kBackspace)}},
  };
  return cases;
}

// The simplest delivery: all bytes arrive at time 0, so only a sequence left unfinished at the end
// depends on the timeout.
TEST(KeyDecoder, CallerSequencesInOneRead) {
  for (const Case& c : CallerCases()) EXPECT_EQ(AtOnce(c.bytes), c.keys) << c.what;
}

TEST(KeyDecoder, CallerSequencesByteByByte) {
  for (const Case& c : CallerCases()) EXPECT_EQ(ByteByByte(c.bytes), c.keys) << c.what;
}

// The loop includes both ends, so a row of n bytes runs n + 1 times. For ESC [ A, a cut after 1
// leaves a lone ESC in the first read; it must be held until [A arrives and then give Up, not
// Escape and two letters.
TEST(KeyDecoder, CallerSequencesCutAnywhere) {
  for (const Case& c : CallerCases())
    for (size_t cut = 0; cut <= c.bytes.size(); ++cut)
      EXPECT_EQ(CutAt(c.bytes, cut), c.keys) << c.what << ", cut after " << cut;
}

// Reads spread over time: each item is the bytes and when they came.
struct Read {
  std::string bytes;
  // On the same clock as the timeout; the reads of a case are listed in order of time.
  double at;
};

// Plays the reads back at their times, then drains at `end`. An `end` inside the timeout shows
// what is still being held.
std::vector<Key> Timed(const std::vector<Read>& reads, double end) {
  KeyDecoder d;
  std::vector<Key> keys;
  for (const Read& r : reads) {
    // Drained at the arrival time before feeding, so an ESC whose time has run out is given before
    // the new bytes can join it.
    for (Key k : Drain(d, r.at)) keys.push_back(k);
    d.Feed(r.bytes, r.at);
  }
  for (Key k : Drain(d, end)) keys.push_back(k);
  return keys;
}

TEST(KeyDecoder, TheEscapeTimeoutDecides) {
  struct TimedCase {
    const char* what;
    std::vector<Read> reads;
    // When the final drain happens, which for the two rows with a single ESC is the whole point of
    // the test.
    double end;
    std::vector<Key> keys;
  };
  // One lies past the timeout and the other inside it. The slow sequence arrives at 0, 0.5, 1, 1.5
  // and 2 timeouts: twice the limit in total but never more than half between bytes, so it must
  // still give F5.
  const double late = kTimeout * 1.5, soon = kTimeout / 2;
  const TimedCase cases[] = {
      {"ESC then a letter after the timeout", {{"\x1b", 0}, {"x", late}}, kLater, {Of(K::kEscape), C('x')}},
      {"ESC then a letter inside it", {{"\x1b", 0}, {"x", soon}}, kLater, {C('x', kAlt)}},
      {"ESC then [A after the timeout",
       {{"\x1b", 0}, {"[A", late}},
       kLater,
       {Of(K::kEscape), C('['), C('A')}},
      {"a sequence slow in every byte but each in time",
       {{"\x1b", 0}, {"[", soon}, {"1", 2 * soon}, {"5", 3 * soon}, {"~", 4 * soon}},
       kLater,
       {F(5)}},
      {"ESC [ typed by hand", {{"\x1b[", 0}}, kLater, {C('[', kAlt)}},
      {"ESC O typed by hand", {{"\x1bO", 0}}, kLater, {C('O', kAlt)}},
      {"an unfinished sequence is dropped", {{"\x1b[1;", 0}, {"x", late}}, kLater, {C('x')}},
      {"ESC ESC then [A after the timeout",
       {{"\x1b\x1b", 0}, {"[A", late}},
       kLater,
       {Of(K::kEscape), Of(K::kEscape), C('['), C('A')}},
      {"the ESC waits while its time runs", {{"\x1b", 0}}, soon, {}},
      {"the ESC is given once its time is up", {{"\x1b", 0}}, kTimeout, {Of(K::kEscape)}},
      {"a CR's LF long after is still the same Enter", {{"\r", 0}, {"\n", late}}, kLater, {Of(K::kEnter)}},
  };
  // Expiry is decided by what is held: a lone ESC becomes Escape, ESC [ and ESC O become Alt with
  // that character, and a sequence with parameters is dropped. The boundary is inclusive, since an
  // ESC from time 0 is given at exactly kTimeout. Skipping the LF after a CR has no time limit.
  for (const TimedCase& c : cases) EXPECT_EQ(Timed(c.reads, c.end), c.keys) << c.what;
}

TEST(KeyDecoder, DeadlineIsWhenAHeldEscapeIsDecided) {
  // A fixed timeout makes the deadlines plain sums: an ESC at 2.0 is due at 2.25, and two more
  // bytes at 2.1 move that to 2.35.
  KeyDecoder d(0.25);
  EXPECT_FALSE(d.Deadline());
  d.Feed("a", 1.0);
  EXPECT_FALSE(d.Deadline()) << "nothing held after a plain character";
  d.Feed("\x1b", 2.0);
  // An ASSERT, because the next line dereferences the optional.
  ASSERT_TRUE(d.Deadline());
  EXPECT_DOUBLE_EQ(*d.Deadline(), 2.25);
  d.Feed("[1", 2.1);
  ASSERT_TRUE(d.Deadline());
  EXPECT_DOUBLE_EQ(*d.Deadline(), 2.35) << "counted from the last byte";
  // The letter fed at 1.0 was never taken. It must come out first, and be available although ESC [
  // 1 behind it is still undecided.
  EXPECT_EQ(d.Next(2.2), C('a'));
  EXPECT_FALSE(d.Next(2.2));
  // Arrives before 2.35 and completes ESC [ 1 ~, so there is nothing left to wait for and the
  // deadline goes.
  d.Feed("~", 2.3);
  EXPECT_FALSE(d.Deadline());
  EXPECT_EQ(d.Next(2.3), Of(K::kHome));
}

TEST(KeyDecoder, ClearDropsTypedAheadKeysAndHeldBytes) {
  KeyDecoder d;
  // Leaves both kinds of state behind: two finished keys not yet taken and a sequence still open.
  d.Feed("ab\x1b[1", 0);
  d.Clear();
  EXPECT_FALSE(d.Deadline());
  // A is a valid final byte, so if ESC [ 1 had survived, it would be swallowed as the end of that
  // sequence instead of being a letter.
  d.Feed("A", 0.1);
  EXPECT_EQ(Drain(d, kLater), std::vector<Key>{C('A')}) << "the held ESC [ 1 is gone";
}

// Doorway mode: a NUL and the PC's scan code, whatever the reads' sizes.
TEST(KeyDecoder, DoorwayMode) {
  // The lengths are explicit because each doorway code starts with a NUL. H is byte 72, the scan
  // code for Up, and \x86 is 134, the code for F12.
  const Case cases[] = {
      {"Up", std::string("\0H", 2), {Of(K::kUp)}},
      {"F1 and F12", std::string("\0;\0\x86", 4), {F(1), F(12)}},
      {"Alt+X", std::string("\0-", 2), {C('x', kAlt)}},
      {"between characters", std::string("a\0Pb", 4), {C('a'), Of(K::kDown), C('b')}},
      {"after Enter", std::string("\r\0G", 3), {Of(K::kEnter), Of(K::kHome)}},
      {"a code no key gives", std::string("\0\x01z", 3), {C('z')}},
      {"ANSI forms still work", "\x1b[A", {Of(K::kUp)}},
  };
  for (const Case& c : cases) {
    for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      // A fresh decoder for each cut, so that nothing held in one run leaks into the next. The cut
      // between a NUL and its code matters most: the NUL has to wait for the second read.
      KeyDecoder d;
      d.SetDoorwayMode(true);
      d.Feed(std::string_view(c.bytes).substr(0, cut), 0);
      d.Feed(std::string_view(c.bytes).substr(cut), kTimeout / 2);
      EXPECT_EQ(Drain(d, kLater), c.keys) << c.what << ", cut after " << cut;
    }
  }
  // Every scan code gives what the sysop's console gives for it.
  for (int code = 0; code < 256; ++code) {
    KeyDecoder d;
    d.SetDoorwayMode(true);
    d.Feed(std::string(1, '\0') + static_cast<char>(code), 0);
    const std::optional<Key> console = KeyFromConsole(ExtendedKey(static_cast<uint8_t>(code)));
    // A code without a key must give an empty list, which shows it was consumed and not passed on
    // as a character.
    EXPECT_EQ(Drain(d, kLater), console ? std::vector<Key>{*console} : std::vector<Key>{})
        << "scan code " << code;
  }
  // Off, the NUL is padding and the code a character; a NUL whose code
  // never comes is dropped once the timeout is over.
  KeyDecoder off;
  off.Feed(std::string("\0H", 2), 0);
  EXPECT_EQ(Drain(off, kLater), std::vector<Key>{C('H')});
  KeyDecoder late;
  late.SetDoorwayMode(true);
  late.Feed(std::string("\0", 1), 0);
  // No drain comes between the two reads, so Feed itself has to notice that the NUL has expired.
  // Otherwise H would be taken as its scan code and give Up.
  late.Feed("H", kTimeout * 2);
  EXPECT_EQ(Drain(late, kLater), std::vector<Key>{C('H')});
}

TEST(KeyFromConsole, PcCodesBecomeTheSameKeys) {
  struct ConsoleCase {
    KeyPress press;
    // Empty where the press stands for no key at all.
    std::optional<Key> key;
  };
  // A press of one plain character, as opposed to the extended codes below. In those the modifier
  // can lie in the code itself: 84 is Shift+F1 without any shift state passed.
  auto ch = [](char c) { return KeyPress{std::string(1, c), 0}; };
  const ConsoleCase cases[] = {
      {ch('a'), C('a')},
      {ch('\xe1'), C('\xe1')},
      {ch('\r'), Of(K::kEnter)},
      {ch('\b'), Of(K::kBackspace)},
      {ch('\t'), Of(K::kTab)},
      {ch('\x1b'), Of(K::kEscape)},
      {ch('\x03'), Key::Control('C')},
      {ExtendedKey(scan::kUp), Of(K::kUp)},
      {ExtendedKey(scan::kDown), Of(K::kDown)},
      {ExtendedKey(scan::kLeft), Of(K::kLeft)},
      {ExtendedKey(scan::kRight), Of(K::kRight)},
      {ExtendedKey(scan::kHome), Of(K::kHome)},
      {ExtendedKey(scan::kEnd), Of(K::kEnd)},
      {ExtendedKey(scan::kPgUp), Of(K::kPageUp)},
      {ExtendedKey(scan::kPgDn), Of(K::kPageDown)},
      {ExtendedKey(scan::kIns), Of(K::kInsert)},
      {ExtendedKey(scan::kDel), Of(K::kDelete)},
      {ExtendedKey(scan::kF1), F(1)},
      {ExtendedKey(scan::kF6), F(6)},
      {ExtendedKey(scan::kF10), F(10)},
      {ExtendedKey(133), F(11)},
      {ExtendedKey(134), F(12)},
      {ExtendedKey(84), F(1, kShift)},
      {ExtendedKey(103), F(10, kCtrl)},
      {ExtendedKey(104), F(1, kAlt)},
      {ExtendedKey(136), F(12, kShift)},
      {ExtendedKey(139), F(11, kAlt)},
      {ExtendedKey(115), Of(K::kLeft, kCtrl)},
      {ExtendedKey(15), Of(K::kTab, kShift)},
      {ExtendedKey(scan::kAltX, shift::kAlt), C('x', kAlt)},
      {ExtendedKey(scan::kAltN, shift::kAlt), C('n', kAlt)},
      {ExtendedKey(16, shift::kAlt), C('q', kAlt)},
      {ExtendedKey(120, shift::kAlt), C('1', kAlt)},
      {ExtendedKey(1), std::nullopt},
      {ExtendedKey(200), std::nullopt},
      {KeyPress{}, std::nullopt},
      {KeyPress{std::string(1, '\0'), 0}, std::nullopt},
  };
  for (const ConsoleCase& c : cases) {
    // PrintToString escapes control bytes and NULs, which would garble the message if printed raw.
    EXPECT_EQ(KeyFromConsole(c.press), c.key) << "code " << testing::PrintToString(c.press.code);
  }
}

// The sysop's console and the caller's terminal give the same keys for
// the same keys pressed.
TEST(KeyFromConsole, AgreesWithTheCallersForms) {
  // Each pair is one key press, seen from the console and from the terminal. Several byte forms
  // may share a press, as the two for Up do.
  const std::pair<KeyPress, std::string> pairs[] = {
      {ExtendedKey(scan::kUp), "\x1b[A"},   {ExtendedKey(scan::kUp), "\x1bOA"},
      {ExtendedKey(scan::kHome), "\x1b[H"}, {ExtendedKey(scan::kEnd), "\x1b[K"},
      {ExtendedKey(scan::kPgUp), "\x1b[V"}, {ExtendedKey(scan::kIns), "\x1b[@"},
      {ExtendedKey(scan::kF1), "\x1bOP"},   {ExtendedKey(scan::kF5), "\x1b[15~"},
      {ExtendedKey(134), "\x1b[24~"},       {ExtendedKey(scan::kAltX, shift::kAlt), "\x1bx"},
      {KeyPress{"\r", 0}, "\r\n"},          {KeyPress{"\b", 0}, "\x7f"},
  };
  for (const auto& [press, bytes] : pairs) {
    std::optional<Key> console = KeyFromConsole(press);
    // Stops the test before an empty optional is dereferenced.
    ASSERT_TRUE(console) << testing::PrintToString(bytes);
    // The lists must match in full, so the CR LF pair has to give one Enter and not two.
    EXPECT_EQ(AtOnce(bytes), std::vector<Key>{*console}) << testing::PrintToString(bytes);
  }
}

// PrintTo uses these names in failure messages. Modifiers come before the key, Ctrl ahead of
// Shift, and a character above 127 is shown as a hex number so that the name stays printable.
TEST(KeyName, NamesReadAsTheKeys) {
  const std::pair<Key, const char*> names[] = {
      {C('a'), "a"},
      {C('x', kAlt), "Alt+x"},
      {C('\xe1'), "0xE1"},
      {Key::Control('X'), "^X"},
      {Of(K::kUp), "Up"},
      {Of(K::kPageDown, kCtrl | kShift), "Ctrl+Shift+PgDn"},
      {F(3, kShift), "Shift+F3"},
      {F(12), "F12"},
      {Of(K::kEscape), "Esc"},
      {Of(K::kTab, kShift), "Shift+Tab"},
  };
  for (const auto& [key, name] : names) EXPECT_EQ(KeyName(key), name);
}

}  // namespace
}  // namespace hatchwork::platform
