// The sysop's console on a pty with a known terminal type: keys decoded to
// PC codes, the screen model painted with CP437 as Unicode.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "platform/linux/curses_library.h"
#include "platform/linux/linux_units.h"
#include "platform/screen.h"
#include "support/fd_drain.h"

namespace hatchwork::platform::lnx {
namespace {

using hatchwork::testing::Drain;

// A console started on the slave end of a fresh pty, with the test as the terminal at the master
// end: keystrokes are written there and whatever the console paints is drained from there.
class ConsoleOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    // The terminal type has to be in place before Start, because the byte strings in the key table
    // are the ones an xterm sends.
    setenv("TERM", "xterm", 1);
    struct winsize ws = {30, 100, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    console = std::make_unique<LinuxConsole>(&screen);
    ASSERT_TRUE(console->Start(slave));
    // Read off here so that the output a test drains later comes from its own calls.
    Drain(master, 100);  // the terminal's set-up
  }
  void TearDown() override {
    // The console goes while the master is still open, so that anything it writes to restore the
    // terminal has somewhere to go.
    console.reset();
    close(master);
  }
  // Types bytes and returns the keys they decode to.
  std::vector<KeyPress> Type(const std::string& bytes) {
    EXPECT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    LinuxWaiter waiter(&line, console.get());
    // Five seconds is a ceiling for a key that does not arrive; the loop below then empties the
    // console, so a sequence broken into several keys shows up as several entries.
    waiter.WaitUntil(MonotonicNow() + 5, kWaitKeyboard);
    std::vector<KeyPress> keys;
    while (auto k = console->ReadKey()) keys.push_back(*k);
    return keys;
  }
  int master = -1, slave = -1;
  ScreenModel screen;
  LinuxLine line{nullptr};
  std::unique_ptr<LinuxConsole> console;
};

TEST_F(ConsoleOnPty, KeysBecomePcCodes) {
  struct Case {
    const char* name;
    std::string bytes;
    KeyPress key;
  };
  // Function, cursor and Alt keys begin with the Esc byte 0x1b, so their rows also show that the
  // sequence is taken as one key. Alt rows expect shift 8. The last row folds two UTF-8 bytes, C3
  // A9, into the single CP437 byte 82.
  const Case cases[] = {
      {"F1", "\x1bOP", ExtendedKey(scan::kF1)},
      {"F5", "\x1b[15~", ExtendedKey(scan::kF5)},
      {"F8", "\x1b[19~", ExtendedKey(scan::kF8)},
      {"F10", "\x1b[21~", ExtendedKey(scan::kF10)},
      {"Up", "\x1bOA", ExtendedKey(scan::kUp)},
      {"Left", "\x1bOD", ExtendedKey(scan::kLeft)},
      {"Home", "\x1bOH", ExtendedKey(scan::kHome)},
      {"PgDn", "\x1b[6~", ExtendedKey(scan::kPgDn)},
      {"Del", "\x1b[3~", ExtendedKey(scan::kDel)},
      {"Alt+X", "\x1bx", ExtendedKey(scan::kAltX, 8)},
      {"Alt+N", "\x1bN", ExtendedKey(scan::kAltN, 8)},
      {"Enter", "\r", KeyPress{"\r", 0}},
      {"Backspace", "\x7f", KeyPress{"\b", 0}},
      {"letter", "a", KeyPress{"a", 0}},
      {"e acute as CP437", "\xc3\xa9", KeyPress{"\x82", 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<KeyPress> keys = Type(c.bytes);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].code, c.key.code);
    EXPECT_EQ(keys[0].shift, c.key.shift);
  }
}

// Esc is also the first byte of the longer sequences, so the decoder has to settle for a plain Esc
// when nothing follows it.
TEST_F(ConsoleOnPty, EscAloneIsEsc) {
  std::vector<KeyPress> keys = Type("\x1b");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].code, "\x1b");
}

