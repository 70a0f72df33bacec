#pragma once

// Internal: pango descriptions of toolkit fonts. Not for use outside platform/gui.

#include <pango/pango.h>

#include "platform/gui/Font.h"

namespace gui::detail {

// The description to lay text out with (resolved family, absolute pixel size, weight, slant).
// Owned by a cache; valid until the process ends.
const PangoFontDescription* DescriptionFor(const Font& font);
// A layout context for measuring without a surface.
PangoContext* MeasuringContext();

}  // namespace gui::detail
