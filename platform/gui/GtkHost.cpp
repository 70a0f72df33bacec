// The GTK 3 host: each top-level window of the toolkit is a GtkWindow holding one drawing area
// that shows the window's surface and reports the mouse; keys come through GTK's input methods.
// The toolkit's coordinates are logical pixels; this host alone turns them into the screen's
// pixels and back (see DeviceScale), at the resolution GTK reports (Xft/DPI, GDK_DPI_SCALE).

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <unordered_map>

#include "platform/gui/Cursor.h"
#include "platform/gui/HostBackend.h"
#include "platform/gui/Icon.h"
#include "platform/gui/Keys.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Styles.h"
#include "platform/gui/Window.h"
#include "platform/gui/WindowStore.h"
#include "platform/os/CodePage.h"

namespace gui::detail {

namespace {

// What the host keeps for one top-level window. Its address is the user data of the window's
// signal handlers and of the focus timer, so it must stay put and outlive both; natives_ therefore
// holds it by pointer.
struct Native {
  Handle handle = 0;
  GtkWidget* window = nullptr;
  GtkWidget* area = nullptr;
  GtkIMContext* im = nullptr;
  // Set by the map event and cleared on hiding. While it is false, sizes and positions that GTK
  // reports are not passed on to the toolkit.
  bool mapped = false;
  // The state last asked of GTK or reported by it. SyncState compares against these two, so only a
  // real change is sent.
  bool maximized = false;
  bool minimized = false;
  CursorHandle cursor = 0;
  // The last press, for a move drag started from it.
  guint32 pressTime = 0;
  // Kept as GTK reported them, not turned into logical pixels, because they are handed back to
  // GTK.
  double pressRootX = 0;
  double pressRootY = 0;
  // The focus as last reported by GTK, which may differ for a while from what the toolkit was
  // told.
  bool hasFocus = false;
  bool shaped = false;  // cut to its paint (see ShapeToPaint)
  // A lost focus waits to be confirmed by the window manager (see OnFocus).
  guint focusCheck = 0;
};

// Answers the virtual key for a GDK symbol, or 0 when there is none. Upper and lower case give the
// same key, as do the plain and shifted symbols of a punctuation key: both c and C give 'C', and
// both semicolon and colon give VK_OEM_1.
int KeyFromKeyval(guint kv) {
  if (kv >= GDK_KEY_a && kv <= GDK_KEY_z) return static_cast<int>(kv - GDK_KEY_a) + 'A';
  if (kv >= GDK_KEY_A && kv <= GDK_KEY_Z) return static_cast<int>(kv - GDK_KEY_A) + 'A';
  if (kv >= GDK_KEY_0 && kv <= GDK_KEY_9) return static_cast<int>(kv - GDK_KEY_0) + '0';
  if (kv >= GDK_KEY_F1 && kv <= GDK_KEY_F24) return VK_F1 + static_cast<int>(kv - GDK_KEY_F1);
  if (kv >= GDK_KEY_KP_0 && kv <= GDK_KEY_KP_9)
    return VK_NUMPAD0 + static_cast<int>(kv - GDK_KEY_KP_0);
  switch (kv) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      return VK_RETURN;
    case GDK_KEY_Tab:
    // Shift+Tab commonly arrives as this symbol, so without it backward tabbing would have no
    // virtual key.
    case GDK_KEY_ISO_Left_Tab:
      return VK_TAB;
    case GDK_KEY_BackSpace:
      return VK_BACK;
    case GDK_KEY_Escape:
      return VK_ESCAPE;
    case GDK_KEY_space:
      return VK_SPACE;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
      return VK_PRIOR;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
      return VK_NEXT;
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
      return VK_END;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
      return VK_HOME;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      return VK_LEFT;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
      return VK_UP;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      return VK_RIGHT;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      return VK_DOWN;
    case GDK_KEY_Insert:
    case GDK_KEY_KP_Insert:
      return VK_INSERT;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
      return VK_DELETE;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
      return VK_SHIFT;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
      return VK_CONTROL;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R:
      return VK_MENU;
    case GDK_KEY_Caps_Lock:
      return VK_CAPITAL;
    case GDK_KEY_Num_Lock:
      return VK_NUMLOCK;
    case GDK_KEY_Scroll_Lock:
      return VK_SCROLL;
    case GDK_KEY_Pause:
      return VK_PAUSE;
    case GDK_KEY_Print:
      return VK_SNAPSHOT;
    case GDK_KEY_Menu:
      return VK_APPS;
    case GDK_KEY_Super_L:
      return VK_LWIN;
    case GDK_KEY_Super_R:
      return VK_RWIN;
    case GDK_KEY_KP_Multiply:
      return VK_MULTIPLY;
    case GDK_KEY_KP_Add:
      return VK_ADD;
    case GDK_KEY_KP_Subtract:
      return VK_SUBTRACT;
    case GDK_KEY_KP_Decimal:
      return VK_DECIMAL;
    case GDK_KEY_KP_Divide:
      return VK_DIVIDE;
    case GDK_KEY_semicolon:
    case GDK_KEY_colon:
      return VK_OEM_1;
    case GDK_KEY_equal:
    case GDK_KEY_plus:
      return VK_OEM_PLUS;
    case GDK_KEY_comma:
    case GDK_KEY_less:
      return VK_OEM_COMMA;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
      return VK_OEM_MINUS;
    case GDK_KEY_period:
    case GDK_KEY_greater:
      return VK_OEM_PERIOD;
    case GDK_KEY_slash:
    case GDK_KEY_question:
      return VK_OEM_2;
    case GDK_KEY_grave:
    case GDK_KEY_asciitilde:
      return VK_OEM_3;
    case GDK_KEY_bracketleft:
    case GDK_KEY_braceleft:
      return VK_OEM_4;
    case GDK_KEY_backslash:
    case GDK_KEY_bar:
      return VK_OEM_5;
    case GDK_KEY_bracketright:
    case GDK_KEY_braceright:
      return VK_OEM_6;
    case GDK_KEY_apostrophe:
    case GDK_KEY_quotedbl:
      return VK_OEM_7;
    default:
      return 0;
  }
}

// Virtual keys name physical keys by their Latin-layout meaning, so the key of "Ф" is 'A' in
// any layout: keys whose symbol is not Latin are looked up in the keyboard's other groups.
int KeyFromEvent(const GdkEventKey* e) {
  // The symbol actually typed is tried first; the keyboard map is consulted only when it has no
  // virtual key.
  if (int vk = KeyFromKeyval(e->keyval)) return vk;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(e->window));
  GdkKeymapKey* keys = nullptr;
  guint* keyvals = nullptr;
  gint n = 0;
  int vk = 0;
  // Lists what this physical key yields in each group and shift level. GDK allocates both arrays,
  // and the caller frees them.
  if (gdk_keymap_get_entries_for_keycode(keymap, e->hardware_keycode, &keys, &keyvals, &n)) {
    for (gint i = 0; i < n && !vk; ++i) {
      // Level 0 is the unshifted symbol, so a shifted digit is found too: an exclamation mark
      // typed on the 1 key gives '1'. The first entry with a virtual key ends the search.
      if (keys[i].level == 0) vk = KeyFromKeyval(keyvals[i]);
    }
    g_free(keys);
    g_free(keyvals);
  }
  return vk;
}

