/*
 * Shows the active document as a scrollable column of pages in a GTK window, with a preview mode,
 * zoom, printing and PDF export. Input handlers change the scroll, zoom or mode state and queue a
 * redraw; drawing then syncs the layout with the document, arranges the pages at the new scale,
 * sets the scroll bars and paints what is in view. The documents are shared with clients, so
 * SyncActive and the layouts it returns must be used with the application's mutex held. The labels
 * come last in a frame, from values the drawing left behind.
 */
#include "docserver/window/DocumentWindow.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "docserver/print/PdfPages.h"
#include "docserver/window/ServerWindow.h"
#include "platform/os/FileSave.h"
#include "platform/os/WholeFile.h"

namespace zn::window {
namespace {

constexpr char kServerName[] = "Document Server";
constexpr char kPreviewTitle[] = "Print Preview";
constexpr double kLineStep = 48;  // pixels per arrow key or wheel notch
constexpr double kZoomStep = 1.25;
// Factors on top of the scale that fits a whole row of pages, not percentages: at 1 the row just
// fits the view.
constexpr double kMinPreviewZoom = 0.2;
constexpr double kMaxPreviewZoom = 5;
constexpr std::size_t kMaxPreviewColumns = 8;
// After a frame the window leaves the documents alone for this many times
// what the frame cost, and at least kEditFrameGap, so a client filling a
// shown document keeps the mutex (and the processor) nearly all the time;
// the page still follows the edits several times a second.
constexpr gint64 kRestFactor = 8;
constexpr gint64 kEditFrameGapUs = 100000;
// A long document is laid out in slices of about this long, each under the
// mutex, with the page column growing between them, so that a client never
// waits for the whole of it.
constexpr gint64 kLayoutSliceUs = 8000;
constexpr double kDeskGrey = 0.55;

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only the last extension is replaced, and a leading dot does not count as one: "a.b.rtf" gives
// "a.b.pdf", ".notes" gives ".notes.pdf".
std::string PdfNameFor(const std::string& path) {
  const std::string name = FileNameOf(path);
  const std::size_t dot = name.find_last_of('.');
  return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + ".pdf";
}

// The cast drops the handler's type, so nothing checks that its parameters match the signal;
// `data` arrives as the handler's last argument.
template <typename F>
void Connect(gpointer instance, const char* signal, F* handler, gpointer data) {
  g_signal_connect(instance, signal, reinterpret_cast<GCallback>(handler), data);
}

// False when the label already says so.
bool SetLabel(GtkWidget* label, const std::string& text) {
  if (text == gtk_label_get_text(GTK_LABEL(label))) return false;
  gtk_label_set_text(GTK_LABEL(label), text.c_str());
  return true;
}

// A scroll bar over `extent` pixels of which `view` are seen from `value`.
// Left alone when nothing changes: a new range relays the window out, and
// that draws it again.
void Configure(GtkAdjustment* adjustment, double value, double extent, double view) {
  // The range is never shorter than the view, so the clamp below has valid bounds: 500 pixels seen
  // through a view of 800 give an upper of 800 and a value of 0, with nothing to scroll.
  const double upper = std::max(extent, view);
  value = std::clamp(value, 0.0, upper - view);
  if (gtk_adjustment_get_upper(adjustment) == upper &&
      gtk_adjustment_get_page_size(adjustment) == view) {
    if (gtk_adjustment_get_value(adjustment) != value) gtk_adjustment_set_value(adjustment, value);
    return;
  }
  gtk_adjustment_configure(adjustment, value, 0, upper, kLineStep, view * 0.9, view);
}

DocumentWindow* Self(gpointer data) {
  return static_cast<DocumentWindow*>(data);
}

}  // namespace

DocumentWindow::DocumentWindow(docserver::ApplicationRef application, ServerWindow& owner,
                               std::atomic<bool>& redrawAsked)
    : application_(std::move(application)),
      owner_(owner),
      redrawAsked_(redrawAsked),
      settingsPath_(WindowSettingsPath()) {
  // The settings must be there before the widgets are built, because the window takes its default
  // size from them.
  settings_ = LoadWindowSettings(settingsPath_);
  BuildWidgets();
}

DocumentWindow::~DocumentWindow() {
  // The pending sources carry a pointer to this window, so they go first. The layouts are built on
  // the documents' contents and are therefore dropped under the mutex, while application_ still
  // exists.
  if (restSource_) g_source_remove(restSource_);
  if (sliceSource_) g_source_remove(sliceSource_);
  gtk_widget_destroy(window_);
  std::lock_guard lock(application_->guard.mutex());
  laidOut_.clear();
}

// ---- widgets -------------------------------------------------------------

GtkWidget* DocumentWindow::AddMenuItem(GtkWidget* menu, const char* label, GCallback activate,
                                       guint key, GdkModifierType modifiers) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  // Swapped, so the window comes first in the call and the actions can be plain functions that
  // take just a DocumentWindow*. A `key` of 0 means no shortcut.
  g_signal_connect_swapped(item, "activate", activate, this);
  if (key) {
    GtkAccelGroup* accelerators =
        static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(window_), "accelerators"));
    gtk_widget_add_accelerator(item, "activate", accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
  }
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

