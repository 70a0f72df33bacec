/*
 * Keeps a tree of window records in one process-wide state and drives it with synchronous
 * messages, leaving the native side to a host backend. Callers pass handles, which are looked up
 * again on use; code that sends messages either holds a shared reference to the record or looks it
 * up again, since a handler may destroy the window. State changes are written before the message
 * announcing them, so a handler that queries the window sees the new state. Drawing goes to one
 * cairo surface per top-level window: invalid areas gather in the records, painting marks surface
 * areas dirty, and these are then presented. Sibling and top-level lists run from bottom to top.
 */
#include "platform/gui/Window.h"

#include <algorithm>
#include <cmath>

#include "platform/gui/HostBackend.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Navigation.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Styles.h"
#include "platform/gui/WindowStore.h"

namespace gui {

using detail::Find;
using detail::Hold;
using detail::S;
using detail::WindowRec;

namespace detail {

// Built on first use, so no static initialiser elsewhere can reach it too early.
State& S() {
  static State state;
  return state;
}

// Registered classes outlive the reset because they are moved out first. Windows, timers, focus
// and handle counters go back to their initial values.
void ResetState() {
  auto classes = std::move(S().classes);
  S() = State{};
  S().classes = std::move(classes);
}

// The pointer is borrowed and is good until the record leaves the map, so look it up again after
// sending a message. A record marked dead counts as absent even if somebody still holds it.
WindowRec* Find(Handle h) {
  if (h == 0) return nullptr;
  auto it = S().windows.find(h);
  if (it == S().windows.end() || it->second->dead) return nullptr;
  return it->second.get();
}

// Same lookup as Find, but the caller shares ownership. Use it where the record is read or changed
// after a message that could destroy the window.
std::shared_ptr<WindowRec> Hold(Handle h) {
  if (h == 0) return nullptr;
  auto it = S().windows.find(h);
  if (it == S().windows.end() || it->second->dead) return nullptr;
  return it->second;
}

// Gives null if a link in the parent chain is gone, so callers check the result even for a child
// they have just found.
WindowRec* TopOf(WindowRec* w) {
  while (w && w->isChild()) w = Find(w->parent);
  return w;
}

// Border widths in logical pixels, the caption being added to the top alone. A thick frame with a
// normal caption gives left 4, top 4 + 19 = 23, right 4, bottom 4. The frame styles exclude one
// another in this order, while the edge styles add to whichever was chosen.
Rect FrameInsets(const WindowRec& w) {
  int frame = 0;
  if (w.style & WS_THICKFRAME) {
    frame = 4;
  } else if ((w.style & WS_DLGFRAME) || (w.exStyle & WS_EX_DLGMODALFRAME)) {
    frame = 3;
  } else if (w.style & WS_BORDER) {
    frame = 1;
  }
  if (w.exStyle & WS_EX_CLIENTEDGE) frame += 2;
  if (w.exStyle & WS_EX_STATICEDGE) frame += 1;
  int caption = 0;
  // The mask has more than one bit, so it is compared whole; a plain border shares a bit with it
  // and must not count as a caption.
  if ((w.style & WS_CAPTION) == WS_CAPTION) caption = (w.exStyle & WS_EX_TOOLWINDOW) ? 15 : 19;
  return {frame, frame + caption, frame, frame};
}

// Distance from the outer corner of the top-level window to the outer corner of w. A child's rect
// is relative to its parent's client area, hence the parent's insets at each level: a child at
// (10, 20) in a window with insets 4 and 23 lies at (14, 43).
Point OffsetInTop(const WindowRec& w) {
  if (!w.isChild()) return {0, 0};
  const WindowRec* parent = Find(w.parent);
  if (!parent) return {0, 0};
  Point p = OffsetInTop(*parent);
  Rect in = FrameInsets(*parent);
  return {p.x + in.left + w.rect.left, p.y + in.top + w.rect.top};
}

// Where the surface begins within the top-level window. When the host draws the frames, the
// surface covers the client area alone, so positions measured from the outer corner must have the
// insets taken off.
Point SurfaceOrigin(const WindowRec& top) {
  HostBackend* host = Host();
  if (host && host->DrawsFrames()) {
    Rect in = FrameInsets(top);
    return {in.left, in.top};
  }
  return {0, 0};
}

// A window shows if it and its ancestors up to the top-level window have the visible bit. Being
// covered or clipped does not matter here, and a broken parent chain counts as hidden.
bool IsVisibleRec(const WindowRec& w) {
  const WindowRec* cur = &w;
  while (cur) {
    if (cur->dead || !(cur->style & WS_VISIBLE)) return false;
    if (!cur->isChild()) return true;
    cur = Find(cur->parent);
  }
  return false;
}

// The outer rectangle cut down by the client area of each ancestor in turn, still measured from
// the top-level window's outer corner. Empty when the window is hidden or scrolled wholly out of a
// parent.
Rect VisibleOuterInTop(const WindowRec& w) {
  if (!IsVisibleRec(w)) return {};
  Point off = OffsetInTop(w);
  Rect r = Rect::FromSize(off.x, off.y, w.rect.Width(), w.rect.Height());
  const WindowRec* cur = &w;
  while (cur->isChild()) {
    const WindowRec* parent = Find(cur->parent);
    if (!parent) return {};
    Point po = OffsetInTop(*parent);
    Rect in = FrameInsets(*parent);
    Rect client{po.x + in.left, po.y + in.top, po.x + parent->rect.Width() - in.right,
                po.y + parent->rect.Height() - in.bottom};
    r = r.Intersect(client);
    cur = parent;
  }
  return r;
}

// Clamped at zero, since a window may be smaller than its own frame.
Size ClientSizeOf(const WindowRec& w) {
  Rect in = FrameInsets(w);
  return {std::max(0, w.rect.Width() - in.left - in.right),
          std::max(0, w.rect.Height() - in.top - in.bottom)};
}

// The rectangle is in client coordinates of w. Children overlapping it are marked as well, because
// the parent's painting would go over them.
void InvalidateClient(WindowRec& w, const Rect& clientRect, bool fromParent) {
  if (w.dead || !IsVisibleRec(w)) return;
  Size cs = ClientSizeOf(w);
  Rect r = clientRect.Intersect(Rect::FromSize(0, 0, cs.cx, cs.cy));
  if (r.Empty()) return;
  // One bounding rectangle is kept rather than a region, so two distant small areas also mark what
  // lies between them.
  w.invalid = w.invalid.Union(r);
  for (Handle ch : w.children) {
    WindowRec* c = Find(ch);
    if (!c || !(c->style & WS_VISIBLE)) continue;
    Rect overlap = c->rect.Intersect(r);
    if (overlap.Empty()) continue;
    Rect in = FrameInsets(*c);
    if (in.left || in.top || in.right || in.bottom) c->ncInvalid = true;
    // Goes from the parent's client coordinates to the child's. The part that fell on the child's
    // frame comes out negative and is cut off by the recursive call, which is why the frame was
    // flagged separately above.
    InvalidateClient(*c, overlap.Offset(-c->rect.left - in.left, -c->rect.top - in.top), true);
  }
  // What lies behind a transparent child must be drawn again before the child. The parent then
  // marks its children with fromParent set, w among them, and that flag is what stops the two from
  // calling each other forever.
  if (!fromParent && (w.exStyle & WS_EX_TRANSPARENT) && w.isChild()) {
    if (WindowRec* parent = Find(w.parent)) {
      Rect in = FrameInsets(w);
      InvalidateClient(*parent, r.Offset(w.rect.left + in.left, w.rect.top + in.top), false);
    }
  }
}

// Marks the frame as well as the client area; InvalidateClient alone leaves the window's own frame
// as it is.
void InvalidateWhole(WindowRec& w) {
  if (w.dead || !IsVisibleRec(w)) return;
  w.ncInvalid = true;
  Size cs = ClientSizeOf(w);
  InvalidateClient(w, Rect::FromSize(0, 0, cs.cx, cs.cy), false);
}

// Invalid areas are kept while redrawing is off or an ancestor is hidden, so the window becomes
// due once that ends.
bool NeedsPaint(const WindowRec& w) {
  return (!w.invalid.Empty() || w.ncInvalid) && !w.redrawOff && IsVisibleRec(w);
}

static WindowRec* FirstInTree(WindowRec& w) {
  // Unlike NeedsPaint, which looks at the window's own flag, this drops the whole subtree when
  // redrawing is off. A parent is returned before its children, so they are painted over its
  // background.
  if (!(w.style & WS_VISIBLE) || w.redrawOff) return nullptr;
  if (NeedsPaint(w)) return &w;
  for (Handle ch : w.children) {
    if (WindowRec* c = Find(ch)) {
      if (WindowRec* found = FirstInTree(*c)) return found;
    }
  }
  return nullptr;
}

WindowRec* FirstWindowNeedingPaint() {
  for (Handle t : S().topLevels) {
    WindowRec* top = Find(t);
    // A window that has no native counterpart has no surface to paint on.
    if (!top || top->top->neverNative) continue;
    if (WindowRec* found = FirstInTree(*top)) return found;
  }
  return nullptr;
}

// Makes the surface fit the window and keeps the present one when the pixel size already matches.
// Call it after a change of size or of frame insets, as either can alter the area covered.
void EnsureSurface(WindowRec& top) {
  if (!top.top || top.top->neverNative) return;
  Size size = top.rect.Width() > 0 ? Size{top.rect.Width(), top.rect.Height()} : Size{};
  HostBackend* host = Host();
  if (host && host->DrawsFrames()) size = ClientSizeOf(top);
  // An empty window still gets one pixel, so there is a valid surface to draw on.
  size.cx = std::max(size.cx, 1);
  size.cy = std::max(size.cy, 1);
  // The surface holds device pixels; painting addresses it in logical ones, so lines and text are
  // drawn at the screen's resolution rather than enlarged afterwards.
  const double scale = SurfaceScale();
  // Rounded up so the last logical pixel is fully covered: 101 at a scale of 1.25 is 126.25 and
  // takes 127 device pixels.
  const Size device{static_cast<int>(std::ceil(size.cx * scale)),
                    static_cast<int>(std::ceil(size.cy * scale))};
  cairo_surface_t* s = top.top->surface;
  if (s && cairo_image_surface_get_width(s) == device.cx &&
      cairo_image_surface_get_height(s) == device.cy) {
    return;
  }
  if (s) cairo_surface_destroy(s);
  top.top->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, device.cx, device.cy);
  cairo_surface_set_device_scale(top.top->surface, scale, scale);
  // The new surface starts out blank, so the old contents have to be painted again.
  InvalidateWhole(top);
}

// The context has its origin at the client corner, or at the outer corner for wholeWindow, and is
// clipped to what ancestors let show. The caller owns it and must destroy it. Null comes back when
// the top-level window cannot be reached.
cairo_t* CreatePaintContext(WindowRec& w, bool wholeWindow, const Rect& clipClient) {
  WindowRec* top = TopOf(&w);
  if (!top) return nullptr;
  EnsureSurface(*top);
  cairo_t* cr = cairo_create(top->top->surface);
  Point origin = SurfaceOrigin(*top);
  Point off = OffsetInTop(w);
  Rect in = FrameInsets(w);
  Rect visible = VisibleOuterInTop(w).Offset(-origin.x, -origin.y);
  // With a surface starting at the outer corner, a child at offset (14, 43) with a 2-pixel edge
  // gets its client origin at (16, 45).
  int dx = off.x - origin.x + (wholeWindow ? 0 : in.left);
  int dy = off.y - origin.y + (wholeWindow ? 0 : in.top);
  Rect area = wholeWindow ? Rect::FromSize(dx, dy, w.rect.Width(), w.rect.Height())
                          : clipClient.Offset(dx, dy);
  Rect clip = visible.Intersect(area);
  // The clip is in surface coordinates and so must be set before the translation; afterwards it
  // would be shifted twice.
  cairo_rectangle(cr, clip.left, clip.top, clip.Width(), clip.Height());
  cairo_clip(cr);
  cairo_translate(cr, dx, dy);
  return cr;
}

// Adds a drawn area to what PresentDirty will send. The coordinates must match those of the paint
// context: outer-based for wholeWindow, client-based otherwise. Parts hidden by ancestors are cut
// off, as nothing was drawn there.
void NoteDrawn(WindowRec& w, const Rect& rect, bool wholeWindow) {
  WindowRec* top = TopOf(&w);
  if (!top) return;
  Point origin = SurfaceOrigin(*top);
  Point off = OffsetInTop(w);
  Rect in = wholeWindow ? Rect{} : FrameInsets(w);
  Rect r = rect.Offset(off.x - origin.x + in.left, off.y - origin.y + in.top);
  top->top->dirty =
      top->top->dirty.Union(r.Intersect(VisibleOuterInTop(w).Offset(-origin.x, -origin.y)));
}

void PresentDirty(WindowRec& top) {
  if (!top.top || top.top->dirty.Empty()) return;
  Rect dirty = top.top->dirty;
  // Cleared before the host is called, so drawing noted during the call is kept for the next
  // round.
  top.top->dirty = {};
  if (HostBackend* host = Host(); host && top.top->nativeCreated) host->Present(top.handle, dirty);
}

}  // namespace detail