// The control characters the classic keyboard types that input methods do not commit.
int ControlCharFor(const GdkEventKey* e, int vk) {
  // Answers the character code, or -1 when the key types no control character. With Ctrl held, A
  // gives 1 and Z gives 26.
  bool ctrl = (e->state & GDK_CONTROL_MASK) != 0;
  switch (vk) {
    case VK_RETURN:
      return '\r';
    case VK_TAB:
      return '\t';
    case VK_BACK:
      return '\b';
    case VK_ESCAPE:
      return 27;
    default:
      break;
  }
  if (ctrl && vk >= 'A' && vk <= 'Z') return vk - 'A' + 1;
  return -1;
}

// GDK counts the middle button as 2 and the right one as 3; the toolkit has them the other way
// round. Other buttons give 0, which OnButton drops.
int ButtonFromGdk(guint button) {
  switch (button) {
    case 1:
      return 1;
    case 2:
      return 3;
    case 3:
      return 2;
    default:
      return 0;
  }
}

// These are the CSS cursor names that GDK looks up in the cursor theme. The name is also the cache
// key, so every shape that falls to the default shares one cursor.
const char* CursorName(CursorHandle c) {
  switch (c) {
    case IDC_IBEAM:
      return "text";
    case IDC_WAIT:
      return "wait";
    case IDC_CROSS:
      return "crosshair";
    case IDC_SIZENWSE:
      return "nwse-resize";
    case IDC_SIZENESW:
      return "nesw-resize";
    case IDC_SIZEWE:
      return "ew-resize";
    case IDC_SIZENS:
      return "ns-resize";
    case IDC_SIZEALL:
      return "move";
    case IDC_NO:
      return "not-allowed";
    case IDC_HAND:
      return "pointer";
    default:
      return "default";
  }
}

// Rounds to the nearest screen pixel. At a scale of 1.5, 101 becomes 152, and ToLogical turns 152
// back into 101; for scales of 1 or more a size survives the round trip, so a resize echoed by GTK
// does not drift.
int ToDevice(int logical) {
  return static_cast<int>(std::lround(logical * DeviceScale()));
}
int ToLogical(double device) {
  return static_cast<int>(std::lround(device / DeviceScale()));
}
// Input positions fall in the logical pixel that covers them.
int ToLogicalPixel(double device) {
  // At a scale of 1.5, device position 4 is 2.67 and belongs to logical pixel 2; rounding would
  // name pixel 3, which starts at 4.5.
  return static_cast<int>(std::floor(device / DeviceScale()));
}

