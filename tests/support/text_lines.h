// Lines of a drop file or a written file, as tests build and check them.
#pragma once

#include <string>
#include <vector>

namespace hatchwork::testing {

// The lines, each followed by `end`.
std::string JoinLines(const std::vector<std::string>& lines, const std::string& end = "\r\n");

// The lines between CR LFs; a last line without CR LF counts as a line.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace hatchwork::testing