GtkWidget* DocumentWindow::BuildMenuBar() {
  GtkAccelGroup* accelerators = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window_), accelerators);
  // AddMenuItem looks the group up under this name, so it has to be attached before the first item
  // with a key is made. The window holds its own reference to the group; the one from its creation
  // is released along with the window's data.
  g_object_set_data_full(G_OBJECT(window_), "accelerators", accelerators, g_object_unref);

  using Action = void (*)(DocumentWindow*);
  const auto callback = [](Action action) { return reinterpret_cast<GCallback>(action); };
  GtkWidget* bar = gtk_menu_bar_new();
  GtkWidget* file = gtk_menu_new();
  AddMenuItem(file, "_Print…", callback([](DocumentWindow* w) { w->PrintWithDialog(); }), GDK_KEY_p,
              GDK_CONTROL_MASK);
  AddMenuItem(file, "_Export as PDF…", callback([](DocumentWindow* w) { w->ExportPdf(); }));
  AddMenuItem(file, "Print Pre_view",
              callback([](DocumentWindow* w) { w->SetPreview(!w->preview_); }));
  gtk_menu_shell_append(GTK_MENU_SHELL(file), gtk_separator_menu_item_new());
  AddMenuItem(file, "_Close", callback([](DocumentWindow* w) { w->RequestClose(); }), GDK_KEY_w,
              GDK_CONTROL_MASK);
  GtkWidget* fileItem = gtk_menu_item_new_with_mnemonic("_File");
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(fileItem), file);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), fileItem);

  GtkWidget* view = gtk_menu_new();
  AddMenuItem(view, "Zoom _In", callback([](DocumentWindow* w) { w->Zoom(kZoomStep, -1); }),
              GDK_KEY_plus, GDK_CONTROL_MASK);
  AddMenuItem(view, "Zoom _Out", callback([](DocumentWindow* w) { w->Zoom(1 / kZoomStep, -1); }),
              GDK_KEY_minus, GDK_CONTROL_MASK);
  AddMenuItem(view, "Fit _Width",
              callback([](DocumentWindow* w) { w->SetZoomMode(ZoomMode::FitWidth); }));
  AddMenuItem(view, "Whole _Page",
              callback([](DocumentWindow* w) { w->SetZoomMode(ZoomMode::WholePage); }));
  GtkWidget* viewItem = gtk_menu_item_new_with_mnemonic("_View");
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(viewItem), view);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), viewItem);

  windowMenu_ = gtk_menu_new();
  GtkWidget* windowItem = gtk_menu_item_new_with_mnemonic("_Window");
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(windowItem), windowMenu_);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), windowItem);
  return bar;
}

GtkWidget* DocumentWindow::BuildPreviewBar() {
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(bar), 4);
  using Action = void (*)(DocumentWindow*);
  const auto add = [&](const char* label, Action action) {
    GtkWidget* button = gtk_button_new_with_label(label);
    g_signal_connect_swapped(button, "clicked", reinterpret_cast<GCallback>(action), this);
    gtk_box_pack_start(GTK_BOX(bar), button, FALSE, FALSE, 0);
  };
  add("Close preview", [](DocumentWindow* w) { w->SetPreview(false); });
  // The page buttons also put the zoom back to 1, so the chosen number of columns fits the view
  // again whatever the zoom was. The new values take effect in Arrange during the queued redraw.
  add("One page", [](DocumentWindow* w) {
    w->previewColumns_ = 1;
    w->previewZoom_ = 1;
    gtk_widget_queue_draw(w->area_);
  });
  add("Two pages", [](DocumentWindow* w) {
    w->previewColumns_ = 2;
    w->previewZoom_ = 1;
    gtk_widget_queue_draw(w->area_);
  });
  add("Four pages", [](DocumentWindow* w) {
    w->previewColumns_ = 4;
    w->previewZoom_ = 1;
    gtk_widget_queue_draw(w->area_);
  });
  add("Zoom in", [](DocumentWindow* w) { w->Zoom(kZoomStep, -1); });
  add("Zoom out", [](DocumentWindow* w) { w->Zoom(1 / kZoomStep, -1); });
  previewLabel_ = gtk_label_new("");
  gtk_box_pack_start(GTK_BOX(bar), previewLabel_, FALSE, FALSE, 12);
  return bar;
}

