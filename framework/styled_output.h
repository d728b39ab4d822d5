// Output with a Style: a door's text in several colours at once, written
// with inline colour codes (pipe codes |00 to |23, or "{yellow on blue}";
// see framework/style.h). No highlight markers are read here, and the
// positional Show and ShowText never read colour codes.
#pragma once

#include <string_view>

#include "framework/session.h"
#include "framework/style.h"

namespace hatchwork {

// Shows the text at the output position on both screens, in the style's
// colours until a code changes them. Centred and right-aligned text is
// placed by what the caller reads, codes left out; the case applies to
// the text, not to the codes. Events are taken on entry, as in ShowText.
void Show(Session& session, std::string_view text, const Style& style = {});

// The same, then the line ends.
void ShowLine(Session& session, std::string_view text = {}, const Style& style = {});

}  // namespace hatchwork
