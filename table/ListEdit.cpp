/*
 * Edits a row of a list view in place by laying one edit box over each column. TCellEditor puts
 * its own window procedure in front of the list view's and turns key and mouse messages into
 * starting or ending an edit. Ending writes the boxes' texts to the cells or drops them, destroys
 * the boxes and posts a message that later runs the end handler. The boxes' keys come back as
 * posted messages, so no box is destroyed inside its own key handler. A box's index in editors_ is
 * its column, and busy_ keeps starting and ending from nesting.
 */
#include "table/ListEdit.h"

#include "platform/gui/Keys.h"
#include "platform/gui/MessageQueue.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Window.h"

namespace {

gui::WParam RowParam(std::int32_t row) {
  return static_cast<gui::WParam>(static_cast<std::intptr_t>(row));
}

std::int32_t RowOf(gui::WParam wp) {
  return static_cast<std::int32_t>(static_cast<std::intptr_t>(wp));
}

}  // namespace

gui::ListView* NewTableListView(gui::Control& parent, const TListViewSetup& setup) {
  gui::ListView* listView =
      gui::ListView::Create(parent, setup.style, setup.options, setup.multiSelect);
  if (!listView) return nullptr;
  listView->SetImageList(gui::ListViewImages::Small, setup.smallImages);
  listView->SetImageList(gui::ListViewImages::Normal, setup.normalImages);
  listView->SetImageList(gui::ListViewImages::State, setup.stateImages);
  return listView;
}

gui::ListView* TCellEditor::NewListEdit(gui::Control& parent, const TListViewSetup& setup,
                                        TCellTexts& cells, TEditHandler onEnd, TEditHandler onBegin,
                                        std::unique_ptr<TCellEditor>& editor) {
  gui::ListView* listView = NewTableListView(parent, setup);
  if (!listView) return nullptr;
  editor = std::make_unique<TCellEditor>(*listView, cells, std::move(onEnd), std::move(onBegin));
  return listView;
}

TCellEditor::TCellEditor(gui::ListView& listView, TCellTexts& cells, TEditHandler onEnd,
                         TEditHandler onBegin)
    : listView_(listView.handle()),
      cells_(cells),
      onEnd_(std::move(onEnd)),
      onBegin_(std::move(onBegin)) {
  // The procedure captures `this`, so the object must stay where it is until the destructor puts
  // the old procedure back or the list view is gone.
  previous_ =
      gui::SetWindowProc(listView_, [this](gui::Handle h, unsigned msg, gui::WParam wp,
                                           gui::LParam lp) { return Message(h, msg, wp, lp); });
}

TCellEditor::~TCellEditor() {
  for (gui::Handle box : editors_) gui::DestroyWindow(box);
  if (gui::IsWindow(listView_)) gui::SetWindowProc(listView_, previous_);
}

// Looked up from the handle on each use, as handlers may destroy the list view; callers must check
// for null.
gui::ListView* TCellEditor::ListView() const {
  return gui::ListView::FromHandle(listView_);
}

bool TCellEditor::OnHeaderOrScrollBar(gui::LParam position) const {
  const gui::ListView* listView = ListView();
  if (!listView) return false;
  const auto word = static_cast<std::uintptr_t>(position);
  const gui::ListViewHit hit =
      listView->HitTest({gui::SignedLoWord(word), gui::SignedHiWord(word)});
  return hit.onHeader || hit.onScrollBar;
}

std::int32_t TCellEditor::Row() const {
  const gui::ListView* listView = ListView();
  return listView ? listView->firstSelected() : -1;
}

std::vector<gui::EditBox*> TCellEditor::Boxes() const {
  std::vector<gui::EditBox*> boxes;
  for (gui::Handle h : editors_)
    if (auto* box = gui::EditBox::FromHandle(h)) boxes.push_back(box);
  return boxes;
}

// ---------------------------------------------------------------------------
// The list view's messages