void DocumentWindow::BuildWidgets() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), kServerName);
  gtk_window_set_default_size(GTK_WINDOW(window_), settings_.width, settings_.height);
  Connect(window_, "delete-event", OnDeleteThunk, this);
  Connect(window_, "key-press-event", OnKeyThunk, this);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), column);
  gtk_box_pack_start(GTK_BOX(column), BuildMenuBar(), FALSE, FALSE, 0);
  previewBar_ = BuildPreviewBar();
  gtk_box_pack_start(GTK_BOX(column), previewBar_, FALSE, FALSE, 0);

  vertical_ = gtk_adjustment_new(0, 0, 1, kLineStep, 1, 1);
  horizontal_ = gtk_adjustment_new(0, 0, 1, kLineStep, 1, 1);
  Connect(vertical_, "value-changed", OnAdjustedThunk, this);
  Connect(horizontal_, "value-changed", OnAdjustedThunk, this);
  GtkWidget* grid = gtk_grid_new();
  area_ = gtk_drawing_area_new();
  gtk_widget_set_hexpand(area_, TRUE);
  gtk_widget_set_vexpand(area_, TRUE);
  gtk_widget_set_can_focus(area_, TRUE);
  // A drawing area does not ask for scroll events by itself. With both masks set, wheels report
  // steps and touchpads report fractions, and OnScroll handles the two.
  gtk_widget_add_events(area_, GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_BUTTON_PRESS_MASK);
  Connect(area_, "draw", OnDrawThunk, this);
  Connect(area_, "scroll-event", OnScrollThunk, this);
  gtk_grid_attach(GTK_GRID(grid), area_, 0, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, vertical_), 1, 0, 1,
                  1);
  gtk_grid_attach(GTK_GRID(grid), gtk_scrollbar_new(GTK_ORIENTATION_HORIZONTAL, horizontal_), 0, 1,
                  1, 1);
  gtk_box_pack_start(GTK_BOX(column), grid, TRUE, TRUE, 0);

  GtkWidget* status = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(status), 3);
  statusPath_ = gtk_label_new("");
  gtk_label_set_ellipsize(GTK_LABEL(statusPath_), PANGO_ELLIPSIZE_START);
  gtk_label_set_xalign(GTK_LABEL(statusPath_), 0);
  gtk_label_set_selectable(GTK_LABEL(statusPath_), FALSE);
  statusPage_ = gtk_label_new("");
  gtk_box_pack_start(GTK_BOX(status), statusPath_, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(status), statusPage_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), status, FALSE, FALSE, 0);
  // Shows the contents but not the window, which stays hidden until Show. The preview bar has to
  // be hidden after this call, as it would be shown with the rest.
  gtk_widget_show_all(column);
  gtk_widget_hide(previewBar_);
}

// ---- showing -------------------------------------------------------------

void DocumentWindow::Show() {
  if (!placed_) {
    // The saved position is applied on the first showing alone; later ones leave the window where
    // the user put it. A negative coordinate leaves the placing to the window manager.
    if (settings_.x >= 0 && settings_.y >= 0) {
      gtk_window_move(GTK_WINDOW(window_), settings_.x, settings_.y);
    }
    placed_ = true;
  }
  stale_ = true;
  // Every kept layout is marked, not just the active one, so a document that becomes active later
  // is refreshed then too.
  for (LaidOut& shown : laidOut_) shown.stale = true;
  gtk_widget_show(window_);
  gtk_window_present(GTK_WINDOW(window_));
  gtk_widget_grab_focus(area_);
  gtk_widget_queue_draw(area_);
  owner_.Shown(true, preview_);
}

void DocumentWindow::Hide() {
  // Position and size are read while the window is still on screen. A window that is already
  // hidden keeps the settings saved before.
  if (gtk_widget_get_visible(window_)) KeepSettings();
  gtk_widget_hide(window_);
  preview_ = false;
  gtk_widget_hide(previewBar_);
  owner_.Shown(false, false);
}

void DocumentWindow::KeepSettings() {
  gtk_window_get_position(GTK_WINDOW(window_), &settings_.x, &settings_.y);
  gtk_window_get_size(GTK_WINDOW(window_), &settings_.width, &settings_.height);
  SaveWindowSettings(settingsPath_, settings_);
}

void DocumentWindow::SetPreview(bool preview) {
  if (preview == preview_) return;
  preview_ = preview;
  gtk_widget_set_visible(previewBar_, preview);
  // Preview starts at the page the normal view showed, and comes back to it.
  const std::size_t page = CurrentPage();
  // Drops an anchor left by a zoom that has not been drawn yet. It is a fraction of the other
  // view's height, and Arrange would scroll by it.
  anchor_ = -1;
  gtk_widget_queue_draw(area_);
  {
    std::lock_guard lock(application_->guard.mutex());
    if (LaidOut* shown = SyncActive()) {
      // ScrollToPage reads the page boxes, so they must first be arranged for the new mode.
      Arrange(*shown);
      ScrollToPage(page, false);
    }
  }
  owner_.Shown(gtk_widget_get_visible(window_), preview_);
}

// The text goes through "%s" so that a percent sign in it is not taken as a format. The dialog
// does not block: it returns at once and is destroyed when the user answers.
void DocumentWindow::ShowMessage(const std::string& message) {
  GtkWidget* dialog =
      gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                             GTK_BUTTONS_CLOSE, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), kServerName);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

// Works out how much of the rest after the last frame is still to go. A frame of 50 ms asks for
// 400 ms; if it ended 100 ms ago, a timer runs for the other 300 ms. A frame of 5 ms would ask for
// 40 ms and gets the 100 ms minimum. While a timer is pending, further edits just leave the stale
// mark, and the one redraw picks them all up.
void DocumentWindow::DocumentsChanged() {
  stale_ = true;
  if (restSource_) return;
  const gint64 rested = g_get_monotonic_time() - lastDrawEnd_;
  const gint64 wait = std::max(kRestFactor * lastDrawCost_, kEditFrameGapUs) - rested;
  // The timer counts whole milliseconds, so a wait of 1 ms or less is not worth one and the redraw
  // is queued at once.
  if (wait > 1000) {
    restSource_ = g_timeout_add(static_cast<guint>(wait / 1000), OnRestedThunk, this);
    return;
  }
  gtk_widget_queue_draw(area_);
}

