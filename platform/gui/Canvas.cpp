/*
 * Draws rectangles, lines, edges, bitmaps, icons and text on a cairo context, either one lent by
 * the caller or one made over a Bitmap's pixels. Shapes on whole pixels are filled rather than
 * stroked, which keeps their edges sharp. Text goes from ANSI through Prepare and RequestFor to a
 * Pango layout, which is measured first and then placed and painted. Each Canvas saves the
 * context's state when made and restores it when destroyed, and PushClip and PopClip nest further
 * saves inside that pair.
 */
#include "platform/gui/Canvas.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/gui/Colour.h"
#include "platform/gui/Icon.h"
#include "platform/gui/PangoFont.h"
#include "platform/gui/TextLayoutCache.h"
#include "platform/os/CodePage.h"

namespace gui {

using detail::DescriptionFor;
using detail::TextLayoutRequest;

namespace {

void SetSource(cairo_t* cr, Colour c) {
  Colour rgb = ResolveColour(c);
  cairo_set_source_rgb(cr, RedOf(rgb) / 255.0, GreenOf(rgb) / 255.0, BlueOf(rgb) / 255.0);
}

void Fill(cairo_t* cr, int x, int y, int w, int h, Colour c) {
  // cairo would paint a rectangle of negative size mirrored, so reversed rectangles are dropped
  // here.
  if (w <= 0 || h <= 0) return;
  SetSource(cr, c);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

// The surface borrows the bitmap's pixels, so the bitmap must stay alive and keep its size while
// the surface is in use. The caller destroys the surface.
cairo_surface_t* SurfaceOf(const Bitmap& b) {
  // cairo only reads the pixels here; the bitmap keeps ownership.
  auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(b.data()));
  return cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, b.width(), b.height(),
                                             b.stride());
}

// ANSI text to UTF-8, turning "&x" into an underlined x and "&&" into "&" unless the format
// asks for no prefix processing.
struct PreparedText {
  std::string utf8;
  // Byte offsets into utf8, the end exclusive; both stay -1 when no character is marked.
  int underlineStart = -1;
  int underlineEnd = -1;
};

// Offsets are taken from the UTF-8 built so far, since one ANSI character may become several
// bytes. "Sa&ve && go" gives "Save & go" with the underline from 2 to 3. Only the first marked
// character is underlined, later ones just lose their "&", and a lone "&" at the end is dropped.
PreparedText Prepare(std::string_view ansi, bool prefix) {
  PreparedText out;
  if (!prefix) {
    out.utf8 = os::AnsiToUtf8(ansi);
    return out;
  }
  for (size_t i = 0; i < ansi.size(); ++i) {
    char c = ansi[i];
    if (c == '&') {
      if (i + 1 >= ansi.size()) break;
      c = ansi[++i];
      if (c != '&' && out.underlineStart < 0) {
        out.underlineStart = static_cast<int>(out.utf8.size());
        out.utf8 += os::AnsiToUtf8(std::string_view(&c, 1));
        out.underlineEnd = static_cast<int>(out.utf8.size());
        continue;
      }
    }
    out.utf8 += os::AnsiToUtf8(std::string_view(&c, 1));
  }
  return out;
}

TextLayoutRequest RequestFor(const Font& font, PreparedText text) {
  TextLayoutRequest request;
  request.font = DescriptionFor(font);
  request.underline = (font.style & kFontUnderline) != 0;
  request.strikeOut = (font.style & kFontStrikeOut) != 0;
  request.utf8 = std::move(text.utf8);
  request.underlineStart = text.underlineStart;
  request.underlineEnd = text.underlineEnd;
  return request;
}

}  // namespace

Canvas::Canvas(cairo_t* cr) : cr_(cr) {
  // Matched by the restore in the destructor, so a lent context gets back its own clip, source and
  // line width.
  cairo_save(cr_);
}

Canvas::Canvas(Bitmap& target) : ownsContext_(true) {
  cairo_surface_t* s =
      target.empty() ? cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1) : SurfaceOf(target);
  cr_ = cairo_create(s);
  // The context holds its own reference, so the surface lives until cairo_destroy.
  cairo_surface_destroy(s);
  cairo_save(cr_);
}