gui::LResult TCellEditor::Message(gui::Handle h, unsigned msg, gui::WParam wp, gui::LParam lp) {
  // Read before EndEditing clears the boxes; the branches below need to know whether an edit was
  // open.
  const bool editing = Editing();
  switch (msg) {
    case gui::WM_PAINT:
    case gui::WM_NCPAINT:
      PlaceBoxes();
      break;
    case gui::WM_KEYDOWN:
      if (wp == gui::VK_RETURN) {
        StartEditing();
      } else if (wp == gui::VK_ESCAPE) {
        EndEditing(false);
      } else {
        EndEditing(true);
        // Posted so that the list view handles the key first, through the call at the end; the
        // boxes then open on the row it selected.
        if (editing) gui::PostMessage(h, kStartEditing);
      }
      break;
    case gui::WM_LBUTTONDOWN:
      if (OnHeaderOrScrollBar(lp)) break;
      EndEditing(true);
      // Must follow EndEditing, which may store the focused box's column; 0 lets the next edit
      // choose the column under the mouse.
      focusColumn_ = 0;
      break;
    case gui::WM_LBUTTONDBLCLK: {
      if (OnHeaderOrScrollBar(lp)) break;
      // The list view takes the focus on a double click as on a press: it handles the message
      // first, so that the box the editing starts with keeps the focus. The row is the same,
      // since the press before selected it.
      const gui::LResult result = gui::CallWindowProc(previous_, h, msg, wp, lp);
      StartEditing();
      return result;
    }
    case kEndEditing:
      EndEditing(wp != gui::VK_ESCAPE);
      break;
    case kEndAndRestartEditing:
      EndEditing(wp != gui::VK_ESCAPE);
      if (editing) gui::PostMessage(h, kStartEditing);
      break;
    case kStartEditing:
      StartEditing();
      break;
    case kEditingEnded:
      if (onEnd_)
        if (gui::ListView* listView = ListView()) onEnd_(*listView, RowOf(wp));
      break;
    case gui::WM_NCDESTROY: {
      // The boxes go with the list view; what is left is to pass the last message on.
      const gui::WindowProc previous = previous_;
      Detach();
      return gui::CallWindowProc(previous, h, msg, wp, lp);
    }
    default:
      break;
  }
  return gui::CallWindowProc(previous_, h, msg, wp, lp);
}

void TCellEditor::Detach() {
  editors_.clear();
  listView_ = 0;
}

// ---------------------------------------------------------------------------
// Editing

gui::Rect TCellEditor::BoxBounds(const gui::Rect& row, int left, int width) const {
  // One pixel taller than the row on each side: a row from 20 to 36 gives a box from 19 to 37.
  return gui::Rect{left, row.top - 1, left + width, row.bottom + 1};
}

void TCellEditor::StartEditing() {
  if (Editing()) EndEditing(true);
  if (busy_) return;
  gui::ListView* listView = ListView();
  if (!listView) return;
  // From here until it is reset, StartEditing and EndEditing return at once, so whatever the begin
  // handler or a focus change sets off cannot touch the half-built boxes. Each way out must reset
  // it.
  busy_ = true;
  const std::int32_t row = listView->firstSelected();
  if (onBegin_) onBegin_(*listView, row);
  // The begin handler may have done anything, the list view's destruction included.
  listView = ListView();
  if (!listView) {
    busy_ = false;
    return;
  }

  const gui::Rect rowBounds = listView->ItemRect(row);
  int x = rowBounds.left;
  gui::Handle target = 0;
  const gui::Point mouse = gui::ScreenToClient(listView_, gui::GetCursorPos());
  for (int i = 0; i < listView->columnCount(); ++i) {
    const int width = listView->columnWidth(i);
    const gui::Rect r = BoxBounds(rowBounds, x, width);
    gui::EditBox* box = gui::EditBox::Create(*listView);
    // Stops rather than skips, since a gap would shift the later boxes against their columns.
    if (!box) break;
    if (!target) target = box->handle();
    editors_.push_back(box->handle());
    box->SetBounds(r);
    x += width;
    box->SetFont(listView->font());  // a child control takes its parent's font
    box->SetDoubleBuffered(true);
    box->SetTabStop(true);
    box->SetText(cells_.CellText(row, i));
    box->SetExcludedChars(excluded_, excludedReason_);
    box->onKeyDown = [this](gui::Control&, int& key, unsigned) { BoxKeyDown(key); };
    box->onKeyUp = [](gui::Control&, int& key, unsigned) { BoxKeyUp(key); };
    box->SetVisible(true);
    box->Focus();
    // Counts from 1, as focusColumn_ does, so 3 picks the third box. With 0 the mouse decides: for
    // columns 50 and 80 wide from x 0, a mouse at 50 fits both boxes and the later one wins.
    const auto made = static_cast<std::int32_t>(editors_.size());
    if (focusColumn_ != 0) {
      if (focusColumn_ == made) target = box->handle();
    } else if (mouse.x >= r.left && mouse.x <= r.right) {
      target = box->handle();
    }
  }
  if (target) gui::SetFocus(target);

  savedTabStop_ = listView->tabStop();
  listView->SetTabStop(false);
  tabStopSaved_ = true;
  busy_ = false;
}