gboolean DocumentWindow::OnRestedThunk(gpointer self) {
  // Returning G_SOURCE_REMOVE ends the source, so its id is cleared here; otherwise
  // DocumentsChanged would go on waiting for it and the destructor would remove a source that is
  // gone.
  Self(self)->restSource_ = 0;
  gtk_widget_queue_draw(Self(self)->area_);
  return G_SOURCE_REMOVE;
}

// ---- layout and drawing -------------------------------------------------

DocumentWindow::LaidOut* DocumentWindow::SyncActive() {
  // Closed documents lose their layouts first, on every call. The pointer returned below points
  // into laidOut_ and holds until that vector next changes, so callers use it within the same
  // lock.
  std::erase_if(laidOut_, [](const LaidOut& shown) { return shown.document->closed(); });
  const std::vector<docserver::DocumentRef>& documents = application_->Documents();
  if (documents.empty()) return nullptr;
  // The active document is the last in the application's list; the window menu marks its last
  // entry for the same reason.
  const docserver::DocumentRef& active = documents.back();
  auto found = std::find_if(laidOut_.begin(), laidOut_.end(),
                            [&](const LaidOut& shown) { return shown.document == active; });
  if (found == laidOut_.end()) {
    LaidOut fresh;
    fresh.document = active;
    fresh.layout = std::make_unique<layout::DocumentLayout>(active->Content());
    laidOut_.push_back(std::move(fresh));
    // Adding to the vector may have moved its elements, which makes the old iterator useless.
    found = laidOut_.end() - 1;
  }
  // stale_ is one mark for all documents. It is handed on to each layout and cleared, so that a
  // document not shown now still remembers that it has to be refreshed.
  if (stale_) {
    for (LaidOut& shown : laidOut_) shown.stale = true;
    stale_ = false;
  }
  if (found->stale) {
    // Refresh comes before the slice so that pages are laid out from the current content. A layout
    // that is not stale is returned as it is, which makes scrolling free of layout work.
    found->layout->Refresh();
    LayOutSlice(*found);
  }
  return &*found;
}

// Lays out further pages until the time is up or the end is reached, then copies the sizes of the
// finished ones for Arrange. The clock is looked at between pages, so a single slow page can run
// past the slice.
void DocumentWindow::LayOutSlice(LaidOut& shown) {
  layout::DocumentLayout& layout = *shown.layout;
  const gint64 end = g_get_monotonic_time() + kLayoutSliceUs;
  while (!layout.LaidOutToEnd() && g_get_monotonic_time() < end) {
    const std::size_t before = layout.PagesLaidOut();
    // Asking for the size of the first page not yet laid out is what makes the layout go on; the
    // size itself is not needed here. If no page was gained, the loop stops rather than spin until
    // the time is up.
    layout.PageSizeOf(before);
    if (layout.PagesLaidOut() == before) break;
  }
  const std::size_t pages = layout.LaidOutToEnd() ? layout.PageCount() : layout.PagesLaidOut();
  shown.sizes.resize(pages);
  for (std::size_t page = 0; page < pages; ++page) shown.sizes[page] = layout.PageSizeOf(page);
  // An unfinished layout stays stale, so the next SyncActive carries on with it. The idle source
  // brings that about through a redraw, and one pending source is enough. Idle sources run after
  // input and drawing, so the window stays responsive in between.
  shown.stale = !layout.LaidOutToEnd();
  if (shown.stale && !sliceSource_) sliceSource_ = g_idle_add(OnNextSliceThunk, this);
}

gboolean DocumentWindow::OnNextSliceThunk(gpointer self) {
  Self(self)->sliceSource_ = 0;
  gtk_widget_queue_draw(Self(self)->area_);
  return G_SOURCE_REMOVE;
}

double DocumentWindow::ScreenScale() const {
  const double dpi = gdk_screen_get_resolution(gtk_widget_get_screen(window_));
  // Pixels per point, with 72 points to the inch: 96 dpi gives 1.333. GDK reports a negative
  // resolution when none is set, and 96 stands in for it.
  return (dpi > 0 ? dpi : 96) / 72;
}

double DocumentWindow::ViewWidth() const {
  return std::max(1, gtk_widget_get_allocated_width(area_));
}

double DocumentWindow::ViewHeight() const {
  return std::max(1, gtk_widget_get_allocated_height(area_));
}