Canvas::~Canvas() {
  while (clipDepth_ > 0) PopClip();
  cairo_restore(cr_);
  if (ownsContext_) {
    // Makes sure that finished drawing has reached the bitmap's memory before anyone reads it.
    cairo_surface_flush(cairo_get_target(cr_));
    cairo_destroy(cr_);
  }
}

void Canvas::FillRect(const Rect& r, Colour c) {
  Fill(cr_, r.left, r.top, r.Width(), r.Height(), c);
}

void Canvas::FrameRect(const Rect& r, Colour c) {
  if (r.Empty()) return;
  Fill(cr_, r.left, r.top, r.Width(), 1, c);
  // right and bottom are exclusive, so the last row and column lie one pixel before them.
  Fill(cr_, r.left, r.bottom - 1, r.Width(), 1, c);
  Fill(cr_, r.left, r.top, 1, r.Height(), c);
  Fill(cr_, r.right - 1, r.top, 1, r.Height(), c);
}

void Canvas::DrawLine(Point from, Point to, Colour c) {
  if (from.y == to.y) {
    // The end point is left out whichever way the line runs: x from 2 to 6 paints 2 to 5, and from
    // 6 to 2 paints 3 to 6. The vertical case below works the same way.
    Fill(cr_, std::min(from.x, to.x + 1), from.y, std::abs(to.x - from.x), 1, c);
    return;
  }
  if (from.x == to.x) {
    Fill(cr_, from.x, std::min(from.y, to.y + 1), 1, std::abs(to.y - from.y), c);
    return;
  }
  SetSource(cr_, c);
  cairo_set_line_width(cr_, 1);
  // Half a pixel moves the ends to pixel centres, since whole coordinates in cairo lie on the
  // borders between pixels.
  cairo_move_to(cr_, from.x + 0.5, from.y + 0.5);
  cairo_line_to(cr_, to.x + 0.5, to.y + 0.5);
  cairo_stroke(cr_);
}

void Canvas::DrawFocusRect(const Rect& r) {
  if (r.Empty()) return;
  SetSource(cr_, 0);
  // Every second pixel is added to one path, so a side from 0 to 5 gets dots at 0, 2 and 4, and a
  // single fill paints them all. Dots that coincide at corners do not cancel out under cairo's
  // default winding rule.
  for (int x = r.left; x < r.right; x += 2) {
    cairo_rectangle(cr_, x, r.top, 1, 1);
    cairo_rectangle(cr_, x, r.bottom - 1, 1, 1);
  }
  for (int y = r.top; y < r.bottom; y += 2) {
    cairo_rectangle(cr_, r.left, y, 1, 1);
    cairo_rectangle(cr_, r.right - 1, y, 1, 1);
  }
  cairo_fill(cr_);
}