TEST_F(ConsoleOnPty, PaintsCp437AsUnicodeAndRestoresTheTerminal) {
  screen.SetColor(14, 1);
  screen.Locate(3, 5);
  // Three CP437 box bytes, C9 CD BB, must come out as three UTF-8 characters of three bytes each
  // with nothing between them, as the search below is for all nine in a row.
  screen.Print("\xc9\xcd\xbb Hi \x01");
  console->Paint();
  std::string out = Drain(master, 100);
  EXPECT_NE(out.find("\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97"), std::string::npos) << "╔═╗";
  EXPECT_NE(out.find("\xe2\x98\xba"), std::string::npos) << "☺";
  console->Paint();
  EXPECT_EQ(Drain(master, 100), "") << "nothing changed, nothing sent";
  console->Stop();
  EXPECT_FALSE(console->Active());
  console->Stop();  // twice is fine
}

TEST_F(ConsoleOnPty, TerminalGoneMeansHeadless) {
  close(master);
  // Closing the master hangs up the slave. The /dev/null descriptor takes its place in the member
  // so that TearDown still has an open one to close.
  master = open("/dev/null", O_RDONLY);
  LinuxWaiter waiter(&line, console.get());
  waiter.WaitUntil(MonotonicNow() + 0.2, kWaitKeyboard);
  EXPECT_FALSE(console->Active());
  EXPECT_FALSE(console->ReadKey());
}

TEST(CursesLibrary, OpensOnlyWhatHasEveryEntryPoint) {
  struct Case {
    const char* library;
    bool opens;
    std::string why;  // part of the reason given when it does not
  };
  const Case cases[] = {
      {kCursesLibrary, true, ""},
      {"libno-such-curses.so.6", false, "libno-such-curses.so.6"},
      {"libc.so.6", false, "libc.so.6: no newterm"},  // a library, but not curses
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    std::string why;
    std::shared_ptr<const CursesLibrary> lib = OpenCursesLibrary(c.library, &why);
    EXPECT_EQ(lib != nullptr, c.opens) << why;
    if (!lib) {
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
      continue;
    }
#define EXPECT_RESOLVED(name) EXPECT_NE(lib->name, nullptr) << #name;
    HATCHWORK_CURSES_FUNCTIONS(EXPECT_RESOLVED)
    HATCHWORK_CURSES_VARIABLES(EXPECT_RESOLVED)
#undef EXPECT_RESOLVED
  }
}

TEST(ConsoleWithoutCurses, TellsTheTerminalAndStaysHeadless) {
  setenv("TERM", "xterm", 1);
  int master = -1, slave = -1;
  struct winsize ws = {30, 100, 0, 0};
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  ScreenModel screen;
  LinuxConsole console(&screen, "libno-such-curses.so.6");
  EXPECT_FALSE(console.Start(slave));
  EXPECT_FALSE(console.Active());
  EXPECT_EQ(console.Fd(), -1);
  EXPECT_FALSE(console.ReadKey());
  console.Paint();  // headless: nothing to paint on
  console.Suspend();
  console.Resume();
  console.Stop();
  std::string said = Drain(master, 100);
  EXPECT_EQ(said.rfind("No sysop console: ", 0), 0u) << said;
  EXPECT_NE(said.find("libno-such-curses.so.6"), std::string::npos) << said;
  EXPECT_EQ(said.find('\x1b'), std::string::npos) << "no terminal set-up was sent";
  close(slave);
  close(master);
}

TEST(Cp437, TableSpotChecks) {
  EXPECT_EQ(Cp437Glyph('A'), U'A');
  EXPECT_EQ(Cp437Glyph(0), U' ');
  EXPECT_EQ(Cp437Glyph(0xB0), U'\u2591');
  EXPECT_EQ(Cp437Glyph(0xDB), U'\u2588');
  EXPECT_EQ(Cp437Glyph(0xFF), U'\u00A0');
  // Round trip over the upper half: a glyph with no way back gives 0, which no b from 128 up can
  // equal.
  for (int b = 128; b < 256; ++b) EXPECT_EQ(Cp437Byte(Cp437Glyph(static_cast<uint8_t>(b))).value_or(0), b);
  EXPECT_EQ(Utf8(Cp437Glyph(0xC4)), "\xe2\x94\x80");
  EXPECT_EQ(AltScanCode('x'), scan::kAltX);
  EXPECT_EQ(AltScanCode('Q'), 16);
  EXPECT_EQ(AltScanCode('1'), 0);
}

}  // namespace
}  // namespace hatchwork::platform::lnx
