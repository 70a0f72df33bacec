#pragma once

// The string table's in-place cell editor: one single-line edit box over every cell of the list
// view's selected row while a row is edited. It takes over the list view's window procedure,
// watches its messages (painting, keys, clicks and its own private messages), acts on some and
// passes every one on to the previous procedure. Typed texts go back into the row when editing
// ends (or earlier, when the table asks for them); Escape drops them.
//
// Ends and restarts that a box asks for are posted to the list view, so they run after the box's
// own key handling has returned.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/EditBox.h"
#include "platform/gui/ImageList.h"
#include "platform/gui/ListView.h"
#include "platform/gui/Types.h"

// Where the editor reads the texts it shows and writes back what was typed.
class TCellTexts {
 public:
  virtual std::string CellText(std::int32_t row, std::int32_t column) const = 0;
  // Ignored for a cell outside the grid (row -1 included).
  virtual void SetCellText(std::int32_t row, std::int32_t column, std::string_view text) = 0;

 protected:
  ~TCellTexts() = default;
};

// How the string table's list view is made, with or without an editor on it.
struct TListViewSetup {
  gui::ListViewStyle style = gui::ListViewStyle::Report;
  unsigned options = 0;  // LVS_EX_*
  bool multiSelect = false;
  gui::ImageList* smallImages = nullptr;  // borrowed, as are the other two
  gui::ImageList* normalImages = nullptr;
  gui::ImageList* stateImages = nullptr;
};

// Creates the list view as a child of `parent`; nullptr when the window cannot be made.
gui::ListView* NewTableListView(gui::Control& parent, const TListViewSetup& setup);

class TCellEditor {
 public:
  // Called with the list view and a row: the row whose editing begins, or the row whose editing
  // has ended (once its texts are back in the cells).
  using TEditHandler = std::function<void(gui::ListView& listView, std::int32_t row)>;

  // Private messages of the list view while an editor is attached.
  static constexpr unsigned kEndEditing = 1025;            // wParam: the key; 27 drops the texts
  static constexpr unsigned kEndAndRestartEditing = 1026;  // as 1025, then 1027 if editing
  static constexpr unsigned kStartEditing = 1027;
  static constexpr unsigned kEditingEnded = 1124;  // wParam: the row; runs the end handler

  // Creates the list view as NewTableListView does, attaches a new editor to it and hands the
  // editor to `editor`; nullptr (and no editor) when the window cannot be made.
  static gui::ListView* NewListEdit(gui::Control& parent, const TListViewSetup& setup,
                                    TCellTexts& cells, TEditHandler onEnd, TEditHandler onBegin,
                                    std::unique_ptr<TCellEditor>& editor);

  // Takes over the list view's window procedure.
  TCellEditor(gui::ListView& listView, TCellTexts& cells, TEditHandler onEnd, TEditHandler onBegin);
  // Removes the boxes without writing them back and gives the list view its procedure back.
  ~TCellEditor();
  TCellEditor(const TCellEditor&) = delete;
  TCellEditor& operator=(const TCellEditor&) = delete;

  // Lays one box over every cell of the selected row, each holding the cell's text, and focuses
  // the box of the focus column (or, after a click, the one under the mouse).
  void StartEditing();
  // Writes the boxes' texts into the row when `keep`, removes the boxes and focuses the list
  // view; the end handler runs later, when the list view takes message 1124.
  void EndEditing(bool keep);
  // Follows the row's cells with the boxes (after scrolling or a column resize).
  void PlaceBoxes();
  // Writes the boxes' texts into the row and leaves them open, so that whoever saves the table
  // or reads its cells gets what the screen shows.
  void WriteBack();

  // A character the boxes do not take (the cell separator of the table's file, which has no
  // escaping), and what a box says when one is typed.
  void SetExcludedChar(char excluded, std::string reasonAnsi);

  bool Editing() const { return !editors_.empty(); }
  // The boxes of the row being edited, in column order (those still there).
  std::vector<gui::EditBox*> Boxes() const;
  // 1-based number of the box that held the focus when editing last ended; 0 after a click.
  std::int32_t FocusColumn() const { return focusColumn_; }

 private:
  gui::LResult Message(gui::Handle h, unsigned msg, gui::WParam wp, gui::LParam lp);
  gui::ListView* ListView() const;
  // A press on the header or a scroll bar: parts of the list view that stand for windows of
  // their own, so a press there is no click on a row.
  bool OnHeaderOrScrollBar(gui::LParam position) const;
  // The row being edited: the list view's first selected row, -1 for none.
  std::int32_t Row() const;
  // The row's rectangle from `left` for a column of `width`, a pixel taller at top and bottom.
  gui::Rect BoxBounds(const gui::Rect& row, int left, int width) const;
  void BoxKeyDown(int& key);
  static void BoxKeyUp(int& key);
  void Detach();

  std::vector<gui::Handle> editors_;  // boxes, owned (their windows are destroyed on release)
  bool busy_ = false;
  gui::Handle listView_ = 0;
  bool savedTabStop_ = false;
  bool tabStopSaved_ = false;
  gui::WindowProc previous_;
  std::int32_t focusColumn_ = 0;
  std::string excluded_;
  std::string excludedReason_;
  TCellTexts& cells_;
  TEditHandler onEnd_;
  TEditHandler onBegin_;
};
