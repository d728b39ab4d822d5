// ncursesw opened at run time, when a sysop console starts: a headless door
// never maps it (nor tinfo under it), so it costs a board's call nothing.
// Only the console's own units include this header.
#pragma once

#define NCURSES_WIDECHAR 1
// Every curses name a real function, so that each can be resolved by name.
#define NCURSES_NOMACROS 1
#include <ncursesw/curses.h>

#include <memory>
#include <string>

namespace hatchwork::platform::lnx {

// The entry points the console uses, in the order they are resolved.
// clang-format off
#define HATCHWORK_CURSES_FUNCTIONS(X)                                                      \
  X(newterm) X(set_term) X(delscreen) X(endwin) X(raw) X(noecho) X(nonl) X(keypad)         \
  X(nodelay) X(meta) X(set_escdelay) X(has_colors) X(start_color) X(init_pair) X(setcchar) \
  X(wmove) X(wadd_wch) X(curs_set) X(beep) X(wrefresh) X(wget_wch) X(clearok)              \
  X(reset_prog_mode)
// clang-format on
// Its variables, which curses keeps up to date once a terminal is set.
#define HATCHWORK_CURSES_VARIABLES(X) X(stdscr) X(curscr) X(LINES) X(COLS) X(COLORS) X(COLOR_PAIRS)

struct CursesLibrary {
#define HATCHWORK_CURSES_POINTER(name) decltype(&::name) name = nullptr;
  HATCHWORK_CURSES_FUNCTIONS(HATCHWORK_CURSES_POINTER)
  HATCHWORK_CURSES_VARIABLES(HATCHWORK_CURSES_POINTER)
#undef HATCHWORK_CURSES_POINTER
  void* handle = nullptr;
  ~CursesLibrary();
};

// The shared object of the ncursesw the console was built against.
extern const char* const kCursesLibrary;

// Opens library and resolves every entry point; null (nothing left open)
// with why in *why when the library or one of them is missing.
std::shared_ptr<const CursesLibrary> OpenCursesLibrary(const char* library, std::string* why);

}  // namespace hatchwork::platform::lnx
