#include "platform/gui/Paint.h"

#include <cairo.h>

#include "platform/gui/Messages.h"
#include "platform/gui/WindowStore.h"

namespace gui {

PaintScope::PaintScope(Handle h) : handle_(h) {
  detail::WindowRec* w = detail::Find(h);
  if (w) {
    update_ = w->invalid;
    w->invalid = {};
    ++w->paintScopes;
    cr_ = detail::CreatePaintContext(*w, false, update_);
  }
  if (!cr_) {
    // Not a window (or not on a surface): paint into nothing rather than crash.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cr_ = cairo_create(s);
    cairo_surface_destroy(s);
    update_ = {};
  }
  canvas_ = std::make_unique<Canvas>(cr_);
  if (w) {
    canvas_->SetFont(w->font);
    canvas_->SetTextColour(w->font.colour);
  }
  if (!update_.Empty()) SendMessage(h, WM_ERASEBKGND, CanvasParam(*canvas_), 0);
}

PaintScope::~PaintScope() {
  canvas_.reset();
  cairo_destroy(cr_);
  detail::WindowRec* w = detail::Find(handle_);
  if (!w || update_.Empty()) return;
  detail::NoteDrawn(*w, update_, false);
  if (detail::WindowRec* top = detail::TopOf(w)) detail::PresentDirty(*top);
}

namespace detail {

void PaintWindowNow(WindowRec& w) {
  auto hold = Hold(w.handle);
  if (!hold) return;
  if (w.ncInvalid) {
    w.ncInvalid = false;
    if (cairo_t* cr = CreatePaintContext(w, true, {})) {
      {
        Canvas canvas(cr);
        SendMessage(w.handle, WM_NCPAINT, CanvasParam(canvas), 0);
      }
      cairo_destroy(cr);
      NoteDrawn(w, Rect::FromSize(0, 0, w.rect.Width(), w.rect.Height()), true);
    }
  }
  if (!w.dead && !w.invalid.Empty()) {
    unsigned scopes = w.paintScopes;
    SendMessage(w.handle, WM_PAINT, 0, 0);
    // A procedure that ignores WM_PAINT would otherwise be asked again forever.
    if (!w.dead && w.paintScopes == scopes) w.invalid = {};
  }
  if (WindowRec* top = TopOf(&w)) PresentDirty(*top);
}

void PaintAllNow() {
  // Painting may invalidate again (a control placing its children); the bound only stops a
  // procedure that invalidates itself on every paint from hanging the program.
  for (int i = 0; i < 100000; ++i) {
    WindowRec* w = FirstWindowNeedingPaint();
    if (!w) return;
    PaintWindowNow(*w);
  }
}

}  // namespace detail

}  // namespace gui
