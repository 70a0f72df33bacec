#pragma once

// Internal: the laid-out texts of Canvas::DrawText and TextExtent, kept for reuse. Laying a text
// out (finding its fonts, shaping, breaking it into lines) costs far more than drawing it, and
// windows paint the same texts again on every scroll, focus or hover change. A layout depends
// only on its text, font and settings and on the pango context, which pango_cairo_create_layout
// derives from the cairo context's font options and transformation; layouts are shared between
// cairo contexts that agree on those, so a reused layout measures and draws exactly as a fresh
// one would. The 2048 most recently used are kept. Not for use outside platform/gui.

#include <pango/pango.h>

#include <string>

typedef struct _cairo cairo_t;

namespace gui::detail {

// A text to lay out and how. The defaults are pango's own.
struct TextLayoutRequest {
  const PangoFontDescription* font = nullptr;  // from DescriptionFor: cached for the process
  bool underline = false;                      // the whole text
  bool strikeOut = false;
  std::string utf8;
  int underlineStart = -1;  // a byte range underlined on its own (a prefixed character)
  int underlineEnd = -1;
  bool singleParagraph = false;
  int width = -1;   // pango units; -1: no width
  int height = -1;  // pango units, or a negative number of lines
  PangoWrapMode wrap = PANGO_WRAP_WORD;
  PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_NONE;
  PangoAlignment alignment = PANGO_ALIGN_LEFT;
  friend bool operator==(const TextLayoutRequest&, const TextLayoutRequest&) = default;
};

// A layout of the text for drawing with cr, as pango_cairo_create_layout(cr) set up with the
// request would give. The caller owns the reference answered (g_object_unref) and must not
// change the layout.
PangoLayout* LayOutText(cairo_t* cr, const TextLayoutRequest& request);

}  // namespace gui::detail