// ---- Classes ----

bool RegisterWindowClass(WindowClass wc) {
  auto& classes = S().classes;
  // A name can be registered once; a second attempt fails and leaves the first class as it was.
  if (wc.name.empty() || classes.count(wc.name)) return false;
  auto rec = std::make_shared<detail::ClassRec>();
  // Both the procedure and the name are copied out before wc is moved from. Windows share this
  // procedure object until SetWindowProc gives one of them its own.
  rec->proc = std::make_shared<const WindowProc>(wc.proc ? wc.proc : WindowProc(DefWindowProc));
  std::string name = wc.name;
  rec->wc = std::move(wc);
  classes.emplace(std::move(name), std::move(rec));
  return true;
}

bool IsWindowClass(std::string_view name) {
  return S().classes.find(name) != S().classes.end();
}

// ---- Creation and destruction ----

static int NextTabOrderAmong(const std::vector<Handle>& siblings) {
  // One past the highest order in use, or 0 for the first child. Gaps are not filled: siblings at
  // 0, 1 and 5 give 6.
  int next = 0;
  for (Handle h : siblings) {
    if (WindowRec* s = Find(h)) next = std::max(next, s->tabOrder + 1);
  }
  return next;
}

// Puts a window at the top of its own band, topmost windows forming the end of the list. With A, B
// and topmost T, adding an ordinary C gives A, B, C, T. It also serves to raise a window, hence
// the erase first.
static void InsertTopLevel(Handle h, bool topmost) {
  auto& tops = S().topLevels;
  tops.erase(std::remove(tops.begin(), tops.end(), h), tops.end());
  if (topmost) {
    tops.push_back(h);
    return;
  }
  auto it = std::find_if(tops.begin(), tops.end(), [](Handle t) {
    WindowRec* w = Find(t);
    return w && (w->exStyle & WS_EX_TOPMOST);
  });
  tops.insert(it, h);
}