// Replaces the excluded set and applies to boxes made from now on, not to ones already open.
void TCellEditor::SetExcludedChar(char excluded, std::string reasonAnsi) {
  excluded_.assign(1, excluded);
  excludedReason_ = std::move(reasonAnsi);
}

void TCellEditor::EndEditing(bool keep) {
  if (busy_) return;
  busy_ = true;
  // Read once, so every box writes to the same row even if a write moves the selection.
  const std::int32_t row = Row();
  const std::vector<gui::Handle> boxes = editors_;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    gui::EditBox* box = gui::EditBox::FromHandle(boxes[i]);
    if (!box) continue;
    if (keep) cells_.SetCellText(row, static_cast<std::int32_t>(i), box->text());
    // Text and focus are read before the box is destroyed. The column is stored from 1, so a
    // restarted edit opens in the same one.
    if (box->focused()) focusColumn_ = static_cast<std::int32_t>(i) + 1;
    box->Destroy();
  }
  // Posted with the row, since the end handler runs later, when the selection may have moved on.
  if (!boxes.empty()) gui::PostMessage(listView_, kEditingEnded, RowParam(row));
  editors_.clear();
  busy_ = false;
  gui::ListView* listView = ListView();
  if (!listView) return;
  if (tabStopSaved_) listView->SetTabStop(savedTabStop_);
  listView->Focus();
}

// Brings the cells up to date while the boxes stay open.
void TCellEditor::WriteBack() {
  const std::int32_t row = Row();
  for (std::size_t i = 0; i < editors_.size(); ++i) {
    const gui::EditBox* box = gui::EditBox::FromHandle(editors_[i]);
    if (!box) continue;
    // A fill reads every cell, each read asks for this: only what differs is written.
    const auto column = static_cast<std::int32_t>(i);
    const std::string text = box->text();
    if (cells_.CellText(row, column) != text) cells_.SetCellText(row, column, text);
  }
}

void TCellEditor::PlaceBoxes() {
  const gui::ListView* listView = ListView();
  if (!listView || editors_.empty()) return;
  const gui::Rect rowBounds = listView->ItemRect(listView->firstSelected());
  int x = rowBounds.left;
  for (std::size_t i = 0; i < editors_.size(); ++i) {
    const int width = listView->columnWidth(static_cast<int>(i));
    const gui::Rect r = BoxBounds(rowBounds, x, width);
    x += width;
    // Moving a box repaints the list view below it: only a box that is out of place moves, so
    // the paint this runs in does not start another one.
    gui::EditBox* box = gui::EditBox::FromHandle(editors_[i]);
    if (box && box->bounds() != r) box->SetBounds(r);
  }
}

// ---------------------------------------------------------------------------
// The boxes' keys

void TCellEditor::BoxKeyDown(int& key) {
  switch (key) {
    case gui::VK_RETURN:
    case gui::VK_ESCAPE:
    case gui::VK_UP:
    case gui::VK_DOWN:
      break;
    default:
      return;
  }
  const auto vk = static_cast<gui::WParam>(key);
  gui::PostMessage(listView_, key == gui::VK_ESCAPE ? kEndEditing : kEndAndRestartEditing, vk);
  if (key != gui::VK_RETURN && key != gui::VK_ESCAPE) {
    // These queue behind the message above. Ending the edit writes the old row and posts
    // kStartEditing behind them in turn, so Down moves the selection first and the boxes open
    // again on the next row.
    gui::PostMessage(listView_, gui::WM_KEYDOWN, vk);
    gui::PostMessage(listView_, gui::WM_KEYUP, vk);
  }
}

void TCellEditor::BoxKeyUp(int& key) {
  // BoxKeyDown already posts a key-up to the list view, so the box's own is zeroed.
  if (key == gui::VK_UP || key == gui::VK_DOWN) key = 0;
}