// Sets scale_ for the current mode, places the pages at it and fits the scroll bars to the result.
// The scroll bars come last because their range is the arranged height and width.
void DocumentWindow::Arrange(LaidOut& shown) {
  std::size_t columns = 1;
  if (preview_) {
    // No more columns than pages, so that three pages in a four page preview fill the row; an
    // empty list still counts as one column.
    columns = std::min(previewColumns_, std::max<std::size_t>(shown.sizes.size(), 1));
    scale_ = WholePageScale(shown.sizes, columns, ViewWidth(), ViewHeight()) * previewZoom_;
  } else if (settings_.zoomMode == ZoomMode::FitWidth) {
    scale_ = FitWidthScale(shown.sizes, 1, ViewWidth());
  } else if (settings_.zoomMode == ZoomMode::WholePage) {
    scale_ = WholePageScale(shown.sizes, 1, ViewWidth(), ViewHeight());
  } else {
    scale_ = ScreenScale() * settings_.zoomPercent / 100;
  }
  arrangement_.Arrange(shown.sizes, scale_, columns, ViewWidth());
  pageCount_ = shown.sizes.size();
  double top = gtk_adjustment_get_value(vertical_);
  // Keeps the point under the zoom anchor in place. With a height of 2000, a scroll value of 900
  // and an anchor 100 pixels down the view, Zoom stored (900 + 100) / 2000 = 0.5; if the height is
  // now 2500, the new top is 0.5 * 2500 - 100 = 1150. The anchor serves once and is then cleared.
  if (anchor_ >= 0) {
    top = anchor_ * arrangement_.height() - anchorY_;
    anchor_ = -1;
  }
  const double height = ViewHeight();
  const double width = ViewWidth();
  Configure(vertical_, top, arrangement_.height(), height);
  Configure(horizontal_, gtk_adjustment_get_value(horizontal_), arrangement_.width(), width);
}

void DocumentWindow::DrawDesk(cairo_t* cr) {
  cairo_set_source_rgb(cr, kDeskGrey, kDeskGrey, kDeskGrey);
  cairo_paint(cr);
  // Held to the end of the frame: the menu, the path, the layout and the drawn pages all read the
  // documents and have to agree with each other.
  std::lock_guard lock(application_->guard.mutex());
  LaidOut* shown = SyncActive();
  UpdateWindowMenu();
  const std::vector<docserver::DocumentRef>& documents = application_->Documents();
  path_ = documents.empty() ? std::string() : documents.back()->path();
  if (!shown) {
    pageCount_ = 0;
    return;
  }
  Arrange(*shown);
  const double left = gtk_adjustment_get_value(horizontal_);
  const double top = gtk_adjustment_get_value(vertical_);
  // A half open range, so `last` itself is not drawn. Pages outside the view cost nothing here.
  const auto [first, last] = arrangement_.PagesBetween(top, top + ViewHeight());
  for (std::size_t page = first; page < last; ++page) {
    const PageBox& box = arrangement_.box(page);
    cairo_save(cr);
    // Whole pixels keep the page edges sharp and stop them from shimmering as the view scrolls by
    // fractions.
    cairo_translate(cr, std::round(box.x - left), std::round(box.y - top));
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_rectangle(cr, 3, 3, box.width, box.height);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, 0, box.width, box.height);
    // The clip is set while the units are still pixels, as the box is. After the scaling DrawPage
    // works in points, and nothing it draws can run over the page's edge.
    cairo_clip(cr);
    cairo_scale(cr, scale_, scale_);
    shown->layout->DrawPage(cr, page);
    cairo_restore(cr);
  }
}

void DocumentWindow::UpdateWindowMenu() {
  const std::vector<docserver::DocumentRef>& documents = application_->Documents();
  std::vector<std::string> paths;
  for (const docserver::DocumentRef& document : documents) paths.push_back(document->path());
  // Runs on every frame, so the menu is rebuilt only when the list, its order or a path has
  // changed. Rebuilding destroys the items, which would disturb a menu the user has open. Paths
  // are compared too, because a document can get another one while the list stays the same.
  if (documents == listed_ && paths == listedPaths_) return;
  listed_ = documents;
  listedPaths_ = paths;
  gtk_container_foreach(
      GTK_CONTAINER(windowMenu_), [](GtkWidget* item, gpointer) { gtk_widget_destroy(item); },
      nullptr);
  GSList* group = nullptr;
  for (std::size_t index = 0; index < listed_.size(); ++index) {
    const std::string label = std::to_string(index + 1) + " " + FileNameOf(paths[index]);
    GtkWidget* item = gtk_radio_menu_item_new_with_label(group, label.c_str());
    group = gtk_radio_menu_item_get_group(GTK_RADIO_MENU_ITEM(item));
    // The mark is set before the handler is connected, so marking an item does not itself activate
    // a document.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), index + 1 == listed_.size());
    g_object_set_data(G_OBJECT(item), "index", GSIZE_TO_POINTER(index));
    using Handler = void (*)(GtkCheckMenuItem*, gpointer);
    const Handler chosen = [](GtkCheckMenuItem* toggled, gpointer self) {
      // Toggled also comes for the item that loses its mark, including while this menu is being
      // built under the mutex. Returning here keeps that case away from the lock below.
      if (!gtk_check_menu_item_get_active(toggled)) return;
      DocumentWindow* window = Self(self);
      const std::size_t at = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(toggled), "index"));
      if (at >= window->listed_.size()) return;
      const docserver::DocumentRef document = window->listed_[at];
      {
        std::lock_guard lock(window->application_->guard.mutex());
        window->application_->Activate(document);
      }
      gtk_widget_queue_draw(window->area_);
    };
    Connect(item, "toggled", chosen, this);
    gtk_menu_shell_append(GTK_MENU_SHELL(windowMenu_), item);
  }
  gtk_widget_show_all(windowMenu_);
}

