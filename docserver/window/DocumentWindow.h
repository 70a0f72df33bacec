// The window itself, on the window's thread: the active document's pages
// in a column on a grey desk (or whole pages side by side in preview), a
// menu bar, a preview bar and a status bar. Every member runs on the
// window's thread; the documents are read with the application's mutex.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "docserver/layout/DocumentLayout.h"
#include "docserver/objects/WordState.h"
#include "docserver/window/PageArrangement.h"
#include "docserver/window/WindowSettings.h"

namespace zn::window {

class ServerWindow;

class DocumentWindow {
 public:
  // `redrawAsked` is the automation side's "a redraw has been asked for"
  // flag; a frame clears it when it starts drawing.
  DocumentWindow(docserver::ApplicationRef application, ServerWindow& owner,
                 std::atomic<bool>& redrawAsked);
  ~DocumentWindow();
  DocumentWindow(const DocumentWindow&) = delete;
  DocumentWindow& operator=(const DocumentWindow&) = delete;

  void Show();
  void Hide();
  void SetPreview(bool preview);
  void ShowMessage(const std::string& message);
  // A call may have changed a document: redraw soon, at most once a frame,
  // and leave the automation thread most of the mutex while it edits.
  void DocumentsChanged();

 private:
  struct LaidOut {
    docserver::DocumentRef document;
    std::unique_ptr<layout::DocumentLayout> layout;
    std::vector<layout::PageSize> sizes;
    bool stale = true;
  };

  void BuildWidgets();
  GtkWidget* BuildMenuBar();
  GtkWidget* BuildPreviewBar();
  GtkWidget* AddMenuItem(GtkWidget* menu, const char* label, GCallback activate, guint key = 0,
                         GdkModifierType modifiers = GdkModifierType(0));

  // With the application's mutex held: lays out what changed and places the pages.
  LaidOut* SyncActive();
  // Lays out the next pages of `shown` for one slice of time; while pages are
  // left, the next frame goes on with them.
  void LayOutSlice(LaidOut& shown);
  void Arrange(LaidOut& shown);
  void UpdateWindowMenu();
  void UpdateLabels();
  void DrawDesk(cairo_t* cr);

  double ViewWidth() const;
  double ViewHeight() const;
  double ScreenScale() const;  // pixels per point at 100 %
  std::size_t CurrentPage() const;
  void ScrollTo(double x, double y);
  void ScrollBy(double dx, double dy);
  void Zoom(double factor, double anchorY);
  void SetZoomMode(ZoomMode mode);
  void ScrollToPage(std::size_t page, bool bottom);

  bool OnKey(const GdkEventKey* event);
  bool OnScroll(const GdkEventScroll* event);
  void RequestClose();
  bool ConfirmClose();
  void PrintWithDialog();
  void ExportPdf();
  void KeepSettings();

  static gboolean OnDrawThunk(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean OnKeyThunk(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean OnScrollThunk(GtkWidget*, GdkEventScroll* event, gpointer self);
  static gboolean OnDeleteThunk(GtkWidget*, GdkEvent*, gpointer self);
  static void OnAdjustedThunk(GtkAdjustment*, gpointer self);
  static gboolean OnRestedThunk(gpointer self);
  static gboolean OnNextSliceThunk(gpointer self);

  docserver::ApplicationRef application_;
  ServerWindow& owner_;
  std::atomic<bool>& redrawAsked_;
  WindowSettings settings_;
  std::string settingsPath_;
  bool placed_ = false;

  GtkWidget* window_ = nullptr;
  GtkWidget* area_ = nullptr;
  GtkWidget* previewBar_ = nullptr;
  GtkWidget* previewLabel_ = nullptr;
  GtkWidget* statusPath_ = nullptr;
  GtkWidget* statusPage_ = nullptr;
  GtkWidget* windowMenu_ = nullptr;
  GtkAdjustment* vertical_ = nullptr;
  GtkAdjustment* horizontal_ = nullptr;

  std::vector<LaidOut> laidOut_;
  std::vector<docserver::DocumentRef> listed_;  // the Window menu's documents
  std::vector<std::string> listedPaths_;
  PageArrangement arrangement_;
  double scale_ = 1;
  std::string title_;
  std::string path_;
  std::size_t pageCount_ = 0;
  bool preview_ = false;
  std::size_t previewColumns_ = 1;
  double previewZoom_ = 1;
  double anchor_ = -1;  // fraction of the desk's height to keep at anchorY_
  double anchorY_ = 0;
  bool stale_ = true;
  guint restSource_ = 0;
  guint sliceSource_ = 0;
  gint64 lastDrawEnd_ = 0;
  gint64 lastDrawCost_ = 0;
};

}  // namespace zn::window
