// The sysop's console: the screen model painted with ncursesw, keys decoded
// into the PC codes the framework knows. curses does the terminal work
// (terminfo, differences only on refresh); this unit only maps cells and keys.
// Every curses call goes through the library opened by the first Start.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <langinfo.h>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/cp437.h"
#include "platform/linux/curses_library.h"
#include "platform/linux/linux_units.h"
#include "platform/screen.h"

namespace hatchwork::platform::lnx {

namespace {

// PC colour numbers to curses colours (the PC puts blue first, ANSI red).
constexpr short kCursesColor[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// sixteen: the terminal has 16 colours and pairs for them all.
short PairOf(int fg, int bg, bool sixteen) {
  if (sixteen) return static_cast<short>(1 + fg * 8 + bg);
  return static_cast<short>(1 + (fg & 7) * 8 + bg);
}

// What the terminal of the current curses screen can show.
void SetUpColors(const CursesLibrary& c, bool& colors, bool& sixteen) {
  colors = c.has_colors() && c.start_color() == OK;
  sixteen = colors && *c.COLORS >= 16 && *c.COLOR_PAIRS > 16 * 8;
  if (!colors) return;
  for (int fg = 0; fg < (sixteen ? 16 : 8); ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      short f = static_cast<short>(kCursesColor[fg & 7] + (fg >= 8 ? 8 : 0));
      c.init_pair(PairOf(fg, bg, sixteen), f, kCursesColor[bg]);
    }
  }
}

// curses draws wide characters only in a UTF-8 character type; the sysop's
// terminal is taken to be UTF-8 when the locale says nothing.
void UseUtf8CharacterType() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

void SayNoConsole(int fd, const std::string& why) {
  std::string text = "No sysop console: " + why + "\r\n";
  ssize_t n = write(fd, text.data(), text.size());
  (void)n;  // nothing more to tell it with
}

}  // namespace

uint8_t AltScanCode(char letter) {
  static const char* const kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static const int kFirst[] = {16, 30, 44};
  char c = letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter + 32) : letter;
  for (int r = 0; r < 3; ++r)
    for (int i = 0; kRows[r][i]; ++i)
      if (kRows[r][i] == c) return static_cast<uint8_t>(kFirst[r] + i);
  return 0;
}

LinuxConsole::LinuxConsole(ScreenModel* screen, const char* cursesLibrary)
    : screen_(screen), libraryName_(cursesLibrary) {}

LinuxConsole::~LinuxConsole() { Stop(); }

bool LinuxConsole::Start(int fd) {
  if (active_ || fd < 0 || !isatty(fd)) return false;
  if (!curses_) {
    std::string why;
    curses_ = OpenCursesLibrary(libraryName_ ? libraryName_ : kCursesLibrary, &why);
    if (!curses_) {
      SayNoConsole(fd, why);
      return false;
    }
  }
  const CursesLibrary& c = *curses_;
  int outFd = dup(fd);
  if (outFd < 0) return false;
  FILE* in = fdopen(fd, "r");
  FILE* out = fdopen(outFd, "w");
  if (!in || !out) {
    if (in)
      fclose(in);
    else
      close(fd);
    if (out)
      fclose(out);
    else
      close(outFd);
    return false;
  }
  UseUtf8CharacterType();
  SCREEN* term = c.newterm(nullptr, out, in);
  if (!term) {
    fclose(in);
    fclose(out);
    return false;
  }
  c.set_term(term);
  term_ = term;
  inFile_ = in;
  outFile_ = out;
  fd_ = fd;
  active_ = true;
  c.raw();
  c.noecho();
  c.nonl();
  c.keypad(*c.stdscr, TRUE);
  c.nodelay(*c.stdscr, TRUE);
  c.meta(*c.stdscr, TRUE);
  c.set_escdelay(40);
  SetUpColors(c, colors_, sixteenColors_);
  paintedVersion_ = ~0ull;
  paintedBeeps_ = screen_->Beeps();
  Paint();
  return true;
}

void LinuxConsole::Stop() {
  if (!term_) return;
  const CursesLibrary& c = *curses_;
  c.set_term(static_cast<SCREEN*>(term_));
  // A suspended console is in the sysop's mode already.
  if (active_ && !suspended_) {
    Paint();
    c.endwin();
  }
  Release();
  suspended_ = false;
  keys_.clear();
}

void LinuxConsole::Release() {
  curses_->delscreen(static_cast<SCREEN*>(term_));
  fclose(static_cast<FILE*>(inFile_));
  fclose(static_cast<FILE*>(outFile_));
  term_ = inFile_ = outFile_ = nullptr;
  active_ = false;
  fd_ = -1;
}