// Needs no mutex: it works from path_, pageCount_ and scale_ as DrawDesk just set them, and must
// therefore run after it. The percentage is relative to real size on this screen, so a scale of
// 1.667 at 96 dpi reads as 125 %.
void DocumentWindow::UpdateLabels() {
  const std::string name = FileNameOf(path_);
  std::string title = name.empty() ? kServerName : name + " - " + kServerName;
  if (preview_ && !name.empty()) title = name + " - " + kPreviewTitle + " - " + kServerName;
  if (title != title_) {
    title_ = title;
    gtk_window_set_title(GTK_WINDOW(window_), title_.c_str());
  }
  if (SetLabel(statusPath_, path_)) {
    gtk_widget_set_tooltip_text(statusPath_, path_.c_str());
  }
  std::string page;
  if (pageCount_ > 0) {
    page = "Page " + std::to_string(CurrentPage() + 1) + " of " + std::to_string(pageCount_);
  }
  const std::string zoom =
      page + "    " + std::to_string(static_cast<int>(std::lround(scale_ / ScreenScale() * 100))) +
      " %";
  // Setting a label's text relays the window out, which draws again: only on change.
  SetLabel(statusPage_, zoom);
  SetLabel(previewLabel_, page);
}

gboolean DocumentWindow::OnDrawThunk(GtkWidget*, cairo_t* cr, gpointer self) {
  DocumentWindow* window = Self(self);
  // Cleared before the drawing, not after, so that a request made while the frame is being drawn
  // still leads to another one.
  window->redrawAsked_.store(false);
  // Taken before DrawDesk locks, so time spent waiting for the mutex counts into the cost and
  // lengthens the rest that DocumentsChanged grants the clients.
  const gint64 start = g_get_monotonic_time();
  window->DrawDesk(cr);
  window->UpdateLabels();
  window->lastDrawEnd_ = g_get_monotonic_time();
  window->lastDrawCost_ = window->lastDrawEnd_ - start;
  window->owner_.FrameDrawn();
  return TRUE;
}

// ---- moving around -------------------------------------------------------

std::size_t DocumentWindow::CurrentPage() const {
  if (pageCount_ == 0) return 0;
  // The page a third of the way down the view counts as current, so a page that shows just its
  // last lines at the top does not. The result is held to the last page in case the point lies
  // below it.
  const double probe = gtk_adjustment_get_value(vertical_) + ViewHeight() / 3;
  return std::min(arrangement_.PageAt(probe), pageCount_ - 1);
}

// The adjustments hold the values to their own ranges, so callers may ask for positions before the
// start or past the end.
void DocumentWindow::ScrollTo(double x, double y) {
  gtk_adjustment_set_value(horizontal_, x);
  gtk_adjustment_set_value(vertical_, y);
}

void DocumentWindow::ScrollBy(double dx, double dy) {
  ScrollTo(gtk_adjustment_get_value(horizontal_) + dx, gtk_adjustment_get_value(vertical_) + dy);
}

// Scrolls so that the page's top, or with `bottom` its lower edge, meets the view with a gap
// beside it. A page past the end means the last one, which callers rely on. In preview the top is
// that of the whole row, since pages of different heights share it.
void DocumentWindow::ScrollToPage(std::size_t page, bool bottom) {
  if (pageCount_ == 0) return;
  page = std::min(page, pageCount_ - 1);
  const PageBox& box = arrangement_.box(page);
  const double top = preview_ ? arrangement_.RowTopOf(page) - PageArrangement::kGap
                              : box.y - PageArrangement::kGap;
  const double y = bottom ? box.y + box.height + PageArrangement::kGap - ViewHeight() : top;
  gtk_adjustment_set_value(vertical_, y);
}

// Records the new zoom and the point to hold still; the scale itself changes in Arrange at the
// next frame. A negative anchorY means the middle of the view.
void DocumentWindow::Zoom(double factor, double anchorY) {
  if (anchorY < 0) anchorY = ViewHeight() / 2;
  if (arrangement_.height() > 0) {
    anchor_ = (gtk_adjustment_get_value(vertical_) + anchorY) / arrangement_.height();
    anchorY_ = anchorY;
  }
  if (preview_) {
    previewZoom_ = std::clamp(previewZoom_ * factor, kMinPreviewZoom, kMaxPreviewZoom);
  } else {
    // Starts from the scale on screen rather than the stored percentage, so zooming goes on from
    // what a fitting mode shows: a page fitted at 80 % goes to 100 % with one step of 1.25.
    settings_.zoomPercent =
        std::clamp(scale_ / ScreenScale() * 100 * factor, kMinZoomPercent, kMaxZoomPercent);
    settings_.zoomMode = ZoomMode::Percent;
  }
  gtk_widget_queue_draw(area_);
}

