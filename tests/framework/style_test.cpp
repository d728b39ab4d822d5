/*
 * Checks how colour codes inside text turn into runs of one colour, how such a colour is expressed
 * for the local screen and for the caller, and how a Style settles its colours and column.
 * ParseColourCodes takes a text and a starting colour, and its runs carry TextColour values, the
 * same type that ColourOf makes from a Style. EscapeColourCodes and StripColourCodes are tested
 * against the parser, so the three must agree on what counts as a code. Most checks are tables in
 * which a row names its case in the failure message.
 */
#include "framework/style.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hatchwork {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ColourRun, outside the unnamed one. PrintToString quotes the text and escapes bytes that are not
// printable, which keeps CP437 characters legible in a failure.
void PrintTo(const ColourRun& r, std::ostream* os) {
  *os << testing::PrintToString(r.text) << " in " << r.colour.fg << " on " << r.colour.bg
      << (r.colour.blink ? " blinking" : "");
}

namespace {

using namespace colour;

// The defaults match the usual starting state, so a case spells out just what differs from black,
// steady background.
TextColour Col(int fg, int bg = kBlack, bool blink = false) { return TextColour{fg, bg, blink}; }
ColourRun R(std::string text, TextColour c) { return ColourRun{std::move(text), c}; }

// Pipe codes 00 to 15 set the foreground and 16 to 23 the background, as code - 16: |17 is
// background 1, blue. Anything that is not a complete, known code stays in the text unchanged, and
// a doubled bar or opening brace stands for one. Codes produce no run by themselves, and
// neighbouring text in the same colour is joined, so "a|07b" on a white base is the single run
// "ab".
TEST(ColourCodes, TextBecomesRuns) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<ColourRun> runs;
  };
  const TextColour base = Col(kWhite);
  const Case cases[] = {
      {"no codes", "plain text", {R("plain text", base)}},
      {"empty", "", {}},
      {"a pipe foreground", "a|14b", {R("a", base), R("b", Col(kYellow))}},
      {"every pipe foreground", "|00a|09b|15c", {R("a", Col(0)), R("b", Col(9)), R("c", Col(15))}},
      {"a pipe background",
       "|16a|23b|17c",
       {R("a", Col(kWhite, 0)), R("b", Col(kWhite, 7)), R("c", Col(kWhite, 1))}},
      {"foreground and background", "|12|17Hot", {R("Hot", Col(kLightRed, kBlue))}},
      {"a code at the end", "a|14", {R("a", base)}},
      {"the same colour again is one run", "a|07b", {R("ab", base)}},
      {"|24 and above are text", "a|24b|99", {R("a|24b|99", base)}},
      {"a bar without two digits is text", "a|1b|x|", {R("a|1b|x|", base)}},
      {"a doubled bar is one bar", "a||14b", {R("a|14b", base)}},
      {"a name in braces", "{yellow}Hi", {R("Hi", Col(kYellow))}},
      {"names of two words",
       "{light cyan}a{bright white}b{dark grey}c",
       {R("a", Col(kLightCyan)), R("b", Col(kBrightWhite)), R("c", Col(kGrey))}},
      {"names in any case", "{Light Red}a{YELLOW}b", {R("a", Col(kLightRed)), R("b", Col(kYellow))}},
      {"gray and grey", "{gray}a{light gray}b", {R("a", Col(kGrey)), R("b", Col(kWhite))}},
      {"foreground on background", "{yellow on blue}a", {R("a", Col(kYellow, kBlue))}},
      {"background only", "{red}a{on green}b", {R("a", Col(kRed)), R("b", Col(kRed, kGreen))}},
      {"blink on and off", "{blink}a{/blink}b", {R("a", Col(kWhite, kBlack, true)), R("b", base)}},
      {"blink with colours", "{blink yellow on red}a", {R("a", Col(kYellow, kRed, true))}},
      {"reset goes back to the start", "|14|17a{reset}b", {R("a", Col(kYellow, kBlue)), R("b", base)}},
      {"extra blanks", "{  light   blue  on  black }a", {R("a", Col(kLightBlue, kBlack))}},
      {"words that are no code are text", "{The Wall}", {R("{The Wall}", base)}},
      {"a bright background is no code", "{red on yellow}a", {R("{red on yellow}a", base)}},
      {"a half code is text", "{yellow on}a{on}b{}c", {R("{yellow on}a{on}b{}c", base)}},
      {"an unclosed brace is text", "a{yellow", {R("a{yellow", base)}},
      {"a doubled brace is one brace", "{{yellow}", {R("{yellow}", base)}},
      {"a brace before a code", "{x {red}y", {R("{x ", base), R("y", Col(kRed))}},
      {"a closing brace alone is text", "a}b", {R("a}b", base)}},
      {"pipes and braces mixed",
       "|10OK{reset} {white on red}FAIL",
       {R("OK", Col(kLightGreen)), R(" ", base), R("FAIL", Col(kWhite, kRed))}},
      {"CP437 text passes", "\xc9\xcd|14\xbb", {R("\xc9\xcd", base), R("\xbb", Col(kYellow))}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseColourCodes(c.text, base), c.runs) << c.what;
}

