#pragma once

// Handling WM_PAINT. A PaintScope gives the canvas for the window's invalid part: it is clipped
// to that part (and to what of the window is visible), the background has been erased through
// WM_ERASEBKGND, and the window counts as valid from then on. Its end shows the new pixels.
//
// A WM_PAINT may also carry a canvas in its wParam: then the sender asks the window to paint
// into that canvas (a control drawing itself as part of a subclass's painting) and no
// PaintScope is needed. HandlePaint covers both cases.

#include <memory>

#include "platform/gui/Canvas.h"
#include "platform/gui/Geometry.h"
#include "platform/gui/Types.h"

namespace gui {

class PaintScope {
 public:
  explicit PaintScope(Handle h);
  ~PaintScope();
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;

  Canvas& canvas() { return *canvas_; }
  // The part being painted, in client coordinates (empty when nothing needed paint).
  const Rect& updateRect() const { return update_; }

 private:
  Handle handle_;
  Rect update_;
  cairo_t* cr_ = nullptr;
  std::unique_ptr<Canvas> canvas_;
};

// The canvas a WM_PAINT's wParam carries, or nullptr.
inline Canvas* CanvasOf(WParam wp) {
  return reinterpret_cast<Canvas*>(wp);
}
inline WParam CanvasParam(Canvas& c) {
  return reinterpret_cast<WParam>(&c);
}

// Runs paint(canvas) for a WM_PAINT: with the canvas in wParam when there is one, else with a
// PaintScope's.
template <class PaintFn>
void HandlePaint(Handle h, WParam wp, PaintFn&& paint) {
  if (Canvas* given = CanvasOf(wp)) {
    paint(*given);
    return;
  }
  PaintScope scope(h);
  paint(scope.canvas());
}

}  // namespace gui
