#pragma once

// Internal: single lines of text drawn many to a paint (the cells and captions of a list view),
// as Canvas::DrawText draws them with DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, an alignment and
// optionally DT_END_ELLIPSIS. Laying a line out (finding its fonts, shaping, cutting it to the
// width) costs far more than drawing it, and a list view paints the same cells again on every
// scroll, focus or hover change, so the last thousand laid-out lines are kept and reused. Not
// for use outside platform/gui.

#include <string_view>

#include "platform/gui/Font.h"
#include "platform/gui/Geometry.h"
#include "platform/gui/Types.h"

namespace gui {
class Canvas;
}

namespace gui::detail {

// `align` is DT_LEFT, DT_CENTER or DT_RIGHT. The text stays inside r.
void DrawCellText(Canvas& canvas, std::string_view ansi, const Rect& r, const Font& font,
                  Colour colour, unsigned align, bool endEllipsis);

}  // namespace gui::detail