// Returns 0 without a host, for an unknown class, for a child without a living parent, for an
// owner that is gone, or when a creation handler refuses.
Handle CreateWindowEx(unsigned exStyle, std::string_view className, std::string_view textAnsi,
                      unsigned style, int x, int y, int width, int height, Handle parent,
                      unsigned id, void* createParam) {
  if (!detail::Host()) return 0;
  auto cls = S().classes.find(className);
  if (cls == S().classes.end()) return 0;
  WindowRec* parentRec = Find(parent);
  bool child = (style & WS_CHILD) != 0;
  // A parent already being destroyed has its list of children copied for teardown, and a newcomer
  // could be left out.
  if (child && (!parentRec || parentRec->destroying)) return 0;
  if (!child && parent && (!parentRec || parentRec->destroying)) return 0;

  auto rec = std::make_shared<WindowRec>();
  rec->handle = S().nextHandle++;
  rec->cls = cls->second;
  rec->proc = cls->second->proc;
  // The window starts hidden whatever was asked, so that ShowWindow at the end sees a real change
  // and does the work of showing it.
  rec->style = style & ~WS_VISIBLE;
  rec->exStyle = exStyle;
  rec->id = id;
  rec->rect = Rect::FromSize(x, y, std::max(0, width), std::max(0, height));
  rec->text = std::string(textAnsi);
  rec->colour = cls->second->wc.background;
  rec->serial = S().nextSerial++;
  Handle h = rec->handle;
  if (child) {
    rec->parent = parent;
    rec->tabOrder = NextTabOrderAmong(parentRec->children);
    parentRec->children.push_back(h);
  } else {
    // An owner is a top-level window, so a child passed as the parent stands for the window it
    // sits in.
    rec->owner = parentRec ? detail::TopOf(parentRec)->handle : 0;
    rec->top = std::make_unique<detail::TopLevelState>();
    rec->top->neverNative = className == kApplicationClass;
    rec->top->restoreRect = rec->rect;
  }
  // The record must be in the map before the first message, as SendMessage finds its target there.
  S().windows.emplace(h, rec);
  if (!child) InsertTopLevel(h, (exStyle & WS_EX_TOPMOST) != 0);

  CreateStruct cs{createParam, parent, style, exStyle, rec->rect, className, textAnsi};
  // The structure lives on this stack frame, so a handler may read it during these two messages
  // but must not keep the pointer. Zero from the first or -1 from the second cancels the creation.
  if (SendMessage(h, WM_NCCREATE, 0, reinterpret_cast<LParam>(&cs)) == 0 ||
      SendMessage(h, WM_CREATE, 0, reinterpret_cast<LParam>(&cs)) == -1) {
    DestroyWindow(h);
    return 0;
  }
  // A handler may have destroyed the window and still reported success.
  if (!IsWindow(h)) return 0;
  if (style & WS_VISIBLE) ShowWindow(h, child ? SW_SHOWNA : SW_SHOW);
  return h;
}

namespace {

// Lists handles, parents before children, so a walk survives windows vanishing on the way.
void CollectSubtree(WindowRec& w, std::vector<Handle>& out) {
  out.push_back(w.handle);
  for (Handle ch : w.children) {
    if (WindowRec* c = Find(ch)) CollectSubtree(*c, out);
  }
}

// The root counts as part of its own subtree. The climb ends at the top-level window, so owned
// windows do not belong to it.
bool InSubtree(Handle root, Handle h) {
  for (WindowRec* w = Find(h); w; w = w->isChild() ? Find(w->parent) : nullptr) {
    if (w->handle == root) return true;
  }
  return false;
}

// First pass of destruction, parent before children, while the child windows still exist and can
// be queried. The flag makes a nested DestroyWindow on the same window return false.
void SendDestroy(Handle h) {
  auto w = Hold(h);
  if (!w) return;
  w->destroying = true;
  SendMessage(h, WM_DESTROY);
  // Copied because a handler may change the list while it is walked.
  std::vector<Handle> kids = w->children;
  for (Handle c : kids) SendDestroy(c);
}

// Removes what the shared state still says about the window. The caller must hold the record,
// since erasing the map entry would otherwise free it here.
void Finalize(WindowRec& w) {
  auto& timers = S().timers;
  timers.erase(std::remove_if(timers.begin(), timers.end(),
                              [&](const detail::Timer& t) { return t.window == w.handle; }),
               timers.end());
  if (S().focus == w.handle) S().focus = 0;
  if (S().capture == w.handle) S().capture = 0;
  if (S().active == w.handle) S().active = 0;
  // A modal loop whose window vanishes would have nothing left to end it, so it is ended as
  // cancelled. A result that was already given stays.
  for (auto& frame : S().modal) {
    if (frame.window == w.handle && !frame.ended) {
      frame.ended = true;
      frame.result = IDCANCEL;
    }
  }
  detail::TooltipToolGone(w.handle);
  detail::TooltipWindowGone(w.handle);
  // Holders of the record can tell from this that it is gone, even though their pointer still
  // works.
  w.dead = true;
  S().windows.erase(w.handle);
}

// Second pass, children before parent, so a window's last message comes after its children have
// been removed.
void SendNcDestroy(Handle h) {
  auto w = Hold(h);
  if (!w) return;
  std::vector<Handle> kids = w->children;
  for (Handle c : kids) SendNcDestroy(c);
  SendMessage(h, WM_NCDESTROY);
  Finalize(*w);
}

}  // namespace