// Builds a new pixbuf that the caller must release. The bitmap's colour channels are premultiplied
// by alpha, while a pixbuf wants them plain, so each is divided out again.
GdkPixbuf* PixbufOf(const Bitmap& b) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, b.width(), b.height());
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < b.height(); ++y) {
    for (int x = 0; x < b.width(); ++x) {
      std::uint32_t p = b.Pixel(x, y);
      std::uint32_t a = p >> 24;
      auto unpremultiply = [a](std::uint32_t c) {
        // Rounded division: with alpha 128, a stored 64 gives (64 * 255 + 64) / 128 = 128. Zero
        // alpha gives 0 instead of a division by zero, and the limit of 255 keeps a channel larger
        // than its alpha from wrapping.
        return static_cast<guchar>(a ? std::min<std::uint32_t>(255, (c * 255 + a / 2) / a) : 0);
      };
      // Rows are stepped by the pixbuf's own stride, which may be wider than four bytes per pixel.
      guchar* out = pixels + y * stride + x * 4;
      out[0] = unpremultiply((p >> 16) & 0xFF);
      out[1] = unpremultiply((p >> 8) & 0xFF);
      out[2] = unpremultiply(p & 0xFF);
      out[3] = static_cast<guchar>(a);
    }
  }
  return pixbuf;
}

// Connects the toolkit's window records with GTK. Calls from the toolkit name a window by handle,
// and the host finds its Native and copies the record's state to GTK. Events travel the other way
// through static callbacks, which receive the Native, convert positions to logical pixels and call
// the toolkit's Host functions.
class GtkHost final : public HostBackend {
 public:
  HostKind kind() const override { return HostKind::Gtk; }
  bool DrawsFrames() const override { return true; }

