/*
 * Offers platform::AttributeOf in two forms, one storing through a reference and one returning the
 * value.
 */
#include "framework/colour.h"

#include "platform/screen.h"

namespace hatchwork {

void TextAttribute(int16_t fg, int16_t bg, int16_t& result) { result = TextAttribute(fg, bg); }

int16_t TextAttribute(int16_t fg, int16_t bg) { return platform::AttributeOf(fg, bg); }

}  // namespace hatchwork