// Draws up to two one-pixel rings, outer then inner, and shrinks box after each by the sides named
// in flags. With both rings and all four sides, 64 x 22 becomes 62 x 20 and then 60 x 18. BF_MONO
// wins over BF_FLAT, and raised over sunken when both bits are set. The caller's r changes only
// with BF_ADJUST.
void Canvas::DrawEdge(Rect& r, unsigned edge, unsigned flags) {
  auto line = [&](Rect& box, Colour topLeft, Colour bottomRight) {
    if (box.Empty()) return;
    // The sides of one colour are filled together, which paints the same pixels as a fill per
    // side (whole-pixel rectangles, an opaque colour) at half the cost of a grid of cells.
    if (flags & (BF_LEFT | BF_TOP)) {
      if (flags & BF_LEFT) cairo_rectangle(cr_, box.left, box.top, 1, box.Height());
      if (flags & BF_TOP) cairo_rectangle(cr_, box.left, box.top, box.Width(), 1);
      SetSource(cr_, topLeft);
      cairo_fill(cr_);
    }
    // Painted second, so the right and bottom sides own the top-right and bottom-left corner
    // pixels they share with the other two.
    if (flags & (BF_RIGHT | BF_BOTTOM)) {
      if (flags & BF_RIGHT) cairo_rectangle(cr_, box.right - 1, box.top, 1, box.Height());
      if (flags & BF_BOTTOM) cairo_rectangle(cr_, box.left, box.bottom - 1, box.Width(), 1);
      SetSource(cr_, bottomRight);
      cairo_fill(cr_);
    }
    box = {box.left + ((flags & BF_LEFT) ? 1 : 0), box.top + ((flags & BF_TOP) ? 1 : 0),
           box.right - ((flags & BF_RIGHT) ? 1 : 0), box.bottom - ((flags & BF_BOTTOM) ? 1 : 0)};
  };
  Rect box = r;
  bool mono = (flags & BF_MONO) != 0;
  bool flat = (flags & BF_FLAT) != 0;
  if (edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER)) {
    if (mono) {
      line(box, SystemColour(COLOR_WINDOWFRAME), SystemColour(COLOR_WINDOWFRAME));
    } else if (flat) {
      line(box, SystemColour(COLOR_BTNSHADOW), SystemColour(COLOR_BTNSHADOW));
    } else if (edge & BDR_RAISEDOUTER) {
      line(box, SystemColour(COLOR_3DLIGHT), SystemColour(COLOR_3DDKSHADOW));
    } else {
      line(box, SystemColour(COLOR_BTNSHADOW), SystemColour(COLOR_BTNHIGHLIGHT));
    }
  }
  if (edge & (BDR_RAISEDINNER | BDR_SUNKENINNER)) {
    if (mono) {
      line(box, SystemColour(COLOR_WINDOW), SystemColour(COLOR_WINDOW));
    } else if (flat) {
      line(box, SystemColour(COLOR_BTNFACE), SystemColour(COLOR_BTNFACE));
    } else if (edge & BDR_RAISEDINNER) {
      line(box, SystemColour(COLOR_BTNHIGHLIGHT), SystemColour(COLOR_BTNSHADOW));
    } else {
      line(box, SystemColour(COLOR_3DDKSHADOW), SystemColour(COLOR_3DLIGHT));
    }
  }
  if (flags & BF_MIDDLE) FillRect(box, SystemColour(mono ? COLOR_WINDOW : COLOR_BTNFACE));
  if (flags & BF_ADJUST) r = box;
}

void Canvas::DrawBitmap(const Bitmap& b, int x, int y) {
  if (b.empty()) return;
  cairo_surface_t* s = SurfaceOf(b);
  // The offset puts the bitmap's first pixel at (x, y); the rectangle then limits the fill to its
  // area.
  cairo_set_source_surface(cr_, s, x, y);
  cairo_rectangle(cr_, x, y, b.width(), b.height());
  cairo_fill(cr_);
  cairo_surface_destroy(s);
}

void Canvas::DrawBitmap(const Bitmap& b, const Rect& dest) {
  if (b.empty() || dest.Empty()) return;
  cairo_surface_t* s = SurfaceOf(b);
  cairo_save(cr_);
  // The clip is set before scaling, in canvas coordinates, so that cairo_paint cannot spill over
  // the edges of dest.
  cairo_rectangle(cr_, dest.left, dest.top, dest.Width(), dest.Height());
  cairo_clip(cr_);
  cairo_translate(cr_, dest.left, dest.top);
  // Drawing 16 x 16 into 32 x 24 scales by 2 across and 1.5 down; the restore below removes scale
  // and clip again.
  cairo_scale(cr_, static_cast<double>(dest.Width()) / b.width(),
              static_cast<double>(dest.Height()) / b.height());
  cairo_set_source_surface(cr_, s, 0, 0);
  cairo_paint(cr_);
  cairo_restore(cr_);
  cairo_surface_destroy(s);
}

void Canvas::DrawIcon(IconHandle icon, const Rect& dest) {
  Bitmap b = IconBitmap(icon, std::min(dest.Width(), dest.Height()));
  // An image of exactly the size of dest is copied pixel for pixel; any other is scaled to fill
  // it.
  if (b.width() == dest.Width() && b.height() == dest.Height()) {
    DrawBitmap(b, dest.left, dest.top);
  } else {
    DrawBitmap(b, dest);
  }
}

Size Canvas::TextExtent(std::string_view ansi) {
  // Without prefix handling "&" is measured as a plain character, which matches how TextOut draws.
  TextLayoutRequest request = RequestFor(font_, Prepare(ansi, false));
  request.singleParagraph = true;
  PangoLayout* layout = detail::LayOutText(cr_, request);
  int w = 0;
  int h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  g_object_unref(layout);
  return {w, h};
}