// The base differs from the default in foreground, background and blink, so a code that touched
// more than its own part would show. |20 is background 20 - 16 = 4, red, and keeps the light cyan
// and the blink. A reset returns to the base that was passed in, not to white on black.
TEST(ColourCodes, ACodeChangesOnlyWhatItNames) {
  const TextColour base = Col(kLightCyan, kBlue, true);
  EXPECT_EQ(ParseColourCodes("|04a", base), std::vector<ColourRun>{R("a", Col(kRed, kBlue, true))});
  EXPECT_EQ(ParseColourCodes("|20a", base), std::vector<ColourRun>{R("a", Col(kLightCyan, kRed, true))});
  EXPECT_EQ(ParseColourCodes("{green}a{reset}b", base),
            (std::vector<ColourRun>{R("a", Col(kGreen, kBlue, true)), R("b", base)}));
}

// Escaped text comes back as written, in one run, whatever it holds.
TEST(ColourCodes, EscapedTextShowsAsWritten) {
  // Includes text that already looks escaped ("a||b", "{{") and bars and braces in odd numbers,
  // where escaping just the valid codes would lose a character on the way back.
  const std::string texts[] = {"|14Bob", "a||b", "{yellow}", "{{", "|", "{", "|||05{{{red}}}", "plain"};
  for (const std::string& t : texts) {
    const std::vector<ColourRun> runs = ParseColourCodes(EscapeColourCodes(t), Col(kWhite));
    EXPECT_EQ(runs, std::vector<ColourRun>{R(t, Col(kWhite))}) << testing::PrintToString(t);
    EXPECT_EQ(StripColourCodes(EscapeColourCodes(t)), t);
  }
}

TEST(ColourCodes, StrippedTextIsWhatTheCallerReads) {
  EXPECT_EQ(StripColourCodes("|14Tollbooth {red on blue}3.1{reset}!"), "Tollbooth 3.1!");
  // Text the parser does not take as a code must survive stripping too, or the stripped length
  // would differ from what the caller sees.
  EXPECT_EQ(StripColourCodes("{The Wall} |24"), "{The Wall} |24");
}

// The attribute is blink in bit 7, background in bits 4 to 6 and foreground in bits 0 to 3: light
// green, 10, blinking on black is 0x8A. ANSI numbers its colours differently, so PC red 4 becomes
// 31 and PC blue 1 becomes 44. Foregrounds from 8 up are sent as bold plus the colour less 8:
// yellow 14 is 1 and 33. The leading 0 clears what an earlier sequence set.
TEST(ColourCodes, ColoursReachBothScreensAlike) {
  struct Case {
    TextColour colour;
    uint8_t attribute;
    const char* sgr;
  };
  const Case cases[] = {
      {Col(kYellow, kBlue), 0x1E, "\x1b[0;1;33;44m"},
      {Col(kRed), 0x04, "\x1b[0;31;40m"},
      {Col(kLightGreen, kBlack, true), 0x8A, "\x1b[0;1;5;32;40m"},
      {Col(kWhite, kCyan), 0x37, "\x1b[0;37;46m"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.colour.Attribute(), c.attribute);
    EXPECT_EQ(c.colour.Ansi().Sgr(), c.sgr);
    EXPECT_EQ(c.colour.Ansi().Attribute(), c.attribute) << "the caller's screen shows the local cell";
  }
}

TEST(Style, ColoursAreHeldToThePcsRanges) {
  EXPECT_EQ(ColourOf(Style{}.Colours(kYellow, kBlue)), Col(kYellow, kBlue));
  // A value out of range is replaced, not moved to the nearest limit: background 9 becomes 0
  // rather than 7, and foreground -1 below becomes 15 rather than 0.
  EXPECT_EQ(ColourOf(Style{}.Colours(20, 9)), Col(15, 0)) << "as the output engine holds them";
  EXPECT_EQ(ColourOf(Style{}.Colours(-1, -1)), Col(15, 0));
  EXPECT_EQ(ColourOf(Style{}.Colours(kRed).Blinking()), Col(kRed, kBlack, true));
  const Style s = Style{}.Colours(kLightRed).Beeping().Aligned(Align::kCentre).Cased(TextCase::kUpper);
  EXPECT_TRUE(s.beep);
  EXPECT_EQ(s.align, Align::kCentre);
  EXPECT_EQ(s.textCase, TextCase::kUpper);
  EXPECT_EQ(s.foreground, kLightRed);
}

// Centred text starts at (width - length) / 2, rounded down, and right-aligned text at width -
// length + 1, both held to column 1 or more: (80 - 3) / 2 is 38, and 80 - 5 + 1 is 76. Left
// alignment gives 0, which is no screen column, so callers must not use it as one.
TEST(Style, AlignedColumns) {
  struct Case {
    Align align;
    int length, width, column;
  };
  const Case cases[] = {
      {Align::kCentre, 3, 80, 38},  {Align::kCentre, 79, 80, 1}, {Align::kCentre, 80, 80, 1},
      {Align::kCentre, 120, 80, 1}, {Align::kCentre, 0, 80, 40}, {Align::kCentre, 10, 132, 61},
      {Align::kRight, 5, 80, 76},   {Align::kRight, 80, 80, 1},  {Align::kRight, 90, 80, 1},
      {Align::kLeft, 5, 80, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AlignedColumn(c.align, c.length, c.width), c.column)
        << static_cast<int>(c.align) << " " << c.length << " of " << c.width;
}

}  // namespace
}  // namespace hatchwork
