#pragma once

// Internal: text measurements the controls need beyond Canvas::TextExtent, made the way a
// canvas lays text out (so they agree with what it draws). Not for use outside platform/gui.

#include <string_view>
#include <vector>

#include "platform/gui/Font.h"

namespace gui::detail {

// The x offset of every character boundary of a single line of ANSI text drawn without prefix
// processing: n + 1 offsets for n characters, the first 0.
std::vector<int> CaretOffsets(const Font& font, std::string_view ansi);

// The width of a single line from per-character advances (kerning left out), cheap enough to
// run over a hundred thousand texts.
int EstimateTextWidth(const Font& font, std::string_view ansi);

}  // namespace gui::detail