// Runs in a fixed order: owned windows, hiding, capture and focus, the two message passes, then
// the list entry and native window. False means the handle is unknown or destruction has already
// begun.
bool DestroyWindow(Handle h) {
  auto w = Hold(h);
  if (!w || w->destroying) return false;
  // Owned windows go first, as they would otherwise outlive what they belong to.
  if (!w->isChild()) {
    // Collected first, because destroying a window changes the top-level list.
    std::vector<Handle> owned;
    for (Handle t : S().topLevels) {
      if (WindowRec* o = Find(t); o && o->owner == h) owned.push_back(t);
    }
    for (Handle o : owned) DestroyWindow(o);
  }
  // Hiding comes while the window is still whole, so the parent's area is marked and activation
  // can pass to another window.
  if (w->style & WS_VISIBLE) ShowWindow(h, SW_HIDE);
  std::vector<Handle> subtree;
  CollectSubtree(*w, subtree);
  if (S().capture && InSubtree(h, S().capture)) ReleaseCapture();
  if (S().focus && InSubtree(h, S().focus)) {
    // A child gives the focus back to its top-level window; when that window itself goes, nobody
    // has it.
    if (w->isChild()) {
      WindowRec* top = detail::TopOf(w.get());
      SetFocus(top ? top->handle : 0);
    } else {
      SetFocus(0);
    }
  }
  // Hiding has already passed activation on for a visible window; this covers one that was active
  // while hidden.
  if (S().active == h) SetActiveWindow(0);

  SendDestroy(h);
  SendNcDestroy(h);

  // The record is dead by now but still held, so its parent and top-level state can be read.
  if (w->isChild()) {
    if (WindowRec* parent = Find(w->parent)) {
      auto& kids = parent->children;
      kids.erase(std::remove(kids.begin(), kids.end(), h), kids.end());
    }
  } else {
    auto& tops = S().topLevels;
    tops.erase(std::remove(tops.begin(), tops.end(), h), tops.end());
    if (w->top->nativeCreated) {
      if (detail::HostBackend* host = detail::Host()) host->DestroyNative(h);
      w->top->nativeCreated = false;
    }
  }
  detail::ApplicationWindowGone(h);
  return true;
}

bool IsWindow(Handle h) {
  return Find(h) != nullptr;
}

// ---- Tree ----

Handle GetParent(Handle h) {
  // A top-level window has no parent here even if it has an owner; GetOwner is the counterpart.
  WindowRec* w = Find(h);
  return w && w->isChild() ? w->parent : 0;
}

Handle GetOwner(Handle h) {
  WindowRec* w = Find(h);
  return w && !w->isChild() ? w->owner : 0;
}

Handle GetTopLevel(Handle h) {
  WindowRec* top = detail::TopOf(Find(h));
  return top ? top->handle : 0;
}

// Reversed from storage order, so the front child comes first. The result is a copy and does not
// follow later changes.
std::vector<Handle> GetChildren(Handle h) {
  WindowRec* w = Find(h);
  if (!w) return {};
  std::vector<Handle> out(w->children.rbegin(), w->children.rend());
  return out;
}

std::vector<Handle> GetTopLevelWindows() {
  return {S().topLevels.rbegin(), S().topLevels.rend()};
}

// True for descendants at any depth, not just direct children, and false for the window itself.
bool IsChild(Handle parent, Handle h) {
  return h != parent && InSubtree(parent, h);
}

std::string GetClassName(Handle h) {
  WindowRec* w = Find(h);
  return w ? w->cls->wc.name : std::string();
}

unsigned GetWindowId(Handle h) {
  WindowRec* w = Find(h);
  return w ? w->id : 0;
}

// ---- Styles ----

unsigned GetStyle(Handle h) {
  WindowRec* w = Find(h);
  return w ? w->style : 0;
}

unsigned GetExStyle(Handle h) {
  WindowRec* w = Find(h);
  return w ? w->exStyle : 0;
}

// Call after the style is changed, with the insets from before it. The outer size is the same, yet
// the client area may not be: adding a client edge takes 2 pixels from each side, 4 from the width
// and height.
static void AfterFrameChange(WindowRec& w, const Rect& oldInsets) {
  Rect in = detail::FrameInsets(w);
  detail::InvalidateWhole(w);
  if (!w.isChild()) {
    detail::EnsureSurface(w);
    if (detail::HostBackend* host = detail::Host(); host && w.top->nativeCreated) {
      host->SyncAttributes(w.handle);
      host->SyncGeometry(w.handle);
    }
  }
  // The message is sent for changed insets alone, so a style bit that leaves the frame as it was
  // causes no new layout.
  if (!(in == oldInsets)) {
    Size cs = detail::ClientSizeOf(w);
    SendMessage(w.handle, WM_SIZE, SIZE_RESTORED, static_cast<LParam>(MakeLong(cs.cx, cs.cy)));
  }
}

void SetStyle(Handle h, unsigned style) {
  auto w = Hold(h);
  if (!w) return;
  constexpr unsigned kKept = WS_VISIBLE | WS_DISABLED | WS_CHILD | WS_MINIMIZE | WS_MAXIMIZE;
  // Visibility, enabling, child status and minimised or maximised state come from the current
  // style and not from the argument. Changing them here would skip the messages and effects of
  // ShowWindow and EnableWindow.
  unsigned next = (style & ~kKept) | (w->style & kKept);
  if (next == w->style) return;
  Rect oldInsets = detail::FrameInsets(*w);
  w->style = next;
  SendMessage(h, WM_STYLECHANGED, static_cast<WParam>(-16), 0);
  AfterFrameChange(*w, oldInsets);
}

void SetExStyle(Handle h, unsigned exStyle) {
  auto w = Hold(h);
  if (!w || w->exStyle == exStyle) return;
  Rect oldInsets = detail::FrameInsets(*w);
  bool wasTopmost = (w->exStyle & WS_EX_TOPMOST) != 0;
  w->exStyle = exStyle;
  // Leaving the layered style drops the stored opacity, so turning it on again starts from opaque.
  if (!(exStyle & WS_EX_LAYERED)) w->alpha = 255;
  if (!w->isChild() && wasTopmost != ((exStyle & WS_EX_TOPMOST) != 0)) {
    InsertTopLevel(h, (exStyle & WS_EX_TOPMOST) != 0);
  }
  SendMessage(h, WM_STYLECHANGED, static_cast<WParam>(-20), 0);
  AfterFrameChange(*w, oldInsets);
  // The application window's tool-window bit decides the taskbar buttons of the forms it owns.
  if (w->top && w->top->neverNative) {
    for (Handle t : S().topLevels) {
      WindowRec* owned = Find(t);
      if (owned && owned->owner == h && owned->top->nativeCreated) {
        detail::Host()->SyncAttributes(t);
      }
    }
  }
}

// ---- Geometry ----

Rect GetWindowRect(Handle h) {
  // In screen coordinates, for children too: the top-level position plus the offset inside it.
  WindowRec* w = Find(h);
  if (!w) return {};
  WindowRec* top = detail::TopOf(w);
  Point off = detail::OffsetInTop(*w);
  return Rect::FromSize(top->rect.left + off.x, top->rect.top + off.y, w->rect.Width(),
                        w->rect.Height());
}

