#pragma once

// Painting: a canvas draws into a window (during WM_PAINT / WM_NCPAINT) or into a bitmap, with
// cairo for shapes and pango for text. Coordinates are those of the window's client area (or of
// the whole window for WM_NCPAINT). Texts are ANSI strings.

#include <string_view>

#include "platform/gui/Bitmap.h"
#include "platform/gui/Font.h"
#include "platform/gui/Geometry.h"
#include "platform/gui/Types.h"

typedef struct _cairo cairo_t;

namespace gui {

// DrawText formats.
constexpr unsigned DT_LEFT = 0x0000, DT_TOP = 0x0000, DT_CENTER = 0x0001, DT_RIGHT = 0x0002,
                   DT_VCENTER = 0x0004,  // with DT_SINGLELINE
    DT_BOTTOM = 0x0008,                  // with DT_SINGLELINE
    DT_WORDBREAK = 0x0010, DT_SINGLELINE = 0x0020, DT_EXPANDTABS = 0x0040, DT_NOCLIP = 0x0100,
                   DT_CALCRECT = 0x0400,
                   DT_NOPREFIX = 0x0800,  // without it "&x" underlines x and "&&" shows "&"
    DT_END_ELLIPSIS = 0x8000;

// DrawEdge edges and sides.
constexpr unsigned BDR_RAISEDOUTER = 0x1, BDR_SUNKENOUTER = 0x2, BDR_RAISEDINNER = 0x4,
                   BDR_SUNKENINNER = 0x8;
constexpr unsigned EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER,
                   EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER,
                   EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER,
                   EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
constexpr unsigned BF_LEFT = 0x1, BF_TOP = 0x2, BF_RIGHT = 0x4, BF_BOTTOM = 0x8, BF_RECT = 0xF,
                   BF_MIDDLE = 0x800,  // also fill the inside with the button face
    BF_ADJUST = 0x2000,                // shrink the rectangle by the edge drawn
    BF_FLAT = 0x4000,                  // one flat line (shadow colour) instead of 3-D shading
    BF_MONO = 0x8000;                  // one flat line in the window-frame colour

class Canvas {
 public:
  // Draws with a cairo context the caller keeps alive; the context's current transformation
  // maps canvas coordinates.
  explicit Canvas(cairo_t* cr);
  // Draws into a bitmap, which must outlive the canvas.
  explicit Canvas(Bitmap& target);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  void FillRect(const Rect& r, Colour c);
  void FrameRect(const Rect& r, Colour c);                // one pixel inside r
  void DrawLine(Point from, Point to, Colour c);          // one pixel wide, the end point excluded
  void DrawFocusRect(const Rect& r);                      // dotted, inside r
  void DrawEdge(Rect& r, unsigned edge, unsigned flags);  // r shrinks with BF_ADJUST
  void DrawBitmap(const Bitmap& b, int x, int y);
  void DrawBitmap(const Bitmap& b, const Rect& dest);  // scaled
  void DrawIcon(IconHandle icon, const Rect& dest);

  void SetFont(const Font& f) { font_ = f; }
  const Font& font() const { return font_; }
  void SetTextColour(Colour c) { textColour_ = c; }
  Colour textColour() const { return textColour_; }
  // Opaque text fills the text's cell with the background colour first; transparent leaves the
  // background alone (the default).
  void SetTextBackground(Colour c) { textBackground_ = c; }
  void SetTransparentText(bool transparent) { transparentText_ = transparent; }

  // Extent of a single line of text (no prefix processing).
  Size TextExtent(std::string_view ansi);
  // Draws text in a rectangle with DT_* formats; answers the height of the text drawn. With
  // DT_CALCRECT nothing is drawn and r receives the text's bounds.
  int DrawText(std::string_view ansi, Rect& r, unsigned format);
  void TextOut(int x, int y, std::string_view ansi);

  // Clipping, nested: everything drawn until the matching PopClip stays inside r.
  void PushClip(const Rect& r);
  void PopClip();

  cairo_t* cairo() const { return cr_; }

 private:
  cairo_t* cr_;
  bool ownsContext_ = false;
  int clipDepth_ = 0;
  Font font_;
  Colour textColour_ = 0;
  Colour textBackground_ = 0xFFFFFF;
  bool transparentText_ = true;
};

}  // namespace gui