void DocumentWindow::SetZoomMode(ZoomMode mode) {
  if (preview_) SetPreview(false);
  // A zoom by 1 is used for its anchor, which keeps the middle of the view in place. It also
  // switches to the percent mode, so the wanted mode has to be set after it, and leaving the
  // preview has to come before it, as that clears the anchor.
  Zoom(1, -1);
  settings_.zoomMode = mode;
  gtk_widget_queue_draw(area_);
}

// Returning false lets GTK go on with the key, which is how the menu shortcuts still work: this
// handler sees the keys of the whole window first.
bool DocumentWindow::OnKey(const GdkEventKey* event) {
  const bool control = (event->state & GDK_CONTROL_MASK) != 0;
  const double page = ViewHeight() * 0.9;
  switch (event->keyval) {
    case GDK_KEY_Escape:
      if (!preview_) return false;
      SetPreview(false);
      return true;
    case GDK_KEY_Up:
      ScrollBy(0, -kLineStep);
      return true;
    case GDK_KEY_Down:
      ScrollBy(0, kLineStep);
      return true;
    case GDK_KEY_Left:
      ScrollBy(-kLineStep, 0);
      return true;
    case GDK_KEY_Right:
      ScrollBy(kLineStep, 0);
      return true;
    case GDK_KEY_Page_Up:
      if (preview_) {
        const std::size_t current = CurrentPage();
        // Moves by a whole row. The comparison guards the unsigned subtraction: from page 1 with
        // four columns it goes to 0 instead of wrapping round to a huge number.
        ScrollToPage(current >= previewColumns_ ? current - previewColumns_ : 0, false);
      } else {
        ScrollBy(0, -page);
      }
      return true;
    case GDK_KEY_Page_Down:
      if (preview_) {
        ScrollToPage(CurrentPage() + previewColumns_, false);
      } else {
        ScrollBy(0, page);
      }
      return true;
    case GDK_KEY_Home:
      ScrollToPage(control ? 0 : CurrentPage(), false);
      return true;
    case GDK_KEY_End:
      // With Control, pageCount_ is one past the last page, and ScrollToPage brings it back to the
      // last one.
      ScrollToPage(control ? pageCount_ : CurrentPage(), true);
      return true;
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      if (!control) return false;
      Zoom(kZoomStep, -1);
      return true;
    case GDK_KEY_KP_Subtract:
      if (!control) return false;
      Zoom(1 / kZoomStep, -1);
      return true;
    default:
      return false;
  }
}

bool DocumentWindow::OnScroll(const GdkEventScroll* event) {
  double dx = 0;
  double dy = 0;
  switch (event->direction) {
    case GDK_SCROLL_UP:
      dy = -1;
      break;
    case GDK_SCROLL_DOWN:
      dy = 1;
      break;
    case GDK_SCROLL_LEFT:
      dx = -1;
      break;
    case GDK_SCROLL_RIGHT:
      dx = 1;
      break;
    case GDK_SCROLL_SMOOTH:
      dx = event->delta_x;
      dy = event->delta_y;
      break;
  }
  if (event->state & GDK_CONTROL_MASK) {
    // Scrolling up has a negative dy and so enlarges: one step gives 1.25, and a smooth delta of
    // 0.5 downwards gives about 0.89. The pointer's height is the anchor, so what lies under it
    // stays there.
    if (dy != 0) Zoom(std::pow(kZoomStep, -dy), event->y);
    return true;
  }
  if (event->state & GDK_SHIFT_MASK) std::swap(dx, dy);
  // One wheel step moves 96 pixels, twice as far as an arrow key; smooth deltas move a matching
  // fraction.
  ScrollBy(dx * kLineStep * 2, dy * kLineStep * 2);
  return true;
}

gboolean DocumentWindow::OnKeyThunk(GtkWidget*, GdkEventKey* event, gpointer self) {
  return Self(self)->OnKey(event);
}

gboolean DocumentWindow::OnScrollThunk(GtkWidget*, GdkEventScroll* event, gpointer self) {
  return Self(self)->OnScroll(event);
}

void DocumentWindow::OnAdjustedThunk(GtkAdjustment*, gpointer self) {
  gtk_widget_queue_draw(Self(self)->area_);
}

// ---- closing, printing, exporting ------------------------------------------

gboolean DocumentWindow::OnDeleteThunk(GtkWidget*, GdkEvent*, gpointer self) {
  Self(self)->RequestClose();
  // TRUE keeps GTK from destroying the window. Closing hides it, and it can be shown again with
  // its widgets intact.
  return TRUE;
}

