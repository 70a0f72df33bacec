#pragma once

// Internal: text measurements the controls need beyond Canvas::TextExtent, made the way a
// canvas lays text out (so they agree with what it draws). Not for use outside platform/gui.

#include <string_view>
#include <vector>

#include "platform/gui/Font.h"

typedef struct _PangoContext PangoContext;

namespace gui::detail {

// A pango context with the font options of the image surfaces the toolkit paints on; layouts
// made in it measure and draw as a canvas's own do. Lives as long as the process.
PangoContext* ImageSurfaceContext();

// The x offset of every character boundary of a single line of ANSI text drawn without prefix
// processing: n + 1 offsets for n characters, the first 0.
std::vector<int> CaretOffsets(const Font& font, std::string_view ansi);

// The width of a single line from per-character advances (kerning left out), cheap enough to
// run over a hundred thousand texts.
int EstimateTextWidth(const Font& font, std::string_view ansi);

}  // namespace gui::detail
