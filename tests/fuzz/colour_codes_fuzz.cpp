// Colour codes on any text: no run is empty, colours stay in the PC's
// ranges, what is shown is never longer than what was written, and an
// escaped text comes back as written in one run.
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/style.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hatchwork;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const TextColour base{colour::kLightGreen, colour::kBlue, false};
  size_t shown = 0;
  for (const ColourRun& r : ParseColourCodes(text, base)) {
    if (r.text.empty()) std::abort();
    if (r.colour.fg < 0 || r.colour.fg > 15 || r.colour.bg < 0 || r.colour.bg > 7) std::abort();
    shown += r.text.size();
  }
  if (shown > text.size() || StripColourCodes(text).size() != shown) std::abort();

  const auto escaped = ParseColourCodes(EscapeColourCodes(text), base);
  if (text.empty() ? !escaped.empty()
                   : (escaped.size() != 1 || escaped[0].text != text || !(escaped[0].colour == base)))
    std::abort();
  return 0;
}