int Canvas::DrawText(std::string_view ansi, Rect& r, unsigned format) {
  TextLayoutRequest request = RequestFor(font_, Prepare(ansi, !(format & DT_NOPREFIX)));
  bool single = (format & DT_SINGLELINE) != 0;
  bool wrap = (format & DT_WORDBREAK) && !single;
  bool ellipsis = (format & DT_END_ELLIPSIS) != 0;
  request.singleParagraph = single;
  int width = r.Width();
  // Pango gets a width only when it has to break or shorten lines. It then aligns the text itself;
  // otherwise the x computed below does.
  bool widthSet = (wrap || ellipsis) && width > 0;
  if (widthSet) {
    // Pango measures in units of 1/PANGO_SCALE pixel.
    request.width = width * PANGO_SCALE;
    if (ellipsis) {
      request.ellipsize = PANGO_ELLIPSIZE_END;
      // Wrapped text ends with the ellipsis on the last line that fits.
      request.height = wrap ? std::max(1, r.Height()) * PANGO_SCALE : 0;
    }
    request.alignment = (format & DT_CENTER)  ? PANGO_ALIGN_CENTER
                        : (format & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                              : PANGO_ALIGN_LEFT;
  }
  PangoLayout* layout = detail::LayOutText(cr_, request);
  PangoRectangle ink;
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  int tw = logical.width;
  int th = logical.height;

  // Only measures: r keeps its top left corner and takes the size of the text, and nothing is
  // painted.
  if (format & DT_CALCRECT) {
    r.right = r.left + (widthSet ? std::min(tw, width) : tw);
    r.bottom = r.top + th;
    g_object_unref(layout);
    return th;
  }

  int x = r.left;
  if (!widthSet) {
    if (format & DT_CENTER) {
      // Text 40 wide in a width of 100 starts 30 from the left; text wider than r gives a negative
      // offset and sticks out equally on both sides.
      x = r.left + (width - tw) / 2;
    } else if (format & DT_RIGHT) {
      x = r.right - tw;
    }
  }
  int y = r.top;
  // Vertical placement applies to single-line text only; several lines start at the top.
  if (single && (format & DT_VCENTER)) {
    y = r.top + (r.Height() - th) / 2;
  } else if (single && (format & DT_BOTTOM)) {
    y = r.bottom - th;
  }

  cairo_save(cr_);
  if (!(format & DT_NOCLIP)) {
    cairo_rectangle(cr_, r.left, r.top, r.Width(), r.Height());
    cairo_clip(cr_);
  }
  if (!transparentText_) {
    // When Pango aligned the text, x is still the left side of r and logical.x tells how far in
    // the text begins, so the background has to move by that much.
    int left = widthSet ? x + logical.x : x;
    Fill(cr_, left, y, widthSet ? std::min(tw, width) : tw, th, textBackground_);
  }
  SetSource(cr_, textColour_);
  cairo_move_to(cr_, x, y);
  pango_cairo_show_layout(cr_, layout);
  cairo_restore(cr_);
  g_object_unref(layout);
  return th;
}

void Canvas::TextOut(int x, int y, std::string_view ansi) {
  Size extent = TextExtent(ansi);
  Rect r = Rect::FromSize(x, y, extent.cx, extent.cy);
  // The flags match TextExtent: one line and no prefix handling. Clipping is off so that glyphs
  // reaching beyond their measured box stay whole.
  DrawText(ansi, r, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
}

void Canvas::PushClip(const Rect& r) {
  // cairo_clip can only narrow the current clip, so nested clips intersect, and this save is what
  // lets PopClip widen it again.
  cairo_save(cr_);
  cairo_rectangle(cr_, r.left, r.top, r.Width(), r.Height());
  cairo_clip(cr_);
  ++clipDepth_;
}

void Canvas::PopClip() {
  // Without this check an extra PopClip would undo the constructor's save and leave the
  // destructor's restore unmatched.
  if (clipDepth_ == 0) return;
  cairo_restore(cr_);
  --clipDepth_;
}

}  // namespace gui