  void CreateNative(Handle top) override {
    WindowRec* w = Find(top);
    // An unknown handle or a window that already has its native is left alone, so a repeated call
    // makes no second GtkWindow.
    if (!w || natives_.count(top)) return;
    auto native = std::make_unique<Native>();
    Native* n = native.get();
    n->handle = top;
    // Tooltips become popup windows, which the window manager neither frames nor places.
    bool popup = w->cls->wc.name == kTooltipClass;
    n->window = gtk_window_new(popup ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
    if (popup) {
      GdkScreen* screen = gtk_widget_get_screen(n->window);
      GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
      // Transparency needs both an alpha visual and a compositor to blend it; lacking either, the
      // window is cut to shape. The visual has to be chosen before the window is realized below.
      if (rgba && gdk_screen_is_composited(screen))
        gtk_widget_set_visual(n->window, rgba);
      else
        n->shaped = true;
      // Keeps GTK from painting its theme background under the tooltip's own paint.
      gtk_widget_set_app_paintable(n->window, TRUE);
    }
    gtk_window_set_type_hint(GTK_WINDOW(n->window), TypeHint(*w));
    n->area = gtk_drawing_area_new();
    gtk_widget_set_can_focus(n->area, TRUE);
    // A drawing area receives no mouse events unless they are asked for.
    gtk_widget_add_events(n->area, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                       GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK |
                                       GDK_LEAVE_NOTIFY_MASK | GDK_ENTER_NOTIFY_MASK);
    gtk_container_add(GTK_CONTAINER(n->window), n->area);
    n->im = gtk_im_multicontext_new();

    // The handlers get the raw Native pointer. Mouse and paint signals come from the area, whose
    // coordinates are the client's; keys, focus and state come from the window.
    g_signal_connect(n->area, "draw", G_CALLBACK(OnDraw), n);
    g_signal_connect(n->area, "motion-notify-event", G_CALLBACK(OnMotion), n);
    g_signal_connect(n->area, "button-press-event", G_CALLBACK(OnButton), n);
    g_signal_connect(n->area, "button-release-event", G_CALLBACK(OnButton), n);
    g_signal_connect(n->area, "scroll-event", G_CALLBACK(OnScroll), n);
    g_signal_connect(n->area, "leave-notify-event", G_CALLBACK(OnLeave), n);
    g_signal_connect(n->area, "size-allocate", G_CALLBACK(OnSizeAllocate), n);
    g_signal_connect(n->window, "key-press-event", G_CALLBACK(OnKey), n);
    g_signal_connect(n->window, "key-release-event", G_CALLBACK(OnKey), n);
    g_signal_connect(n->window, "focus-in-event", G_CALLBACK(OnFocus), n);
    g_signal_connect(n->window, "focus-out-event", G_CALLBACK(OnFocus), n);
    g_signal_connect(n->window, "delete-event", G_CALLBACK(OnDelete), n);
    g_signal_connect(n->window, "configure-event", G_CALLBACK(OnConfigure), n);
    g_signal_connect(n->window, "window-state-event", G_CALLBACK(OnWindowState), n);
    g_signal_connect(n->window, "map-event", G_CALLBACK(OnMap), n);
    g_signal_connect(n->im, "commit", G_CALLBACK(OnCommit), n);

    // The order matters from here on: SyncGeometry and SyncAttributes find the native through this
    // map, and the GDK windows that the input method and the decorations need exist only after
    // realizing.
    natives_.emplace(top, std::move(native));
    SyncGeometry(top);
    gtk_widget_realize(n->window);
    gtk_im_context_set_client_window(n->im, gtk_widget_get_window(n->area));
    SyncAttributes(top);
  }

  void DestroyNative(Handle top) override {
    auto it = natives_.find(top);
    if (it == natives_.end()) return;
    Native* n = it->second.get();
    // The timer holds this Native and must go before it. The record itself is erased last, because
    // destroying the widget can still emit signals that carry its address.
    StopFocusCheck(*n);
    gtk_im_context_set_client_window(n->im, nullptr);
    g_object_unref(n->im);
    gtk_widget_destroy(n->window);
    natives_.erase(it);
  }

  void ShowNative(Handle top, bool show, bool activate) override {
    Native* n = NativeOf(top);
    if (!n) return;
    if (!show) {
      gtk_widget_hide(n->window);
      // Cleared by hand, since no handler listens for unmapping; reports of size and position are
      // ignored until the next map event.
      n->mapped = false;
      return;
    }
    // Presenting a window deiconifies it: one shown minimised is only mapped, iconic.
    const WindowRec* w = Find(top);
    const bool minimised = w && (w->style & WS_MINIMIZE);
    if (minimised) activate = false;
    // Set before showing, so that a window shown without activation does not take the keyboard
    // when it is mapped.
    gtk_window_set_focus_on_map(GTK_WINDOW(n->window), activate);
    gtk_widget_show_all(n->window);
    if (activate) gtk_window_present(GTK_WINDOW(n->window));
  }

  // Pushes the record's position and client size to GTK. Only the client size is given, since the
  // window manager adds its frame around it.
  void SyncGeometry(Handle top) override {
    Native* n = NativeOf(top);
    WindowRec* w = Find(top);
    if (!n || !w) return;
    Size client = ClientSizeOf(*w);
    // GTK does not accept a window size of zero, so an empty client still gets one pixel.
    int cw = std::max(1, ToDevice(client.cx));
    int ch = std::max(1, ToDevice(client.cy));
    if (w->style & WS_THICKFRAME) {
      // The size request is also the smallest size GTK allows. A sizeable window asks for almost
      // nothing so that the user can shrink it.
      gtk_widget_set_size_request(n->area, 1, 1);
      gtk_window_set_default_size(GTK_WINDOW(n->window), cw, ch);
    } else {
      // A window that is not resizable takes the size its content requests, so the request carries
      // the real size.
      gtk_widget_set_size_request(n->area, cw, ch);
    }
    gtk_window_resize(GTK_WINDOW(n->window), cw, ch);
    gtk_window_move(GTK_WINDOW(n->window), ToDevice(w->rect.left), ToDevice(w->rect.top));
  }

  // Copies title, frame, hints, opacity, icon, owner and state from the record to GTK. It sets
  // everything afresh, so it can be called after any change to the record.
  void SyncAttributes(Handle top) override {
    Native* n = NativeOf(top);
    WindowRec* w = Find(top);
    if (!n || !w) return;
    GtkWindow* win = GTK_WINDOW(n->window);
    gtk_window_set_title(win, os::AnsiToUtf8(w->text).c_str());
    bool caption = (w->style & WS_CAPTION) == WS_CAPTION;
    bool thick = (w->style & WS_THICKFRAME) != 0;
    bool framed = caption || thick || (w->style & (WS_BORDER | WS_DLGFRAME)) ||
                  (w->exStyle & WS_EX_DLGMODALFRAME);
    // GTK's own switch knows only framed or not. The finer choice of parts is made on the GDK
    // window afterwards, so that the switch does not overwrite it.
    gtk_window_set_decorated(win, framed);
    gtk_window_set_resizable(win, thick);
    if (GdkWindow* gw = gtk_widget_get_window(n->window)) {
      int decor = framed ? GDK_DECOR_BORDER : 0;
      // Moving stays allowed for every window; the other functions follow the style bits, each
      // together with its caption part.
      int functions = GDK_FUNC_MOVE;
      if (caption) decor |= GDK_DECOR_TITLE;
      if (thick) {
        decor |= GDK_DECOR_RESIZEH;
        functions |= GDK_FUNC_RESIZE;
      }
      if (w->style & WS_SYSMENU) {
        decor |= GDK_DECOR_MENU;
        functions |= GDK_FUNC_CLOSE;
      }
      if (w->style & WS_MINIMIZEBOX) {
        decor |= GDK_DECOR_MINIMIZE;
        functions |= GDK_FUNC_MINIMIZE;
      }
      if (w->style & WS_MAXIMIZEBOX) {
        decor |= GDK_DECOR_MAXIMIZE;
        functions |= GDK_FUNC_MAXIMIZE;
      }
      gdk_window_set_decorations(gw, static_cast<GdkWMDecoration>(decor));
      gdk_window_set_functions(gw, static_cast<GdkWMFunction>(functions));
    }
    // Window managers read the type when the window is mapped, so it is left alone after that.
    if (!n->mapped) gtk_window_set_type_hint(win, TypeHint(*w));
    gtk_window_set_skip_taskbar_hint(win, SkipsTaskbar(*w));
    gtk_window_set_keep_above(win, (w->exStyle & WS_EX_TOPMOST) != 0);
    // The record's alpha counts only while the window is layered; 128 gives an opacity of about
    // 0.5.
    gtk_widget_set_opacity(n->window, (w->exStyle & WS_EX_LAYERED) ? w->alpha / 255.0 : 1.0);
    SyncIcon(*n, *w);
    WindowRec* owner = Find(w->owner);
    // An owner may have no GTK window of its own, in which case the window is transient for none.
    Native* ownerNative = owner ? NativeOf(owner->handle) : nullptr;
    gtk_window_set_transient_for(win, ownerNative ? GTK_WINDOW(ownerNative->window) : nullptr);
    SyncState(*n, *w);
  }

  void Present(Handle top, const Rect& r) override {
    if (Native* n = NativeOf(top)) {
      // The shape is renewed before the redraw is queued, so newly painted parts are not clipped
      // by the old outline.
      if (n->shaped) ShapeToPaint(*n);
      const double scale = DeviceScale();
      // The area is rounded outwards so that partly covered screen pixels are redrawn too. At a
      // scale of 1.25, logical 1 to 3 is 1.25 to 3.75 and becomes pixels 1 to 4.
      const int left = static_cast<int>(std::floor(r.left * scale));
      const int upper = static_cast<int>(std::floor(r.top * scale));
      gtk_widget_queue_draw_area(n->area, left, upper,
                                 static_cast<int>(std::ceil(r.right * scale)) - left,
                                 static_cast<int>(std::ceil(r.bottom * scale)) - upper);
    }
  }

  // Where nothing composites the display, the transparent parts of a window show black: the
  // window is cut to what its paint covers instead.
  void ShapeToPaint(Native& n) const {
    WindowRec* w = Find(n.handle);
    if (!w || !w->top->surface) return;
    // The shape is in the window's own pixels (GTK enlarges those by its window scale factor):
    // the surface's pixels read without the toolkit's device scale.
    cairo_surface_t* s = w->top->surface;
    // Pending drawing must reach memory before the pixels are read directly.
    cairo_surface_flush(s);
    // A second surface over the same memory, not a copy: it has its own device scale and must be
    // destroyed while the first still exists.
    cairo_surface_t* pixels = cairo_image_surface_create_for_data(
        cairo_image_surface_get_data(s), cairo_image_surface_get_format(s),
        cairo_image_surface_get_width(s), cairo_image_surface_get_height(s),
        cairo_image_surface_get_stride(s));
    // Makes the region come out in window units: with a window scale of 2, a surface 200 pixels
    // wide gives a region 100 wide.
    cairo_surface_set_device_scale(pixels, windowScale_, windowScale_);
    cairo_region_t* painted = gdk_cairo_region_create_from_surface(pixels);
    cairo_surface_destroy(pixels);
    gtk_widget_shape_combine_region(n.window, painted);
    cairo_region_destroy(painted);
  }

  void SetCursorShape(Handle top, CursorHandle cursor) override {
    Native* n = NativeOf(top);
    // Repeated requests for the shape already shown stop here.
    if (!n || n->cursor == cursor) return;
    GdkWindow* gw = gtk_widget_get_window(n->area);
    // Returns before the shape is recorded, so the same request is tried again once the window is
    // realized.
    if (!gw) return;
    n->cursor = cursor;
    const char* name = CursorName(cursor);
    auto it = cursors_.find(name);
    if (it == cursors_.end()) {
      // Cursors are made once per name and shared by all windows; the destructor releases them.
      it = cursors_.emplace(name, gdk_cursor_new_from_name(gdk_window_get_display(gw), name)).first;
    }
    gdk_window_set_cursor(gw, it->second);
  }

  void BeginMoveDrag(Handle top, int button) override {
    Native* n = NativeOf(top);
    if (!n) return;
    // Back to GDK's numbering, the reverse of ButtonFromGdk; anything but right or middle counts
    // as the left button.
    int gdkButton = button == 2 ? 3 : button == 3 ? 2 : 1;
    // GTK starts the move from an earlier press, so it is given the place and time OnButton
    // stored.
    gtk_window_begin_move_drag(GTK_WINDOW(n->window), gdkButton, static_cast<gint>(n->pressRootX),
                               static_cast<gint>(n->pressRootY), n->pressTime);
  }

  void RequestActivation(Handle top) override {
    // Presenting would deiconify a minimised window: it stays iconic, as the user left it.
    const WindowRec* w = Find(top);
    if (w && (w->style & WS_MINIMIZE)) return;
    // A window not yet mapped is passed over, because presenting it would also show it.
    if (Native* n = NativeOf(top); n && n->mapped) gtk_window_present(GTK_WINDOW(n->window));
  }

  // Read once: the windows' surfaces and geometry are made for one resolution.
  int DpiX() const override { return dpi_; }
  int DpiY() const override { return dpi_; }
  // The whole-number enlargement GTK applies by itself, separate from the toolkit's DeviceScale.
  int WindowScaleFactor() const override { return windowScale_; }

  Size ScreenSize() const override {
    GdkDisplay* display = gdk_display_get_default();
    // Some displays name no primary monitor; the first one is used then, and a fixed size when
    // there is none at all.
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return {1280, 1024};
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    // The answer is in logical pixels, like the toolkit's other coordinates.
    return {ToLogical(geometry.width), ToLogical(geometry.height)};
  }

  unsigned long long NowMs() const override {
    // GLib counts microseconds on a clock that does not jump when the system time is set.
    return static_cast<unsigned long long>(g_get_monotonic_time() / 1000);
  }

  // Handles GTK events, waiting first if asked: 0 does not wait, a negative timeout waits for an
  // event without limit, and a positive one waits at most about that long. Events still queued
  // afterwards are drained before it returns.
  bool Wait(long long timeoutMs) override {
    if (timeoutMs != 0) {
      guint source = 0;
      bool fired = false;
      if (timeoutMs > 0) {
        // The limit keeps a very long timeout from wrapping to a short one when narrowed to guint.
        source = g_timeout_add(static_cast<guint>(std::min<long long>(timeoutMs, G_MAXUINT)),
                               OnTimeout, &fired);
      }
      // Blocks in the kernel until the display or the timeout has something: no CPU at idle.
      gtk_main_iteration_do(TRUE);
      // A timer that fired has already removed itself, and its id must not be removed again. One
      // still pending must go now, because it points at a local variable.
      if (source && !fired) g_source_remove(source);
    }
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    return true;
  }

  ~GtkHost() override {
    while (!natives_.empty()) DestroyNative(natives_.begin()->first);
    // Released after the windows, which may still be using these cursors and icons.
    for (auto& [name, cursor] : cursors_) g_object_unref(cursor);
    for (auto& [icon, list] : icons_) g_list_free_full(list, g_object_unref);
  }

 private:
  // GTK's resolution follows the X resource Xft.dpi (or the desktop's Xft/DPI setting) times
  // GDK_DPI_SCALE.
  static int ScreenDpi() {
    double dpi = gdk_screen_get_resolution(gdk_screen_get_default());
    // GDK answers a negative value when no resolution is set; 96 is the usual default. Otherwise
    // it is rounded, so 120.4 gives 120.
    return dpi > 0 ? static_cast<int>(dpi + 0.5) : 96;
  }

  static int ScreenWindowScale() {
    GdkWindow* root = gdk_get_default_root_window();
    return root ? std::max(1, gdk_window_get_scale_factor(root)) : 1;
  }

  // Gives nullptr for a handle without a GTK window; callers treat that as nothing to do.
  Native* NativeOf(Handle top) {
    auto it = natives_.find(top);
    return it == natives_.end() ? nullptr : it->second.get();
  }

  static GdkWindowTypeHint TypeHint(const WindowRec& w) {
    // The window class goes before the style, so a dialog with the tool-window bit is still typed
    // as a dialog.
    if (w.cls->wc.name == kTooltipClass) return GDK_WINDOW_TYPE_HINT_TOOLTIP;
    if (w.cls->wc.name == kDialogClass) return GDK_WINDOW_TYPE_HINT_DIALOG;
    if (w.exStyle & WS_EX_TOOLWINDOW) return GDK_WINDOW_TYPE_HINT_UTILITY;
    return GDK_WINDOW_TYPE_HINT_NORMAL;
  }

  static bool SkipsTaskbar(const WindowRec& w) {
    if (w.exStyle & WS_EX_TOOLWINDOW) return true;
    // A tool-window application window takes the taskbar buttons of its forms away.
    WindowRec* owner = Find(w.owner);
    return owner && owner->top && owner->top->neverNative && (owner->exStyle & WS_EX_TOOLWINDOW);
  }

  void SyncIcon(Native& n, const WindowRec& w) {
    IconHandle icon = w.icon;
    if (!icon) {
      // The owner's icon stands in, as in a caption the toolkit draws. With neither, the call
      // below is skipped and GTK keeps what it had.
      if (WindowRec* owner = Find(w.owner)) icon = owner->icon;
    }
    if (!icon) return;
    auto it = icons_.find(icon);
    if (it == icons_.end()) {
      GList* list = nullptr;
      // One pixbuf for each bitmap of the icon, so the window manager can pick the size it needs.
      // The list is built once per icon.
      for (const Bitmap& b : IconBitmaps(icon)) list = g_list_append(list, PixbufOf(b));
      it = icons_.emplace(icon, list).first;
    }
    // GTK takes its own references, so the list stays the host's to free.
    gtk_window_set_icon_list(GTK_WINDOW(n.window), it->second);
  }

  // Sends only differences between the record and the last known state. Since OnWindowState stores
  // what the user did in the same flags, a change reported by GTK is not requested again.
  static void SyncState(Native& n, const WindowRec& w) {
    bool max = (w.style & WS_MAXIMIZE) != 0;
    bool min = (w.style & WS_MINIMIZE) != 0;
    GtkWindow* win = GTK_WINDOW(n.window);
    if (max != n.maximized) {
      // Noted at the time of asking, so a second sync before GTK answers does not repeat the
      // request.
      n.maximized = max;
      if (max) {
        gtk_window_maximize(win);
      } else {
        gtk_window_unmaximize(win);
      }
    }
    if (min != n.minimized) {
      n.minimized = min;
      if (min) {
        gtk_window_iconify(win);
      } else {
        gtk_window_deiconify(win);
      }
    }
  }

  static Point ScreenPoint(Native* n, double x, double y) {
    // The area covers exactly the client, so its positions are client positions once scaled.
    return ClientToScreen(n->handle, {ToLogicalPixel(x), ToLogicalPixel(y)});
  }

  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* n = static_cast<Native*>(data);
    WindowRec* w = Find(n->handle);
    // With no surface yet, there is nothing to copy.
    if (!w || !w->top->surface) return TRUE;
    // Replaces the target's pixels, alpha included. Blending would leave older content showing
    // through transparent parts.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // The surface's device scale maps it one to one onto the screen's pixels (GTK's own window
    // scale is already on the context's target).
    const double scale = DeviceScale();
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, w->top->surface, 0, 0);
    cairo_paint(cr);
    return TRUE;
  }

  static gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
    auto* n = static_cast<Native*>(data);
    const Point at = ScreenPoint(n, e->x, e->y);
    // Done before the move is reported, so the toolkit does not take it for a drag with a button
    // that is already up.
    ReleaseButtonsLetGo(at, e->state);
    HostMouseMove(at);
    return TRUE;
  }

  // A release the window never saw (a move drag that GTK runs itself, without a window
  // manager, takes it) is made up at the next motion that shows the button up, so the key
  // state and the release handlers agree with the mouse.
  static void ReleaseButtonsLetGo(Point at, guint state) {
    struct HeldButton {
      int button;  // the toolkit's: 1 left, 2 right, 3 middle
      int vk;
      guint mask;
    };
    // Here too the right button is GDK's 3 and the middle one its 2.
    static constexpr HeldButton kButtons[] = {{1, VK_LBUTTON, GDK_BUTTON1_MASK},
                                              {2, VK_RBUTTON, GDK_BUTTON3_MASK},
                                              {3, VK_MBUTTON, GDK_BUTTON2_MASK}};
    // A negative key state means the toolkit believes the button is down; when the event's mask
    // says otherwise, the missing release is sent at the present position.
    for (const HeldButton& b : kButtons)
      if (GetAsyncKeyState(b.vk) < 0 && !(state & b.mask)) HostMouseButton(at, b.button, false);
  }

  static gboolean OnButton(GtkWidget*, GdkEventButton* e, gpointer data) {
    auto* n = static_cast<Native*>(data);
    // Double clicks are recognised by the toolkit from the plain presses.
    if (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE) return TRUE;
    int button = ButtonFromGdk(e->button);
    if (!button) return TRUE;
    if (e->type == GDK_BUTTON_PRESS) {
      // Kept for BeginMoveDrag, which runs later, without this event at hand.
      n->pressTime = e->time;
      n->pressRootX = e->x_root;
      n->pressRootY = e->y_root;
    }
    HostMouseButton(ScreenPoint(n, e->x, e->y), button, e->type == GDK_BUTTON_PRESS);
    return TRUE;
  }

  static gboolean OnScroll(GtkWidget*, GdkEventScroll* e, gpointer data) {
    auto* n = static_cast<Native*>(data);
    int delta = 0;
    if (e->direction == GDK_SCROLL_UP) delta = WHEEL_DELTA;
    if (e->direction == GDK_SCROLL_DOWN) delta = -WHEEL_DELTA;
    if (e->direction == GDK_SCROLL_SMOOTH) {
      // GDK counts downwards as positive and the toolkit upwards, hence the sign. With WHEEL_DELTA
      // at 120, half a step down gives -60; fractions are cut off, and a result of 0 is not
      // reported.
      delta = static_cast<int>(-e->delta_y * WHEEL_DELTA);
    }
    if (delta) HostMouseWheel(ScreenPoint(n, e->x, e->y), delta);
    return TRUE;
  }

  static gboolean OnLeave(GtkWidget*, GdkEventCrossing* e, gpointer) {
    // Grabs cause crossings of other modes though the pointer has not moved away. While a window
    // has the capture, the mouse still belongs to it, so leaving is not reported then.
    if (e->mode == GDK_CROSSING_NORMAL && !GetCapture()) HostMouseLeave();
    return FALSE;
  }

  static void OnSizeAllocate(GtkWidget*, GdkRectangle* a, gpointer data) {
    auto* n = static_cast<Native*>(data);
    // Allocations before mapping come from GTK's own set-up, not from the user.
    if (n->mapped) HostResized(n->handle, {ToLogical(a->width), ToLogical(a->height)});
  }

  static gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer data) {
    auto* n = static_cast<Native*>(data);
    bool down = e->type == GDK_KEY_PRESS;
    int vk = KeyFromEvent(e);
    // The key goes first and its character after it, as programs expect a key-down message before
    // the character.
    if (vk) HostKey(vk, down);
    // When the input method takes the key, its text arrives through OnCommit, so going on would
    // type it twice.
    if (gtk_im_context_filter_keypress(n->im, e)) return TRUE;
    if (down && vk) {
      int ch = ControlCharFor(e, vk);
      // A key the input method declined still types its symbol, unless Ctrl is held. Keys without
      // a character, such as the arrows, yield 0 here and leave ch at -1.
      if (ch < 0 && !(e->state & GDK_CONTROL_MASK)) {
        // The mask keeps the byte within 0 to 255, so a Cyrillic letter above 127 is not mistaken
        // for the negative "no character".
        if (gunichar cp = gdk_keyval_to_unicode(e->keyval)) ch = os::CodePointToAnsi(cp) & 0xFF;
      }
      if (ch >= 0) HostChar(static_cast<char>(ch));
    }
    // Reported as handled, so GTK's own key bindings, such as moving the focus with Tab, do not
    // run.
    return TRUE;
  }

  static void OnCommit(GtkIMContext*, gchar* text, gpointer) {
    // A commit may hold several characters; each byte in the ANSI code page is sent as its own
    // character.
    for (char c : os::Utf8ToAnsi(text)) HostChar(c);
  }

  static gboolean OnFocus(GtkWidget*, GdkEventFocus* e, gpointer data) {
    auto* n = static_cast<Native*>(data);
    // Stored before the check below, because RecheckFocus later relies on it.
    n->hasFocus = e->in != 0;
    if (e->in) {
      gtk_im_context_focus_in(n->im);
    } else {
      gtk_im_context_focus_out(n->im);
    }
    if (!e->in && WindowManagerKeepsActive(*n)) {
      // A window manager that moves or sizes the window by its frame grabs the keyboard, which
      // reports a lost focus though the window stays the active one. It counts only once the
      // window manager names another window (or none) as active.
      if (!n->focusCheck) n->focusCheck = g_timeout_add(kFocusCheckMs, RecheckFocus, n);
      return FALSE;
    }
    // Either the focus is here or its loss is confirmed, so a check still waiting would only
    // report an outdated state.
    StopFocusCheck(*n);
    HostActivated(n->handle, e->in != 0);
    return FALSE;
  }

  // Milliseconds between two looks at the active window while a lost focus is in doubt.
  static constexpr guint kFocusCheckMs = 150;

  // Whether the window manager (one that says which window is active) still names this one.
  static bool WindowManagerKeepsActive(const Native& n) {
    // GDK marks this query as deprecated; the warning is silenced around this one call. It gives
    // nothing when the window manager does not tell, and the loss then counts at once.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkWindow* active = gdk_screen_get_active_window(gtk_widget_get_screen(n.window));
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!active) return false;
    const bool same = active == gtk_widget_get_window(n.window);
    // The query hands over a reference; the pointer is compared first and then released.
    g_object_unref(active);
    return same;
  }

  // Runs on the timer that OnFocus starts. It repeats while the window is still the active one
  // without focus, ends quietly when the focus has come back, and otherwise reports the loss.
  static gboolean RecheckFocus(gpointer data) {
    auto* n = static_cast<Native*>(data);
    if (n->hasFocus || WindowManagerKeepsActive(*n)) {
      if (!n->hasFocus) return G_SOURCE_CONTINUE;  // the move goes on
      // The id is cleared whenever the timer ends by its return value; otherwise StopFocusCheck
      // would try to remove a source that no longer exists.
      n->focusCheck = 0;
      return G_SOURCE_REMOVE;
    }
    // Cleared before the report, since handlers of the deactivation may destroy the window and
    // this record with it.
    n->focusCheck = 0;
    HostActivated(n->handle, false);
    return G_SOURCE_REMOVE;
  }

  static void StopFocusCheck(Native& n) {
    if (!n.focusCheck) return;
    g_source_remove(n.focusCheck);
    n.focusCheck = 0;
  }

  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    HostCloseRequest(static_cast<Native*>(data)->handle);
    // Stops GTK from destroying the window itself; whether it closes is for the toolkit's handlers
    // to decide.
    return TRUE;
  }

  static gboolean OnConfigure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    auto* n = static_cast<Native*>(data);
    if (!n->mapped) return FALSE;
    gint x = 0;
    gint y = 0;
    // Asked of GTK instead of read from the event, so that the position has the same reference
    // point as gtk_window_move in SyncGeometry.
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    HostMoved(n->handle, {ToLogical(x), ToLogical(y)});
    return FALSE;
  }

  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* e, gpointer data) {
    auto* n = static_cast<Native*>(data);
    // Both flags are updated before the toolkit hears of the change, so a sync it triggers finds
    // nothing left to request.
    n->maximized = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    n->minimized = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    HostStateChanged(n->handle, n->minimized, n->maximized);
    return FALSE;
  }

  static gboolean OnMap(GtkWidget*, GdkEvent*, gpointer data) {
    // From now on, sizes and moves reported by GTK are the window's real ones and are passed on.
    static_cast<Native*>(data)->mapped = true;
    return FALSE;
  }

  static gboolean OnTimeout(gpointer data) {
    *static_cast<bool*>(data) = true;
    // One shot: the source removes itself, and the flag set above tells Wait so.
    return G_SOURCE_REMOVE;
  }

  // Both values are read from the display while the host is constructed, so GTK must be
  // initialised before that.
  const int dpi_ = ScreenDpi();
  const int windowScale_ = ScreenWindowScale();
  // Keyed by top-level handle; erasing an entry frees its Native, which DestroyNative does as its
  // last step.
  std::unordered_map<Handle, std::unique_ptr<Native>> natives_;
  std::map<std::string, GdkCursor*> cursors_;
  // The lists and their pixbufs belong to the host and are kept until it is destroyed, even when
  // no window uses the icon any more.
  std::map<IconHandle, GList*> icons_;
};

}  // namespace

// Gives nullptr and sets noDisplay when GTK cannot open a display, so the caller can tell that
// case apart. The environment is set before GTK starts, as GDK reads it then.
std::unique_ptr<HostBackend> MakeGtkHost(bool& noDisplay) {
  noDisplay = false;
  // The toolkit paints with cairo alone; GTK's probe of the display's OpenGL driver would cost
  // more than the rest of the start-up together. A user's own setting is kept.
  setenv("GDK_GL", "disable", 0);
  if (!gtk_init_check(nullptr, nullptr)) {
    noDisplay = true;
    return nullptr;
  }
  return std::make_unique<GtkHost>();
}

}  // namespace gui::detail
