// How a door's text looks (Style), and the colour codes a text may carry
// inline: the pipe codes boards write (|00 to |15 foreground, |16 to |23
// background) and a readable form in braces, e.g. "{yellow on blue}".
// Pure: a text becomes runs of characters in one colour each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ansi.h"

namespace hatchwork {

// The 16 PC colours by name; backgrounds are 0 to 7.
namespace colour {
inline constexpr int kBlack = 0, kBlue = 1, kGreen = 2, kCyan = 3, kRed = 4, kMagenta = 5, kBrown = 6;
inline constexpr int kWhite = 7, kGrey = 8, kLightBlue = 9, kLightGreen = 10, kLightCyan = 11;
inline constexpr int kLightRed = 12, kLightMagenta = 13, kYellow = 14, kBrightWhite = 15;
}  // namespace colour

enum class Align : uint8_t { kLeft, kCentre, kRight };
enum class TextCase : uint8_t { kAsIs, kUpper, kLower };

struct Style {
  int foreground = colour::kWhite;  // 0..15
  int background = colour::kBlack;  // 0..7
  bool blink = false;
  bool beep = false;  // a bell after the text, for the caller only
  Align align = Align::kLeft;
  TextCase textCase = TextCase::kAsIs;

  constexpr Style Colours(int fg, int bg = colour::kBlack) const {
    Style s = *this;
    s.foreground = fg;
    s.background = bg;
    return s;
  }
  constexpr Style Blinking() const {
    Style s = *this;
    s.blink = true;
    return s;
  }
  constexpr Style Beeping() const {
    Style s = *this;
    s.beep = true;
    return s;
  }
  constexpr Style Aligned(Align a) const {
    Style s = *this;
    s.align = a;
    return s;
  }
  constexpr Style Cased(TextCase c) const {
    Style s = *this;
    s.textCase = c;
    return s;
  }
  friend bool operator==(const Style&, const Style&) = default;
};

// The colours one stretch of text shows in.
struct TextColour {
  int fg = colour::kWhite;  // 0..15
  int bg = colour::kBlack;  // 0..7
  bool blink = false;

  // The PC attribute byte of the local screen.
  uint8_t Attribute() const;
  // The same colours for the ANSI interpreter; its Sgr() is the caller's
  // sequence.
  platform::AnsiColours Ansi() const;
  friend bool operator==(const TextColour&, const TextColour&) = default;
};

// A style's colours, held to the PC's ranges (a foreground outside 0..15
// is 15, a background outside 0..7 is 0, as the output engine has it).
TextColour ColourOf(const Style& style);

struct ColourRun {
  std::string text;
  TextColour colour;
  friend bool operator==(const ColourRun&, const ColourRun&) = default;
};

// Splits a text at its colour codes into runs, starting in `base`:
//   |00..|15        foreground;  |16..|23  background 0..7
//   {yellow}        foreground by name (the names of `colour`, in words:
//                   "light cyan", "bright white"; "gray" for "grey")
//   {red on blue}   foreground and background;  {on blue}  background
//   {blink} {/blink}  blinking on and off, e.g. {blink yellow on red}
//   {reset}         back to `base`
//   || and {{       a "|" and a "{" shown as they are
// Names are read without regard to case. Anything else, such as "|24",
// "{The Wall}" or a background above 7, is text and shown as written.
// Adjacent text of one colour is one run; no run is empty.
std::vector<ColourRun> ParseColourCodes(std::string_view text, TextColour base);

// The text the caller reads, without its codes: for lengths and centring.
std::string StripColourCodes(std::string_view text);

// A text to be shown as written, such as a caller's name: every "|" and
// "{" doubled, so that no code is read in it.
std::string EscapeColourCodes(std::string_view text);

// Where a text of `length` characters starts on a line of `width` for an
// alignment: centred as the output engine centres ((width - length) / 2,
// at least column 1), right-aligned to end in the last column; 0 for
// left, which starts where the cursor is.
int AlignedColumn(Align align, int length, int width = 80);

}  // namespace hatchwork