void LinuxConsole::Paint() {
  if (!active_ || suspended_) return;
  const CursesLibrary& c = *curses_;
  c.set_term(static_cast<SCREEN*>(term_));
  if (screen_->Version() == paintedVersion_) return;
  paintedVersion_ = screen_->Version();
  WINDOW* win = *c.stdscr;
  int rows = *c.LINES < ScreenModel::kRows ? *c.LINES : ScreenModel::kRows;
  int cols = *c.COLS < ScreenModel::kColumns ? *c.COLS : ScreenModel::kColumns;
  for (int r = 1; r <= rows; ++r) {
    for (int col = 1; col <= cols; ++col) {
      Cell cell = screen_->GetCell(r, col);
      int fg = cell.attr & 0x0F, bg = (cell.attr >> 4) & 0x07;
      attr_t a = A_NORMAL;
      short pair = 0;
      if (colors_) {
        pair = PairOf(fg, bg, sixteenColors_);
        if (!sixteenColors_ && fg >= 8) a |= A_BOLD;
      } else {
        if (fg >= 8) a |= A_BOLD;
        if (bg != 0) a |= A_REVERSE;
      }
      if (cell.attr & 0x80) a |= A_BLINK;
      wchar_t wc[2] = {static_cast<wchar_t>(Cp437Glyph(cell.ch)), L'\0'};
      cchar_t cc;
      c.setcchar(&cc, wc, a, pair, nullptr);
      if (c.wmove(win, r - 1, col - 1) != ERR) c.wadd_wch(win, &cc);
    }
  }
  if (screen_->CursorVisible()) {
    c.curs_set(1);
    int r = screen_->CursorRow() - 1, col = screen_->CursorColumn() - 1;
    if (r >= rows) r = rows - 1;
    if (col >= cols) col = cols - 1;
    c.wmove(win, r, col);
  } else {
    c.curs_set(0);
  }
  while (paintedBeeps_ < screen_->Beeps()) {
    c.beep();
    ++paintedBeeps_;
  }
  c.wrefresh(win);
}

void LinuxConsole::Decode(int status, unsigned key) {
  auto ext = [this](uint8_t scanCode) { keys_.push_back(ExtendedKey(scanCode)); };
  if (status == KEY_CODE_YES) {
    if (key >= static_cast<unsigned>(KEY_F(1)) && key <= static_cast<unsigned>(KEY_F(10))) {
      ext(static_cast<uint8_t>(scan::kF1 + (key - KEY_F(1))));
      return;
    }
    switch (key) {
      case KEY_UP: ext(scan::kUp); return;
      case KEY_DOWN: ext(scan::kDown); return;
      case KEY_LEFT: ext(scan::kLeft); return;
      case KEY_RIGHT: ext(scan::kRight); return;
      case KEY_HOME: ext(scan::kHome); return;
      case KEY_END: ext(scan::kEnd); return;
      case KEY_PPAGE: ext(scan::kPgUp); return;
      case KEY_NPAGE: ext(scan::kPgDn); return;
      case KEY_IC: ext(scan::kIns); return;
      case KEY_DC: ext(scan::kDel); return;
      case KEY_F(11): ext(133); return;
      case KEY_F(12): ext(134); return;
      case KEY_BACKSPACE: keys_.push_back(KeyPress{"\b", 0}); return;
      case KEY_ENTER: keys_.push_back(KeyPress{"\r", 0}); return;
      case KEY_RESIZE:
        paintedVersion_ = ~0ull;
        curses_->clearok(*curses_->curscr, TRUE);
        return;
      default: return;  // keys the PC had no code for
    }
  }
  if (key == 27) {
    // Esc followed at once by a letter is Alt with that letter.
    wint_t next = 0;
    int st = curses_->wget_wch(*curses_->stdscr, &next);
    if (st == OK && next < 128 && AltScanCode(static_cast<char>(next))) {
      keys_.push_back(ExtendedKey(AltScanCode(static_cast<char>(next)), shift::kAlt));
      return;
    }
    keys_.push_back(KeyPress{std::string(1, '\x1b'), 0});
    if (st != ERR) Decode(st, next);
    return;
  }
  if (key == 127) {
    keys_.push_back(KeyPress{"\b", 0});  // the PC's Backspace gives 8
    return;
  }
  if (key == '\n') key = '\r';
  if (key < 32) {
    keys_.push_back(KeyPress{std::string(1, static_cast<char>(key)), 0});
    return;
  }
  // The sysop types text: the control-range glyphs stay unmapped.
  std::optional<uint8_t> b = Cp437Byte(static_cast<char32_t>(key));
  if (b && *b >= 0x20 && *b != 0x7F) keys_.push_back(KeyPress{std::string(1, static_cast<char>(*b)), 0});
}

void LinuxConsole::Service() {
  if (!active_ || suspended_) return;
  const CursesLibrary& c = *curses_;
  c.set_term(static_cast<SCREEN*>(term_));
  struct pollfd p = {fd_, POLLIN, 0};
  int ready = poll(&p, 1, 0);
  if (ready <= 0) return;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
    // The sysop's terminal went away: go on headless.
    Release();
    return;
  }
  int available = 0;
  if (ioctl(fd_, FIONREAD, &available) == 0 && available == 0) {
    // Readable with nothing to read: end of file.
    Stop();
    return;
  }
  for (;;) {
    wint_t k = 0;
    int st = c.wget_wch(*c.stdscr, &k);
    if (st == ERR) break;
    Decode(st, static_cast<unsigned>(k));
  }
}

std::optional<KeyPress> LinuxConsole::ReadKey() {
  if (keys_.empty()) Service();
  if (keys_.empty()) return std::nullopt;
  KeyPress k = keys_.front();
  keys_.pop_front();
  return k;
}

void LinuxConsole::Suspend() {
  if (!active_ || suspended_) return;
  Paint();
  curses_->endwin();
  suspended_ = true;
}

void LinuxConsole::Resume() {
  if (!active_ || !suspended_) return;
  suspended_ = false;
  const CursesLibrary& c = *curses_;
  c.set_term(static_cast<SCREEN*>(term_));
  c.reset_prog_mode();
  c.clearok(*c.curscr, TRUE);
  paintedVersion_ = ~0ull;
  Paint();
}

}  // namespace hatchwork::platform::lnx