bool DocumentWindow::ConfirmClose() {
  // The references are collected under the mutex and the questions asked without it, so clients
  // are not held up while a dialog waits for an answer.
  std::vector<docserver::DocumentRef> unsaved;
  {
    std::lock_guard lock(application_->guard.mutex());
    for (const docserver::DocumentRef& document : application_->Documents()) {
      if (document->HasUnsavedChanges()) unsaved.push_back(document);
    }
  }
  for (const docserver::DocumentRef& document : unsaved) {
    GtkWidget* dialog = gtk_message_dialog_new(
        GTK_WINDOW(window_), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
        "Do you want to save the changes you made to \"%s\"?",
        FileNameOf(document->path()).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), kServerName);
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Save", GTK_RESPONSE_YES, "Do_n't Save",
                           GTK_RESPONSE_NO, "_Cancel", GTK_RESPONSE_CANCEL, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
    const gint answer = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    if (answer == GTK_RESPONSE_NO) continue;
    // Cancel, Escape and closing the dialog all end here and stop the whole close. Documents saved
    // for earlier answers stay saved.
    if (answer != GTK_RESPONSE_YES) return false;
    try {
      std::lock_guard lock(application_->guard.mutex());
      // A client may have closed the document while the question was open, and then there is
      // nothing left to save.
      if (!document->closed()) document->Content().SaveAs(document->path());
    } catch (const std::exception& error) {
      ShowMessage(error.what());
      return false;
    }
  }
  return true;
}

void DocumentWindow::RequestClose() {
  if (!ConfirmClose()) return;
  {
    std::lock_guard lock(application_->guard.mutex());
    application_->CloseAll();
    // The layouts go in the same lock as the documents they were built on, so no frame can find
    // one without the other.
    laidOut_.clear();
  }
  Hide();
  owner_.UserClosed();
}

void DocumentWindow::PrintWithDialog() {
  GtkPrintOperation* operation = gtk_print_operation_new();
  std::size_t pages = 0;
  layout::PageSize first{595, 842};
  {
    std::lock_guard lock(application_->guard.mutex());
    if (LaidOut* shown = SyncActive()) {
      pages = shown->sizes.size();
      if (pages > 0) first = shown->sizes[0];
    }
  }
  if (pages == 0) {
    g_object_unref(operation);
    return;
  }
  gtk_print_operation_set_n_pages(operation, static_cast<gint>(pages));
  // Full page and zero margins put the origin of the print context at the paper's corner. The
  // layout's pages bring their own margins, and the printer's would shift them.
  gtk_print_operation_set_use_full_page(operation, TRUE);
  gtk_print_operation_set_unit(operation, GTK_UNIT_POINTS);
  gtk_print_operation_set_job_name(operation, FileNameOf(path_).c_str());
  GtkPaperSize* paper =
      gtk_paper_size_new_custom("document", "Document", first.width, first.height, GTK_UNIT_POINTS);
  GtkPageSetup* setup = gtk_page_setup_new();
  gtk_page_setup_set_paper_size(setup, paper);
  for (auto side : {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin,
                    gtk_page_setup_set_left_margin, gtk_page_setup_set_right_margin}) {
    side(setup, 0, GTK_UNIT_POINTS);
  }
  gtk_print_operation_set_default_page_setup(operation, setup);
  using DrawPage = void (*)(GtkPrintOperation*, GtkPrintContext*, gint, gpointer);
  const DrawPage draw = [](GtkPrintOperation*, GtkPrintContext* context, gint page, gpointer self) {
    DocumentWindow* window = Self(self);
    // Locked anew for each page, as the dialog and the job run without the mutex. Documents may
    // change or close in the meantime, so the page is checked against the current layout and left
    // empty if it no longer exists.
    std::lock_guard lock(window->application_->guard.mutex());
    LaidOut* shown = window->SyncActive();
    if (!shown || static_cast<std::size_t>(page) >= shown->sizes.size()) return;
    shown->layout->DrawPage(gtk_print_context_get_cairo_context(context),
                            static_cast<std::size_t>(page));
  };
  Connect(operation, "draw-page", draw, this);
  GError* error = nullptr;
  gtk_print_operation_run(operation, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, GTK_WINDOW(window_),
                          &error);
  if (error) {
    ShowMessage(error->message);
    g_error_free(error);
  }
  g_object_unref(setup);
  gtk_paper_size_free(paper);
  g_object_unref(operation);
}

void DocumentWindow::ExportPdf() {
  // path_ dates from the last frame and is empty when no document was open then.
  if (path_.empty()) return;
  GtkWidget* chooser = gtk_file_chooser_dialog_new(
      "Export as PDF", GTK_WINDOW(window_), GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
      GTK_RESPONSE_CANCEL, "_Export", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), os::FolderOf(path_).c_str());
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), PdfNameFor(path_).c_str());
  std::string target;
  if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
      target = chosen;
      g_free(chosen);
    }
  }
  gtk_widget_destroy(chooser);
  if (target.empty()) return;
  try {
    std::string pdf;
    {
      std::lock_guard lock(application_->guard.mutex());
      LaidOut* shown = SyncActive();
      // The last document may have been closed while the chooser was open.
      if (!shown) return;
      pdf = print::RenderPdf(*shown->layout);
    }
    // Written after the mutex is released, so a slow disk does not hold up the clients. A failed
    // save is reported by its result, while errors thrown during the rendering reach the handler
    // below.
    if (const os::FileSaveResult saved = os::SaveFile(target, pdf, 0644); !saved) {
      ShowMessage(saved.message);
    }
  } catch (const std::exception& error) {
    ShowMessage(error.what());
  }
}

}  // namespace zn::window