// The stored rectangle, relative to the parent's client area for a child and to the screen for a
// top-level window.
Rect GetWindowBounds(Handle h) {
  WindowRec* w = Find(h);
  return w ? w->rect : Rect{};
}

Rect GetClientRect(Handle h) {
  WindowRec* w = Find(h);
  if (!w) return {};
  Size cs = detail::ClientSizeOf(*w);
  return Rect::FromSize(0, 0, cs.cx, cs.cy);
}

Point GetClientOrigin(Handle h) {
  WindowRec* w = Find(h);
  if (!w) return {};
  Rect in = detail::FrameInsets(*w);
  return {in.left, in.top};
}

// Adds the outer corner and the insets. For an unknown window the point comes back unchanged, so
// check the handle if the difference matters.
Point ClientToScreen(Handle h, Point p) {
  WindowRec* w = Find(h);
  if (!w) return p;
  Rect wr = GetWindowRect(h);
  Rect in = detail::FrameInsets(*w);
  return {p.x + wr.left + in.left, p.y + wr.top + in.top};
}

Point ScreenToClient(Handle h, Point p) {
  WindowRec* w = Find(h);
  if (!w) return p;
  Rect wr = GetWindowRect(h);
  Rect in = detail::FrameInsets(*w);
  return {p.x - wr.left - in.left, p.y - wr.top - in.top};
}

