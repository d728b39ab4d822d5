// A text or ANSI file cut into screens for a "more" prompt, counting rows
// as the ANSI interpreter moves the cursor: line feeds, wraps past the last
// column, cursor moves, clears. Pure.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/ansi.h"

namespace hatchwork {

struct FilePage {
  size_t begin = 0, end = 0;      // the page's bytes, [begin, end)
  platform::AnsiColours colours;  // in force where it begins: resend them (Sgr()) after a clear
};

// The part of a file that is shown: up to its first Ctrl-Z, after which
// art files keep their SAUCE record.
std::string_view ShownPart(std::string_view file);

// Cuts the bytes as the caller gets them (pipe codes already turned into
// colour sequences) into pages for a screen of `rows` rows by `columns`.
// Each page fills at most rows - 1 rows, the last row being the prompt's:
// the first from `firstRow` (where the cursor stands), each later one from
// row 1 of a cleared screen. A page ends after the line feed that would
// scroll, before a character that would wrap onto the prompt's row, and
// before a clear once it has shown a character; never inside an escape
// sequence. Rows below 2 mean no paging: one page. No page is empty; an
// empty text has none.
std::vector<FilePage> SplitPages(std::string_view bytes, int rows, int columns = 80, int firstRow = 1);

}  // namespace hatchwork
