/*
 * Joins lines into one text and splits text at CR LF, for tests that build and check files.
 */
#include "support/text_lines.h"

namespace hatchwork::testing {

std::string JoinLines(const std::vector<std::string>& lines, const std::string& end) {
  std::string text;
  for (const auto& l : lines) text += l + end;
  return text;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  // A final CR LF adds no empty line: "a\r\n\r\n" gives "a" and "".
  if (at < text.size()) lines.push_back(text.substr(at));
  return lines;
}

}  // namespace hatchwork::testing