namespace detail {

// Moves and sizes without telling the host when the host itself reported the change.
bool PlaceWindow(Handle h, Handle insertAfter, Rect next, unsigned flags, bool fromHost) {
  auto w = Hold(h);
  if (!w) return false;
  Rect old = w->rect;
  // Shifting the whole rectangle keeps the size asked for, which may still apply when the move is
  // refused.
  if (flags & SWP_NOMOVE) next = next.Offset(old.left - next.left, old.top - next.top);
  if (flags & SWP_NOSIZE) {
    next.right = next.left + old.Width();
    next.bottom = next.top + old.Height();
  }
  // Negative sizes become empty ones.
  next.right = std::max(next.right, next.left);
  next.bottom = std::max(next.bottom, next.top);

  if (!(flags & SWP_NOZORDER)) {
    if (w->isChild()) {
      if (WindowRec* parent = Find(w->parent)) {
        auto& kids = parent->children;
        kids.erase(std::remove(kids.begin(), kids.end(), h), kids.end());
        auto pos = kids.end();
        if (insertAfter == HWND_BOTTOM) {
          pos = kids.begin();
        } else if (insertAfter != HWND_TOP && insertAfter != HWND_TOPMOST &&
                   insertAfter != HWND_NOTOPMOST) {
          // The list runs from bottom to top, so inserting before the sibling puts the window
          // directly beneath it. A handle that is not a sibling leaves the position at the top.
          auto sib = std::find(kids.begin(), kids.end(), insertAfter);
          if (sib != kids.end()) pos = sib;
        }
        kids.insert(pos, h);
        InvalidateWhole(*w);
      }
    } else {
      if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
      if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
      // Top-level windows go to the top of their band whichever window insertAfter names, apart
      // from the two topmost values that change the band.
      InsertTopLevel(h, (w->exStyle & WS_EX_TOPMOST) != 0);
      if (HostBackend* host = Host(); host && w->top->nativeCreated && !fromHost) {
        host->SyncAttributes(h);
      }
    }
  }

  bool moved = next.left != old.left || next.top != old.top;
  bool sized = next.Width() != old.Width() || next.Height() != old.Height();
  if (moved || sized) {
    if (w->isChild() && (w->style & WS_VISIBLE)) {
      if (WindowRec* parent = Find(w->parent)) {
        // Both places are marked in the parent: the old one has to be uncovered and the new one
        // gets fresh background.
        InvalidateClient(*parent, old, false);
        InvalidateClient(*parent, next, false);
      }
    }
    w->rect = next;
    if (!w->isChild()) {
      // Sizes taken while minimised or maximised are not ones to return to. Maximize and Restore
      // therefore change the style bits before they call this.
      if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->top->restoreRect = next;
      if (sized) EnsureSurface(*w);
      // A change the host reported is not sent back to it, which would make the two echo each
      // other.
      if (HostBackend* host = Host(); host && w->top->nativeCreated && !fromHost) {
        host->SyncGeometry(h);
      }
    }
    // A child that moved is drawn again at its new place even when its size is kept: the
    // parent repaints that area over it, and the old place may have lain outside the parent,
    // so nothing else marks the child.
    if (sized || (moved && w->isChild())) InvalidateWhole(*w);
    // The message carries the client corner, not the outer one: a window moved to (100, 50) with
    // insets 4 and 23 reports (104, 73).
    if (moved) {
      Rect in = FrameInsets(*w);
      SendMessage(h, WM_MOVE, 0,
                  static_cast<LParam>(MakeLong(static_cast<std::uint32_t>(next.left + in.left),
                                               static_cast<std::uint32_t>(next.top + in.top))));
    }
    if (sized) {
      Size cs = ClientSizeOf(*w);
      WParam kind = (w->style & WS_MAXIMIZE)   ? SIZE_MAXIMIZED
                    : (w->style & WS_MINIMIZE) ? SIZE_MINIMIZED
                                               : SIZE_RESTORED;
      SendMessage(h, WM_SIZE, kind, static_cast<LParam>(MakeLong(cs.cx, cs.cy)));
    }
  }
  // Done last, so the window appears at its new place and size.
  if (flags & SWP_SHOWWINDOW) ShowWindow(h, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(h, SW_HIDE);
  return true;
}

}  // namespace detail

bool SetWindowPos(Handle h, Handle insertAfter, int x, int y, int width, int height,
                  unsigned flags) {
  return detail::PlaceWindow(h, insertAfter, Rect::FromSize(x, y, width, height), flags, false);
}

bool MoveWindow(Handle h, int x, int y, int width, int height) {
  return SetWindowPos(h, 0, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Adds the frame to the wanted client size: 200 by 100 with insets 4, 23, 4, 4 makes the window
// 208 by 127.
bool SetClientSize(Handle h, int width, int height) {
  WindowRec* w = Find(h);
  if (!w) return false;
  Rect in = detail::FrameInsets(*w);
  return SetWindowPos(h, 0, 0, 0, width + in.left + in.right, height + in.top + in.bottom,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- Visibility and state ----

namespace {

// The owner is preferred, so closing a dialog returns to the window it came from. Otherwise the
// frontmost visible, enabled window is taken, topmost ones being passed over. 0 means there is no
// such window.
Handle NextActivationCandidate(Handle leaving) {
  WindowRec* w = Find(leaving);
  if (w && w->owner) {
    WindowRec* owner = Find(w->owner);
    if (owner && IsVisibleRec(*owner) && !(owner->style & WS_DISABLED) &&
        !owner->top->neverNative) {
      return owner->handle;
    }
  }
  for (auto it = S().topLevels.rbegin(); it != S().topLevels.rend(); ++it) {
    WindowRec* t = Find(*it);
    if (!t || t->handle == leaving || t->top->neverNative) continue;
    if (IsVisibleRec(*t) && !(t->style & WS_DISABLED) && !(t->exStyle & WS_EX_TOPMOST)) {
      return t->handle;
    }
  }
  return 0;
}

void Maximize(WindowRec& w) {
  if (w.style & WS_MAXIMIZE) return;
  // A minimised window already has its normal place stored, so it must not be overwritten.
  if (!(w.style & WS_MINIMIZE)) w.top->restoreRect = w.rect;
  w.style = (w.style | WS_MAXIMIZE) & ~WS_MINIMIZE;
  Size screen = ScreenSize();
  detail::PlaceWindow(w.handle, 0, Rect::FromSize(0, 0, screen.cx, screen.cy), SWP_NOZORDER, false);
  Size cs = detail::ClientSizeOf(w);
  // Sent even if the size did not change, as handlers need to hear of the new state; after a real
  // resize they get this message a second time.
  SendMessage(w.handle, WM_SIZE, SIZE_MAXIMIZED, static_cast<LParam>(MakeLong(cs.cx, cs.cy)));
}

// The rectangle is left alone: minimising is a style bit and a message here, and the size reported
// is that of the normal client area.
void Minimize(WindowRec& w) {
  if (w.style & WS_MINIMIZE) return;
  if (!(w.style & WS_MAXIMIZE)) w.top->restoreRect = w.rect;
  w.style |= WS_MINIMIZE;
  Size cs = detail::ClientSizeOf(w);
  SendMessage(w.handle, WM_SIZE, SIZE_MINIMIZED, static_cast<LParam>(MakeLong(cs.cx, cs.cy)));
}

// Clears both states at once, so a window minimised from maximised goes straight to its normal
// rectangle. One that was just minimised needs no move, since its rectangle was kept.
void Restore(WindowRec& w) {
  if (!(w.style & (WS_MINIMIZE | WS_MAXIMIZE))) return;
  bool wasMax = (w.style & WS_MAXIMIZE) != 0;
  w.style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
  if (wasMax) detail::PlaceWindow(w.handle, 0, w.top->restoreRect, SWP_NOZORDER, false);
  Size cs = detail::ClientSizeOf(w);
  SendMessage(w.handle, WM_SIZE, SIZE_RESTORED, static_cast<LParam>(MakeLong(cs.cx, cs.cy)));
}

// A hidden window merely notes the wish; ShowEffects carries it out once there is something to
// show. Children have no such states.
void ApplyShowState(WindowRec& w, int command) {
  if (w.isChild()) return;
  bool visible = (w.style & WS_VISIBLE) != 0;
  switch (command) {
    case SW_SHOWMAXIMIZED:
      if (visible) {
        Maximize(w);
      } else {
        w.top->pendingMaximize = true;
      }
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
      if (visible) {
        Minimize(w);
      } else {
        w.top->pendingMinimize = true;
      }
      break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
      w.top->pendingMaximize = w.top->pendingMinimize = false;
      Restore(w);
      break;
    default:
      break;
  }
  if (detail::HostBackend* host = detail::Host(); host && w.top->nativeCreated) {
    host->SyncAttributes(w.handle);
  }
}

// Runs after the visible bit is cleared and the handler told. The old area is passed in because
// that handler may have moved the window.
void HideEffects(WindowRec& w, const Rect& oldArea) {
  Handle h = w.handle;
  if (S().capture && InSubtree(h, S().capture)) ReleaseCapture();
  if (w.isChild()) {
    if (WindowRec* parent = Find(w.parent)) detail::InvalidateClient(*parent, oldArea, false);
    if (S().focus && InSubtree(h, S().focus)) {
      WindowRec* top = detail::TopOf(&w);
      SetFocus(top ? top->handle : 0);
    }
    return;
  }
  if (detail::HostBackend* host = detail::Host(); host && w.top->nativeCreated) {
    host->ShowNative(h, false, false);
  }
  if (S().active == h) SetActiveWindow(NextActivationCandidate(h));
}

// The native window is created on the first showing, not with the record. Pending states are
// applied after that and before it is shown, so it first appears in its final shape.
void ShowEffects(WindowRec& w, bool activate) {
  if (w.isChild()) {
    detail::InvalidateWhole(w);
    return;
  }
  if (w.top->neverNative) return;
  detail::EnsureSurface(w);
  detail::InvalidateWhole(w);
  detail::HostBackend* host = detail::Host();
  if (host && !w.top->nativeCreated) {
    host->CreateNative(w.handle);
    w.top->nativeCreated = true;
  }
  if (w.top->pendingMaximize) Maximize(w);
  if (w.top->pendingMinimize) Minimize(w);
  w.top->pendingMaximize = w.top->pendingMinimize = false;
  if (host) {
    host->SyncAttributes(w.handle);
    host->ShowNative(w.handle, true, activate);
  }
  if (activate && !(w.style & WS_DISABLED)) SetActiveWindow(w.handle);
}

}  // namespace

// The result is whether the window was visible before, not whether the call worked.
bool ShowWindow(Handle h, int command) {
  auto w = Hold(h);
  if (!w) return false;
  bool wasVisible = (w->style & WS_VISIBLE) != 0;
  if (command == SW_HIDE) {
    if (!wasVisible) return false;
    Rect oldArea = w->rect;
    w->style &= ~WS_VISIBLE;
    SendMessage(h, WM_SHOWWINDOW, 0, 0);
    HideEffects(*w, oldArea);
    return true;
  }
  ApplyShowState(*w, command);
  if (!wasVisible && !w->destroying) {
    w->style |= WS_VISIBLE;
    SendMessage(h, WM_SHOWWINDOW, 1, 0);
    // The handler may have hidden or destroyed the window, in which case there is nothing left to
    // show.
    if (!IsWindow(h) || !(w->style & WS_VISIBLE)) return wasVisible;
    bool activate = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE &&
                    command != SW_MINIMIZE && command != SW_SHOWMINIMIZED;
    ShowEffects(*w, activate);
  } else if (wasVisible && !w->isChild() && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE &&
             command != SW_MINIMIZE && !(w->style & WS_DISABLED)) {
    SetActiveWindow(h);
  }
  return wasVisible;
}

bool IsWindowVisible(Handle h) {
  WindowRec* w = Find(h);
  return w && IsVisibleRec(*w);
}

bool IsIconic(Handle h) {
  return (GetStyle(h) & WS_MINIMIZE) != 0;
}
bool IsZoomed(Handle h) {
  return (GetStyle(h) & WS_MAXIMIZE) != 0;
}

bool EnableWindow(Handle h, bool enable) {
  auto w = Hold(h);
  if (!w) return false;
  bool wasDisabled = (w->style & WS_DISABLED) != 0;
  // Nothing changes when the wanted state is already there: enabling with wasDisabled false
  // compares false with false and returns without a message.
  if (wasDisabled == !enable) return wasDisabled;
  if (enable) {
    w->style &= ~WS_DISABLED;
  } else {
    w->style |= WS_DISABLED;
    if (S().capture && InSubtree(h, S().capture)) ReleaseCapture();
    // Disabling a child moves the focus out of it to the top-level window. A disabled top-level
    // window keeps the focus where it was.
    if (w->isChild() && S().focus && InSubtree(h, S().focus)) {
      WindowRec* top = detail::TopOf(w.get());
      SetFocus(top ? top->handle : 0);
    }
  }
  SendMessage(h, WM_ENABLE, enable ? 1 : 0, 0);
  detail::InvalidateWhole(*w);
  return wasDisabled;
}

// A window below a disabled ancestor counts as disabled, though its own bit is clear.
bool IsWindowEnabled(Handle h) {
  for (WindowRec* w = Find(h); w; w = w->isChild() ? Find(w->parent) : nullptr) {
    if (w->style & WS_DISABLED) return false;
  }
  return Find(h) != nullptr;
}

// ---- Text, font, colour, icon, cursor, opacity ----

bool SetWindowText(Handle h, std::string_view textAnsi) {
  if (!Find(h)) return false;
  // The view need not end in a zero, which the message's pointer requires. The size sent includes
  // that zero, so "OK" gives 3. Storing the text is left to the handler.
  std::string copy(textAnsi);
  return SendMessage(h, WM_SETTEXT, static_cast<WParam>(copy.size() + 1),
                     reinterpret_cast<LParam>(copy.c_str())) != 0;
}

std::string GetWindowText(Handle h) {
  WindowRec* w = Find(h);
  return w ? w->text : std::string();
}

void SetWindowFont(Handle h, const Font& font) {
  WindowRec* w = Find(h);
  if (!w) return;
  w->font = font;
  SendMessage(h, WM_SETFONT, 0, 1);
  // Looked up again because the handler may have destroyed the window.
  if (WindowRec* again = Find(h)) detail::InvalidateWhole(*again);
}

Font GetWindowFont(Handle h) {
  WindowRec* w = Find(h);
  return w ? w->font : Font{};
}

void SetWindowColour(Handle h, Colour c) {
  WindowRec* w = Find(h);
  if (!w || w->colour == c) return;
  w->colour = c;
  detail::InvalidateWhole(*w);
}

Colour GetWindowColour(Handle h) {
  WindowRec* w = Find(h);
  return w ? w->colour : 0;
}

void SetWindowIcon(Handle h, IconHandle icon) {
  if (Find(h)) SendMessage(h, WM_SETICON, ICON_BIG, static_cast<LParam>(icon));
}

IconHandle GetWindowIcon(Handle h) {
  WindowRec* w = Find(h);
  return w ? w->icon : 0;
}

void SetWindowCursor(Handle h, CursorHandle cursor) {
  if (WindowRec* w = Find(h)) w->cursor = cursor;
}

CursorHandle GetWindowCursor(Handle h) {
  WindowRec* w = Find(h);
  return w ? w->cursor : 0;
}

void SetLayeredWindowAlpha(Handle h, std::uint8_t alpha) {
  WindowRec* w = Find(h);
  if (!w) return;
  w->alpha = alpha;
  WindowRec* top = detail::TopOf(w);
  // The value is stored on the window given, but it is the top-level window that the host is told
  // to update.
  if (detail::HostBackend* host = detail::Host(); host && top && top->top->nativeCreated) {
    host->SyncAttributes(top->handle);
  }
}

std::uint8_t GetLayeredWindowAlpha(Handle h) {
  WindowRec* w = Find(h);
  // Without the layered style the stored value has no effect, so opaque is reported.
  if (!w || !(w->exStyle & WS_EX_LAYERED)) return 255;
  return w->alpha;
}

void SetWindowUserData(Handle h, void* data) {
  if (WindowRec* w = Find(h)) w->userData = data;
}

void* GetWindowUserData(Handle h) {
  WindowRec* w = Find(h);
  return w ? w->userData : nullptr;
}

// ---- Procedures ----

WindowProc GetWindowProc(Handle h) {
  WindowRec* w = Find(h);
  return w && w->proc ? *w->proc : WindowProc();
}

// Replaces the procedure of this window alone, not of its class. The previous one is returned so
// the new one can pass messages on through CallWindowProc; an empty argument installs the default.
WindowProc SetWindowProc(Handle h, WindowProc proc) {
  WindowRec* w = Find(h);
  if (!w) return {};
  WindowProc previous = w->proc ? *w->proc : WindowProc();
  w->proc = std::make_shared<const WindowProc>(proc ? std::move(proc) : WindowProc(DefWindowProc));
  return previous;
}

LResult CallWindowProc(const WindowProc& proc, Handle h, unsigned msg, WParam wp, LParam lp) {
  if (!Find(h)) return 0;
  if (!proc) return DefWindowProc(h, msg, wp, lp);
  return proc(h, msg, wp, lp);
}

LResult detail::CallProc(WindowRec& w, unsigned msg, WParam wp, LParam lp) {
  // Holding the record and the procedure keeps both alive if the procedure destroys the
  // window or replaces itself while it runs.
  auto hold = Hold(w.handle);
  if (!hold) return 0;
  std::shared_ptr<const WindowProc> proc = hold->proc;
  if (!proc || !*proc) return DefWindowProc(w.handle, msg, wp, lp);
  return (*proc)(w.handle, msg, wp, lp);
}

// Runs the procedure before returning. An unknown window gives 0, which cannot be told apart from
// a handler that answered 0.
LResult SendMessage(Handle h, unsigned msg, WParam wp, LParam lp) {
  WindowRec* w = Find(h);
  if (!w) return 0;
  return detail::CallProc(*w, msg, wp, lp);
}

// ---- Focus, activation, capture ----

Handle SetFocus(Handle h) {
  // Returns the window that had the focus before, or 0 when the target is hidden, disabled or
  // unknown and nothing was changed.
  Handle old = S().focus;
  if (h == 0) {
    if (old) {
      S().focus = 0;
      SendMessage(old, WM_KILLFOCUS, 0, 0);
    }
    return old;
  }
  WindowRec* w = Find(h);
  if (!w || !IsVisibleRec(*w) || !IsWindowEnabled(h)) return 0;
  if (old == h) return h;
  WindowRec* top = detail::TopOf(w);
  // Recorded before activation, so a handler that restores lastFocus at that moment picks this
  // window. The check after the call then finds the work done.
  top->top->lastFocus = h;
  if (S().active != top->handle) {
    SetActiveWindow(top->handle);
    if (S().focus == h) return old;
    // Activation takes the focus from the window that was active, so the earlier value is out of
    // date and would get a second loss message.
    old = S().focus;
  }
  S().focus = h;
  if (old) SendMessage(old, WM_KILLFOCUS, h, 0);
  // The losing window's handler may have moved the focus or destroyed the target; its choice
  // stands.
  if (S().focus != h || !IsWindow(h)) return old;
  SendMessage(h, WM_SETFOCUS, old, 0);
  return old;
}

Handle GetFocus() {
  return S().focus;
}

namespace detail {

// Handle 0 deactivates without a successor. The old window is told first, losing focus and then
// activation; after that the new one is raised and told. Children and windows without a native
// counterpart are refused, and the result is the previously active window.
Handle Activate(Handle h, unsigned how, bool fromHost) {
  Handle old = S().active;
  WindowRec* w = Find(h);
  if (h && (!w || w->isChild() || w->top->neverNative)) return old;
  if (old == h) return old;
  S().active = h;
  if (WindowRec* o = Find(old)) {
    if (S().focus && InSubtree(old, S().focus)) {
      // Remembered so the window can have its focus back when it is next activated.
      o->top->lastFocus = S().focus;
      Handle f = S().focus;
      S().focus = 0;
      SendMessage(f, WM_KILLFOCUS, h, 0);
    }
    SendMessage(old, WM_NCACTIVATE, 0, 0);
    SendMessage(old, WM_ACTIVATE, WA_INACTIVE, static_cast<LParam>(h));
  }
  // A handler of the old window may have activated another window or destroyed this one.
  if (S().active != h || !IsWindow(h)) return old;
  if (h) {
    InsertTopLevel(h, (w->exStyle & WS_EX_TOPMOST) != 0);
    SendMessage(h, WM_NCACTIVATE, 1, 0);
    SendMessage(h, WM_ACTIVATE, how, static_cast<LParam>(old));
    if (HostBackend* host = Host(); host && !fromHost && w->top->nativeCreated) {
      host->RequestActivation(h);
    }
  }
  return old;
}

}  // namespace detail

Handle SetActiveWindow(Handle h) {
  return detail::Activate(h, WA_ACTIVE, false);
}
Handle GetActiveWindow() {
  return S().active;
}

// The previous holder is told that it lost the mouse, except when it takes the capture again
// itself. An unknown handle changes nothing.
Handle SetCapture(Handle h) {
  Handle old = S().capture;
  if (!Find(h)) return old;
  S().capture = h;
  if (old && old != h) SendMessage(old, WM_CAPTURECHANGED, 0, static_cast<LParam>(h));
  return old;
}

bool ReleaseCapture() {
  Handle old = S().capture;
  if (!old) return true;
  // Cleared before the message, so a handler that releases again finds nothing to do.
  S().capture = 0;
  SendMessage(old, WM_CAPTURECHANGED, 0, 0);
  return true;
}

Handle GetCapture() {
  return S().capture;
}

// ---- Painting ----

void InvalidateRect(Handle h, const Rect* r) {
  WindowRec* w = Find(h);
  if (!w) return;
  // A null rectangle means the whole client area. The frame is left out; RedrawWindow includes it.
  detail::InvalidateClient(*w, r ? *r : GetClientRect(h), false);
}

void ValidateRect(Handle h, const Rect* r) {
  WindowRec* w = Find(h);
  if (!w) return;
  // Just one rectangle is stored, so a partial validation cannot be expressed and is ignored. With
  // (0, 0, 100, 50) invalid, validating up to a height of 40 leaves it all invalid.
  if (!r || (r->left <= w->invalid.left && r->top <= w->invalid.top &&
             r->right >= w->invalid.right && r->bottom >= w->invalid.bottom)) {
    w->invalid = {};
  }
}

void UpdateWindow(Handle h) {
  WindowRec* w = Find(h);
  if (!w) return;
  // Handles are collected before painting, since a paint handler may create or destroy windows.
  // Each is looked up again when its turn comes.
  std::vector<Handle> subtree;
  CollectSubtree(*w, subtree);
  for (Handle each : subtree) {
    if (WindowRec* e = Find(each); e && detail::NeedsPaint(*e)) detail::PaintWindowNow(*e);
  }
}

Rect GetUpdateRect(Handle h) {
  WindowRec* w = Find(h);
  return w ? w->invalid : Rect{};
}

void RedrawWindow(Handle h) {
  if (WindowRec* w = Find(h)) detail::InvalidateWhole(*w);
}

// ---- Timers ----

bool SetTimer(Handle h, unsigned id, unsigned ms) {
  if (!Find(h) || !detail::Host()) return false;
  // Shorter intervals are raised to 10 ms: asking for 3 at time 1000 makes the timer due at 1010.
  ms = std::max(ms, 10u);
  unsigned long long due = detail::Host()->NowMs() + ms;
  // The window and id together name a timer, so setting it again restarts it with the new interval
  // instead of adding another.
  for (auto& t : S().timers) {
    if (t.window == h && t.id == id) {
      t.interval = ms;
      t.due = due;
      return true;
    }
  }
  S().timers.push_back({h, id, ms, due, false});
  return true;
}

bool KillTimer(Handle h, unsigned id) {
  auto& timers = S().timers;
  auto it = std::find_if(timers.begin(), timers.end(),
                         [&](const detail::Timer& t) { return t.window == h && t.id == id; });
  if (it == timers.end()) return false;
  timers.erase(it);
  return true;
}

// ---- Hit testing ----

static WindowRec* DeepestAt(WindowRec& w, Point inOuter) {
  // The point is relative to the outer corner of w. On the frame the window itself is the answer;
  // otherwise children are tried from the front, so an overlapping sibling on top wins. Disabled
  // children are found as well.
  Rect in = detail::FrameInsets(w);
  Point client{inOuter.x - in.left, inOuter.y - in.top};
  Size cs = detail::ClientSizeOf(w);
  if (!Rect::FromSize(0, 0, cs.cx, cs.cy).Contains(client)) return &w;
  for (auto it = w.children.rbegin(); it != w.children.rend(); ++it) {
    WindowRec* c = Find(*it);
    if (!c || !(c->style & WS_VISIBLE) || !c->rect.Contains(client)) continue;
    return DeepestAt(*c, {client.x - c->rect.left, client.y - c->rect.top});
  }
  return &w;
}

Handle WindowFromPoint(Point screen) {
  for (auto it = S().topLevels.rbegin(); it != S().topLevels.rend(); ++it) {
    WindowRec* t = Find(*it);
    // Transparent top-level windows are passed over and the search goes on with those beneath.
    // Children with that style are still found.
    if (!t || t->top->neverNative || !(t->style & WS_VISIBLE) || (t->exStyle & WS_EX_TRANSPARENT) ||
        !t->rect.Contains(screen)) {
      continue;
    }
    return DeepestAt(*t, {screen.x - t->rect.left, screen.y - t->rect.top})->handle;
  }
  return 0;
}

}  // namespace gui
