/*
 * Turns text with inline colour codes into runs of one colour, and doubles the characters that
 * open a code where text must stay literal. The parser walks the text once, holding the colour in
 * force and the start of the text not yet stored; a code in braces is split into words and applied
 * to a copy of that colour, so a refused code changes nothing. Stripping runs the same parser, so
 * the lengths it gives match what is shown.
 */
#include "framework/style.h"

#include <algorithm>
#include <optional>

namespace hatchwork {
namespace {

struct Name {
  std::string_view name;
  int colour;
};

// Names are matched whole, so they stand here as Words leaves them: lower case, one blank between
// two words.
constexpr Name kNames[] = {
    {"black", 0},        {"blue", 1},          {"green", 2},          {"cyan", 3},
    {"red", 4},          {"magenta", 5},       {"brown", 6},          {"white", 7},
    {"light grey", 7},   {"light gray", 7},    {"grey", 8},           {"gray", 8},
    {"dark grey", 8},    {"dark gray", 8},     {"light blue", 9},     {"bright blue", 9},
    {"light green", 10}, {"bright green", 10}, {"light cyan", 11},    {"bright cyan", 11},
    {"light red", 12},   {"bright red", 12},   {"light magenta", 13}, {"bright magenta", 13},
    {"yellow", 14},      {"bright white", 15},
};

// A code in braces is short; a longer run up to a "}" is text.
constexpr size_t kLongestCode = 40;

std::optional<int> ColourNamed(std::string_view words) {
  for (const Name& n : kNames)
    if (n.name == words) return n.colour;
  return std::nullopt;
}

// The words of a code, lower-cased, split at blanks.
std::vector<std::string> Words(std::string_view code) {
  std::vector<std::string> words;
  std::string word;
  for (char c : code) {
    if (c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// A colour name of one or two words at words[i]; moves i past it.
std::optional<int> TakeColour(const std::vector<std::string>& words, size_t& i) {
  // The pair goes first: in "light blue on red" it takes two words and leaves i at "on". When
  // neither fits, i stays where it was.
  if (i + 1 < words.size()) {
    if (auto c = ColourNamed(words[i] + " " + words[i + 1])) {
      i += 2;
      return c;
    }
  }
  if (i < words.size()) {
    if (auto c = ColourNamed(words[i])) {
      i += 1;
      return c;
    }
  }
  return std::nullopt;
}

// The colour after a code in braces, or nothing when it is not one.
std::optional<TextColour> ApplyCode(std::string_view code, TextColour now, const TextColour& base) {
  const std::vector<std::string> words = Words(code);
  if (words.empty()) return std::nullopt;
  if (words.size() == 1 && words[0] == "reset") return base;
  if (words.size() == 1 && words[0] == "/blink") {
    now.blink = false;
    return now;
  }
  // The order is fixed: blink, foreground, then "on" and a background. What is absent keeps its
  // value in now.
  size_t i = 0;
  if (words[i] == "blink") {
    now.blink = true;
    ++i;
  }
  if (auto fg = TakeColour(words, i)) now.fg = *fg;
  if (i < words.size() && words[i] == "on") {
    ++i;
    auto bg = TakeColour(words, i);
    if (!bg || *bg > 7) return std::nullopt;
    now.bg = *bg;
  }
  // A word left over makes the whole code text: "{red wine}" takes red, stops at 1 of 2 words and
  // is refused.
  if (i != words.size()) return std::nullopt;
  return now;
}

void Append(std::vector<ColourRun>& runs, std::string_view text, const TextColour& colour) {
  if (text.empty()) return;
  if (!runs.empty() && runs.back().colour == colour) {
    runs.back().text += text;
  } else {
    runs.push_back(ColourRun{std::string(text), colour});
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Blinking travels as 16 added to the foreground, so blinking yellow is 14 + 16 = 30.
uint8_t TextColour::Attribute() const { return platform::AttributeOf(fg + (blink ? 16 : 0), bg); }

platform::AnsiColours TextColour::Ansi() const {
  platform::AnsiColours a;
  // The upper eight colours are the lower eight in bold: yellow, 14, becomes 6 with bold.
  a.fg = fg & 7;
  a.bold = fg >= 8;
  a.bg = bg & 7;
  a.blink = blink;
  return a;
}

TextColour ColourOf(const Style& style) {
  TextColour c;
  c.fg = style.foreground >= 0 && style.foreground <= 15 ? style.foreground : 15;
  c.bg = style.background >= 0 && style.background <= 7 ? style.background : 0;
  c.blink = style.blink;
  return c;
}

std::vector<ColourRun> ParseColourCodes(std::string_view text, TextColour base) {
  std::vector<ColourRun> runs;
  TextColour now = base;
  size_t plain = 0;  // start of the text not yet in a run
  size_t i = 0;
  // Must run before now changes, as the waiting text belongs to the old colour.
  auto flush = [&](size_t end) { Append(runs, text.substr(plain, end - plain), now); };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '|' && i + 1 < text.size() && text[i + 1] == '|') {
      flush(i + 1);  // the first bar is text, the second is dropped
      i += 2;
      plain = i;
      continue;
    }
    if (c == '|' && i + 2 < text.size() && IsDigit(text[i + 1]) && IsDigit(text[i + 2])) {
      const int code = (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
      // Above 23 the bar falls through to the end of the loop and stays in the text; "|17" gives
      // background 17 - 16 = 1.
      if (code <= 23) {
        flush(i);
        if (code <= 15) {
          now.fg = code;
        } else {
          now.bg = code - 16;
        }
        i += 3;
        plain = i;
        continue;
      }
    }
    if (c == '{' && i + 1 < text.size() && text[i + 1] == '{') {
      flush(i + 1);
      i += 2;
      plain = i;
      continue;
    }
    if (c == '{') {
      const size_t close = text.find('}', i + 1);
      if (close != std::string_view::npos && close - i - 1 <= kLongestCode) {
        // On a refusal only the "{" is stepped over, so codes further in still count: "{The
        // |04Wall}" keeps its braces and turns red at "Wall".
        if (auto next = ApplyCode(text.substr(i + 1, close - i - 1), now, base)) {
          flush(i);
          now = *next;
          i = close + 1;
          plain = i;
          continue;
        }
      }
    }
    ++i;
  }
  flush(text.size());
  return runs;
}

std::string StripColourCodes(std::string_view text) {
  std::string plain;
  for (const ColourRun& r : ParseColourCodes(text, TextColour{})) plain += r.text;
  return plain;
}

std::string EscapeColourCodes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '|' || c == '{') out += c;
  }
  return out;
}

int AlignedColumn(Align align, int length, int width) {
  switch (align) {
    // For a width of 80, 10 characters start at 35 when centred and at 71 when right-aligned; 81
    // characters give 0 either way, raised to 1.
    case Align::kCentre: return std::max(1, (width - length) / 2);
    case Align::kRight: return std::max(1, width - length + 1);
    default: return 0;
  }
}

}  // namespace hatchwork
