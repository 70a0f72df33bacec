/*
 * Implements the list view's calls as a thin layer over a data record that is looked up by window
 * handle instead of being kept in the object. Getters answer a neutral value when the record is
 * gone; setters change it, bring the scroll offsets back into range where the change could upset
 * them, and repaint. Rows exist only as state words, while columns are descriptions plus a
 * separate display order. Notifications that the parent reflects arrive in Default, which unpacks
 * them for the handlers.
 */
#include "platform/gui/ListView.h"

#include <algorithm>
#include <numeric>

#include "platform/gui/Canvas.h"
#include "platform/gui/ListViewData.h"
#include "platform/gui/Styles.h"

namespace gui {

using detail::FindListView;
using detail::ListViewData;

namespace {

constexpr int kMaxItems = 100'000'000;

// The length of the state vector is the row count; there is no second counter to keep in step.
int Count(const ListViewData& d) {
  return static_cast<int>(d.states.size());
}

// Accepts a null record, so callers can test the record and the index in one go.
bool IsColumn(const ListViewData* d, int column) {
  return d && column >= 0 && column < static_cast<int>(d->columns.size());
}

void Repaint(Handle h) {
  InvalidateRect(h, nullptr);
}

// Scroll offsets that a change of rows or columns left out of range come back inside it.
void ClampScroll(Handle h) {
  // Asking for the current offsets again is enough, because the scroll functions do the limiting.
  if (ListViewData* d = FindListView(h)) {
    detail::ScrollRowsTo(h, d->top);
    detail::ScrollXTo(h, d->scrollX);
  }
}

}  // namespace

ListView* ListView::Create(Control& parent, ListViewStyle style, unsigned options,
                           bool multiSelect) {
  // Has to come before the window is created, and runs on each Create, so registration must
  // tolerate being repeated.
  detail::RegisterListViewClass();
  Handle h = CreateWindowEx(WS_EX_CLIENTEDGE, kListViewClass, "",
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 200, 150, parent.handle());
  if (!h) return nullptr;
  auto* lv = new ListView(h);
  // Style and selection mode go straight into the record before SetOptions, whose clamping and
  // repaint then work with the final style.
  if (ListViewData* d = FindListView(h)) {
    d->style = style;
    d->multiSelect = multiSelect;
  }
  lv->SetOptions(options);
  return lv;
}

ListView* ListView::FromHandle(Handle h) {
  // The cast gives nullptr when the window belongs to another kind of control.
  return dynamic_cast<ListView*>(Control::FromHandle(h));
}

LResult ListView::Default(Message& msg) {
  if (msg.message != OCM_NOTIFY) return CallPrevious(msg);
  // Each record begins with a NotifyHeader, so the code can be read first and then tells which
  // full record the pointer may be cast to.
  auto* header = reinterpret_cast<NotifyHeader*>(msg.lParam);
  switch (header->code) {
    case LVN_ITEMCHANGED:
      if (onItemStateChanged) {
        auto* nm = reinterpret_cast<NMLISTVIEW*>(header);
        // The handler is copied because it may destroy the list view or replace itself while
        // running; the copy keeps the running function alive. For the same reason no member is
        // touched after the call, here and in the cases below.
        auto call = onItemStateChanged;
        call(*this, nm->iItem, nm->uOldState, nm->uNewState);
      }
      return 0;
    case LVN_COLUMNCLICK:
      if (onColumnClick) {
        auto call = onColumnClick;
        call(*this, reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
      }
      return 0;
    case NM_CUSTOMDRAW: {
      if (!onCustomDraw) return CDRF_DODEFAULT;
      auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
      auto call = onCustomDraw;
      // The two colours are passed by reference into the record, so what the handler writes there
      // is what the sender of the notification reads back. The handler's answer is returned
      // unchanged.
      return static_cast<LResult>(call(*this, cd->dwDrawStage, static_cast<int>(cd->dwItemSpec),
                                       cd->iSubItem, cd->uItemState, cd->clrText, cd->clrTextBk,
                                       *cd->canvas));
    }
    case HDN_ENDTRACK:
      if (onColumnResized) {
        auto* nm = reinterpret_cast<NMHEADER*>(header);
        auto call = onColumnResized;
        call(*this, nm->iItem, nm->width);
      }
      return 0;
    default:
      return CallPrevious(msg);
  }
}

// ---- Style and options ----

ListViewStyle ListView::viewStyle() const {
  ListViewData* d = FindListView(handle());
  return d ? d->style : ListViewStyle::Report;
}

void ListView::SetViewStyle(ListViewStyle style) {
  ListViewData* d = FindListView(handle());
  if (!d || d->style == style) return;
  d->style = style;
  ClampScroll(handle());
  Repaint(handle());
}

unsigned ListView::options() const {
  ListViewData* d = FindListView(handle());
  return d ? d->options : 0;
}

void ListView::SetOptions(unsigned options) {
  ListViewData* d = FindListView(handle());
  if (!d) return;
  // True only when check boxes go from off to on; setting the same options again leaves the rows
  // alone.
  bool boxesNow = (options & LVS_EX_CHECKBOXES) && !(d->options & LVS_EX_CHECKBOXES);
  d->options = options;
  if (boxesNow) {
    for (auto& s : d->states) {
      // Image index 1 becomes 0x1000 in the state word. Rows that already carry an image keep it,
      // and as turning the option off clears nothing, a row ticked before (0x2000) is ticked again
      // when the boxes return.
      if (!(s & LVIS_STATEIMAGEMASK)) s = static_cast<std::uint16_t>(s | IndexToStateImageMask(1));
    }
  }
  ClampScroll(handle());
  Repaint(handle());
}

bool ListView::multiSelect() const {
  ListViewData* d = FindListView(handle());
  return d && d->multiSelect;
}

void ListView::SetMultiSelect(bool on) {
  // Only the mode changes; rows that are selected stay as they are.
  if (ListViewData* d = FindListView(handle())) d->multiSelect = on;
}

// ---- Rows ----

int ListView::itemCount() const {
  ListViewData* d = FindListView(handle());
  return d ? Count(*d) : 0;
}

void ListView::SetItemCount(int count) {
  ListViewData* d = FindListView(handle());
  if (!d) return;
  // Out-of-range counts are pulled to the nearest limit instead of being refused.
  count = std::clamp(count, 0, kMaxItems);
  // Rows are added or removed at the end, so the others keep their state. Going from 5 rows to 3
  // erases 2 rows starting at row 3; an unchanged count erases none.
  if (count > Count(*d)) {
    detail::InsertRows(*d, Count(*d), count - Count(*d));
  } else {
    detail::EraseRows(*d, count, Count(*d) - count);
  }
  ClampScroll(handle());
  Repaint(handle());
}

bool ListView::InsertItem(int position) {
  ListViewData* d = FindListView(handle());
  // A position equal to the count is allowed and appends the row.
  if (!d || position < 0 || position > Count(*d) || Count(*d) >= kMaxItems) return false;
  detail::InsertRows(*d, position, 1);
  // No clamping is needed here, since an extra row cannot leave the scroll offset past the end.
  Repaint(handle());
  return true;
}

bool ListView::DeleteItem(int row) {
  ListViewData* d = FindListView(handle());
  if (!d || row < 0 || row >= Count(*d)) return false;
  detail::EraseRows(*d, row, 1);
  ClampScroll(handle());
  Repaint(handle());
  return true;
}

void ListView::DeleteAllItems() {
  SetItemCount(0);
}

void ListView::RedrawItems(int first, int last) {
  // Bounds are limited by the loop itself: a negative first starts at row 0, and a last beyond the
  // end stops at the final row, so a huge range costs no more than the real rows.
  for (int row = std::max(0, first); row <= last && row < itemCount(); ++row) {
    detail::InvalidateRow(handle(), row);
  }
}

unsigned ListView::itemState(int row, unsigned mask) const {
  ListViewData* d = FindListView(handle());
  if (!d || row < 0 || row >= Count(*d)) return 0;
  return d->states[static_cast<size_t>(row)] & mask;
}

void ListView::SetItemState(int row, unsigned state, unsigned mask) {
  detail::SetRowStates(handle(), row, state, mask);
}

int ListView::firstSelected() const {
  ListViewData* d = FindListView(handle());
  return d ? d->firstSelected : -1;
}

int ListView::nextSelected(int after) const {
  ListViewData* d = FindListView(handle());
  // The search lives in the shared helper and starts behind the given row, so a caller can walk
  // the selection by feeding each answer back until it gets -1.
  return d ? detail::NextSelectedAfter(*d, after) : -1;
}

int ListView::selectedCount() const {
  ListViewData* d = FindListView(handle());
  return d ? d->selectedCount : 0;
}

int ListView::focusedRow() const {
  ListViewData* d = FindListView(handle());
  return d ? d->focused : -1;
}

// ---- Columns ----

int ListView::AddColumn(std::string_view captionAnsi, int align, int width) {
  ListViewData* d = FindListView(handle());
  if (!d) return -1;
  int index = static_cast<int>(d->columns.size());
  d->columns.push_back({std::string(captionAnsi), align, 0, -1});
  // The new column is shown rightmost, whatever order the others have been dragged into.
  d->order.push_back(index);
  // Comes last because sizing needs the column to be in the record already: SetColumnWidth ignores
  // an index that is not there, and automatic widths are measured from its contents.
  SetColumnWidth(index, width);
  return index;
}

int ListView::columnCount() const {
  ListViewData* d = FindListView(handle());
  return d ? static_cast<int>(d->columns.size()) : 0;
}

bool ListView::DeleteColumn(int column) {
  ListViewData* d = FindListView(handle());
  if (!IsColumn(d, column)) return false;
  d->columns.erase(d->columns.begin() + column);
  // The order holds column indexes by display position, so the deleted index goes and higher ones
  // move down by one. Deleting column 0 from the order 2, 0, 1 leaves 2, 1, which becomes 1, 0.
  // The search relies on the order naming every column exactly once.
  d->order.erase(std::find(d->order.begin(), d->order.end(), column));
  for (int& c : d->order) {
    if (c > column) --c;
  }
  ClampScroll(handle());
  Repaint(handle());
  return true;
}

void ListView::DeleteAllColumns() {
  ListViewData* d = FindListView(handle());
  if (!d) return;
  d->columns.clear();
  d->order.clear();
  ClampScroll(handle());
  Repaint(handle());
}

std::string ListView::columnCaption(int column) const {
  ListViewData* d = FindListView(handle());
  return IsColumn(d, column) ? d->columns[static_cast<size_t>(column)].caption : std::string();
}

void ListView::SetColumnCaption(int column, std::string_view captionAnsi) {
  ListViewData* d = FindListView(handle());
  if (!IsColumn(d, column)) return;
  d->columns[static_cast<size_t>(column)].caption = std::string(captionAnsi);
  Repaint(handle());
}

int ListView::columnAlign(int column) const {
  ListViewData* d = FindListView(handle());
  return IsColumn(d, column) ? d->columns[static_cast<size_t>(column)].align : 0;
}

void ListView::SetColumnAlign(int column, int align) {
  ListViewData* d = FindListView(handle());
  if (!IsColumn(d, column)) return;
  d->columns[static_cast<size_t>(column)].align = align;
  Repaint(handle());
}

int ListView::columnImage(int column) const {
  ListViewData* d = FindListView(handle());
  return IsColumn(d, column) ? d->columns[static_cast<size_t>(column)].image : -1;
}

void ListView::SetColumnImage(int column, int image) {
  ListViewData* d = FindListView(handle());
  if (!IsColumn(d, column)) return;
  // Any value below -1 is stored as -1, the one mark for no image.
  d->columns[static_cast<size_t>(column)].image = std::max(-1, image);
  Repaint(handle());
}

int ListView::columnWidth(int column) const {
  ListViewData* d = FindListView(handle());
  return IsColumn(d, column) ? d->columns[static_cast<size_t>(column)].width : 0;
}

void ListView::SetColumnWidth(int column, int width) {
  ListViewData* d = FindListView(handle());
  if (!IsColumn(d, column)) return;
  // Negative widths ask for measuring, and values below -2 are raised to it, so -5 sizes to the
  // caption like LVSCW_AUTOSIZE_USEHEADER.
  if (width < 0) width = detail::AutoWidth(handle(), *d, column, std::max(width, -2));
  // Measuring can call the owner's cellText, which may destroy the list view, so the record is
  // looked up again before it is written.
  if (!(d = FindListView(handle()))) return;
  d->columns[static_cast<size_t>(column)].width = width;
  ClampScroll(handle());
  Repaint(handle());
}

std::vector<int> ListView::columnOrder() const {
  ListViewData* d = FindListView(handle());
  return d ? d->order : std::vector<int>{};
}

bool ListView::SetColumnOrder(const std::vector<int>& order) {
  ListViewData* d = FindListView(handle());
  if (!d || order.size() != d->columns.size()) return false;
  // The new order must name each column once: its sorted copy has to equal 0, 1, 2 and so on. With
  // three columns 2, 0, 1 passes, while 0, 0, 2 is refused and the old order stays. DeleteColumn
  // depends on this.
  std::vector<int> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  std::vector<int> expected(order.size());
  std::iota(expected.begin(), expected.end(), 0);
  if (sorted != expected) return false;
  d->order = order;
  Repaint(handle());
  return true;
}

// ---- Geometry ----

int ListView::rowHeight() const {
  ListViewData* d = FindListView(handle());
  return d ? detail::RowHeightOf(*d) : 0;
}

int ListView::headerHeight() const {
  ListViewData* d = FindListView(handle());
  return d ? detail::HeaderHeightOf(*d) : 0;
}

Rect ListView::ItemRect(int row) const {
  ListViewData* d = FindListView(handle());
  // The layout is computed anew for each geometry question instead of being cached, so the answer
  // fits the current columns, scroll offsets and size.
  return d ? detail::RowRect(*d, row, detail::ComputeLayout(*d)) : Rect{};
}

Rect ListView::SubItemRect(int row, int column) const {
  ListViewData* d = FindListView(handle());
  if (!d || column < 0) return {};
  // Column 0 stands for the whole row here, so its own cell rectangle cannot be had through this
  // call.
  if (column == 0) return ItemRect(row);
  return detail::CellRect(*d, row, column, detail::ComputeLayout(*d));
}

ListViewHit ListView::HitTest(Point client) const {
  ListViewData* d = FindListView(handle());
  return d ? detail::HitTestAt(*d, client, detail::ComputeLayout(*d)) : ListViewHit{};
}

int ListView::topIndex() const {
  ListViewData* d = FindListView(handle());
  return d ? d->top : 0;
}

int ListView::countPerPage() const {
  ListViewData* d = FindListView(handle());
  return d ? detail::ComputeLayout(*d).fullRows : 0;
}

int ListView::horizontalOffset() const {
  ListViewData* d = FindListView(handle());
  return d ? d->scrollX : 0;
}

void ListView::Scroll(int dx, int dy) {
  ListViewData* d = FindListView(handle());
  if (!d) return;
  // Division drops the remainder toward zero: with rows 18 pixels high, 40 scrolls two rows and
  // -17 none. The lower limit of 1 prevents a division by zero.
  int rows = dy / std::max(1, detail::RowHeightOf(*d));
  detail::ScrollXTo(handle(), d->scrollX + dx);
  // Looked up again because the sideways scroll may have ended the record's life; the row offset
  // is then read fresh as well.
  if ((d = FindListView(handle()))) detail::ScrollRowsTo(handle(), d->top + rows);
}

void ListView::EnsureVisible(int row) {
  detail::EnsureRowVisible(handle(), row);
}

// ---- Look ----

Colour ListView::textColour() const {
  ListViewData* d = FindListView(handle());
  return d ? d->textColour : 0;
}

void ListView::SetTextColour(Colour c) {
  if (ListViewData* d = FindListView(handle())) d->textColour = c;
  Repaint(handle());
}

Colour ListView::textBackground() const {
  ListViewData* d = FindListView(handle());
  return d ? d->textBackground : 0;
}

void ListView::SetTextBackground(Colour c) {
  if (ListViewData* d = FindListView(handle())) d->textBackground = c;
  Repaint(handle());
}

ImageList* ListView::imageList(ListViewImages which) const {
  ListViewData* d = FindListView(handle());
  if (!d) return nullptr;
  switch (which) {
    case ListViewImages::Normal:
      return d->normalImages;
    case ListViewImages::Small:
      return d->smallImages;
    // The default branch serves the state images, here and in SetImageList, so both must keep
    // treating unlisted values alike.
    default:
      return d->stateImages;
  }
}

void ListView::SetImageList(ListViewImages which, ImageList* list) {
  ListViewData* d = FindListView(handle());
  if (!d) return;
  switch (which) {
    case ListViewImages::Normal:
      // Just the pointer is stored. Passing null takes the list back, which the owner must do
      // before destroying a list that is still in use here.
      d->normalImages = list;
      break;
    case ListViewImages::Small:
      d->smallImages = list;
      break;
    default:
      d->stateImages = list;
      break;
  }
  ClampScroll(handle());
  Repaint(handle());
}

void ListView::BeginUpdate() {
  ListViewData* d = FindListView(handle());
  // Only the outermost call switches drawing off; nested calls just raise the depth.
  if (d && d->updateDepth++ == 0) SendMessage(handle(), WM_SETREDRAW, 0);
}

void ListView::EndUpdate() {
  ListViewData* d = FindListView(handle());
  // The depth test ignores an EndUpdate without a BeginUpdate. After two begins, the first end
  // lowers the depth to 1 and sends nothing; the second reaches 0 and turns drawing on again.
  if (d && d->updateDepth > 0 && --d->updateDepth == 0) SendMessage(handle(), WM_SETREDRAW, 1);
}

}  // namespace gui
