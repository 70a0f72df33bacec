// The string table's window: the list view that shows the grid, its notifications, the table's
// own cell painting and the drop-down editor.

#include <limits>

#include "platform/gui/Colour.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/Screen.h"
#include "table/znStringTable.h"

namespace {

using stringtable::StateChange;

// The setting is a raw byte, so a value past the last style falls back to large icons and is not
// cast to an enumerator that does not exist.
gui::ListViewStyle ViewStyle(std::uint8_t style) {
  return style <= static_cast<std::uint8_t>(gui::ListViewStyle::ReportNoHeader)
             ? static_cast<gui::ListViewStyle>(style)
             : gui::ListViewStyle::LargeIcons;
}

// Half of a pixel distance, rounded to the nearest integer with halves to even.
int HalfToEven(int distance) {
  // 5 gives 2 (2.5 goes down to even) and 7 gives 4 (3.5 goes up to even). The rounding holds for
  // positive distances, the only ones PlaceDropDown passes.
  const int half = distance / 2;
  return distance % 2 != 0 && half % 2 != 0 ? half + 1 : half;
}

}  // namespace

// The form hook goes first, before the early return, because its handler captures this table and
// has to be removed even when the list view is already gone.
TznStringTable::~TznStringTable() {
  StopWatchingFormClose();
  gui::ListView* listView = ListView();
  if (!listView) return;
  listEditor_.reset();
  if (gui::DropDownList* list = DropDown()) {
    // Cleared before the two calls below, so that no selection change they raise can reach
    // DropDownPicked while the table is being torn down.
    list->onSelChange = nullptr;
    list->SetText("");
    list->Destroy();
  }
  // These callbacks capture this table, while the list view still exists at this point; one left
  // in place would call into a destroyed object.
  listView->cellText = nullptr;
  listView->rowImage = nullptr;
  listView->onColumnClick = nullptr;
  listView->onItemStateChanged = nullptr;
  listView->onCustomDraw = nullptr;
  listView->onColumnResized = nullptr;
  // The image lists go before the list view does.
  listView->SetImageList(gui::ListViewImages::Small, nullptr);
  listView->SetImageList(gui::ListViewImages::Normal, nullptr);
  listView->SetImageList(gui::ListViewImages::State, nullptr);
}

// Looks the view up by its handle on each call, so the answer turns null once the window is
// destroyed. Callers fetch it afresh and test it before use.
gui::ListView* TznStringTable::ListView() const {
  return Control && !Destroyed() ? gui::ListView::FromHandle(Control->handle()) : nullptr;
}

// The drop-down is created on the list view, so its stored handle is only looked up while the list
// view exists.
gui::DropDownList* TznStringTable::DropDown() const {
  return ListView() ? gui::DropDownList::FromHandle(dropDown_) : nullptr;
}

// The order matters: CreateListView passes the cell separator to the in-place editor and fills its
// images from the icon list, so both are prepared before it. The form is hooked last, once the
// view and its contents are in place.
void TznStringTable::Init() {
  // A negative maximum means no limit; DropDownTakesRow can then compare the item count with it
  // directly.
  if (DropDownMax < 0) DropDownMax = std::numeric_limits<std::int32_t>::max();
  // In-place editing wins when both settings are on: no drop-down is created then.
  dropDownActive_ = DropDownEdit && !InPlaceEdit;
  FixSeparators();
  CreateIconList(gui::GetSystemMetrics(gui::SM_CXICON));
  CreateListView();
  if (gui::ListView* listView = ListView()) {
    listView->onColumnClick = [this](gui::ListView&, int column) { ColumnClicked(column); };
    listView->onCustomDraw = [this](gui::ListView&, unsigned stage, int row, int column,
                                    unsigned state, gui::Colour& text, gui::Colour& background,
                                    gui::Canvas& canvas) {
      return CustomDraw(stage, row, column, state, text, background, canvas);
    };
    // A width changed in the view is written back to the grid, so that rebuilding the columns from
    // the grid keeps it.
    listView->onColumnResized = [this](gui::ListView&, int column, int width) {
      if (stringtable::GridColumn* c = Grid().Column(column)) c->width = width;
    };
  }
  TZNWin::Init();
  if (ListView()) {
    // Before CreateDropDown, which copies the list view's background colour.
    ApplyColours();
    if (dropDownActive_) CreateDropDown();
    // Attached only after the base initialisation and the colours, so that state changes raised
    // during those steps do not fire onSelect or onCheck.
    ListView()->onItemStateChanged = [this](gui::ListView&, int row, unsigned oldState,
                                            unsigned newState) {
      ItemStateChanged(row, oldState, newState);
    };
  }
  BuildInitialContent();
  WatchFormClose();
}

// ---------------------------------------------------------------------------
// Closing the form with unsaved changes

void TznStringTable::WatchFormClose() {
  if (!Parent || !ListView()) return;
  // WM_CLOSE goes to the top-level window, which need not be the direct parent, so that is the
  // window hooked.
  watchedForm_ = gui::GetTopLevel(Parent->handle());
  if (!watchedForm_) return;
  previousFormProc_ = gui::SetWindowProc(
      watchedForm_, [this](gui::Handle h, unsigned msg, gui::WParam wp, gui::LParam lp) {
        // Marker 0: the user or the system asks; a parent form passing its close down does not.
        if (msg == gui::WM_CLOSE && wp == 0 && !MayClose()) return gui::LResult{0};
        // Everything else reaches the form's own procedure. A refused close returns before this
        // call, so the form does not learn of it.
        return gui::CallWindowProc(previousFormProc_, h, msg, wp, lp);
      });
}

void TznStringTable::StopWatchingFormClose() {
  // The form may already be destroyed, and its handle is then no longer usable. Zeroing the handle
  // below turns a second call into a no-op.
  if (watchedForm_ && gui::IsWindow(watchedForm_))
    gui::SetWindowProc(watchedForm_, previousFormProc_);
  watchedForm_ = 0;
}

// Decides whether the form may close. Text still in an open editor is written back first, since
// otherwise Unsaved() would not count it and the last edit could be lost without a question.
bool TznStringTable::MayClose() {
  CommitEdits();
  if (!Unsaved()) return true;
  const int answer =
      gui::MessageBox(watchedForm_, Ansi("Сохранить изменения в таблице?").view(),
                      gui::GetWindowText(watchedForm_), gui::MB_YESNOCANCEL | gui::MB_ICONQUESTION);
  // No discards the changes and lets the form close. Cancel, like any answer other than Yes, keeps
  // it open.
  if (answer == gui::IDNO) return true;
  if (answer != gui::IDYES) return false;
  doSave(EmptyData, 1);
  return !Unsaved();  // a save that did not happen keeps the window open
}

void TznStringTable::CreateListView() {
  if (!Parent) return;
  unsigned options = gui::LVS_EX_INFOTIP | gui::LVS_EX_UNDERLINEHOT;
  if (TrackSelect) options |= gui::LVS_EX_TRACKSELECT;
  if (HeaderDragDrop) options |= gui::LVS_EX_HEADERDRAGDROP;
  if (CheckBoxes) options |= gui::LVS_EX_CHECKBOXES;
  if (FlatScrollBars) options |= gui::LVS_EX_FLATSB;
  if (GridLines) options |= gui::LVS_EX_GRIDLINES;
  if (RowSelect) options |= gui::LVS_EX_FULLROWSELECT;
  if (Icons()) {
    // The view gets plain pointers to this list, which the table owns; the destructor therefore
    // detaches them. The same images serve as small and normal ones.
    images_ = std::make_unique<gui::ImageList>(Icons()->IconSize());
    SyncImageList();
  }
  TListViewSetup setup;
  setup.style = ViewStyle(Style);
  setup.options = options;
  // The drop-down edits one row at a time, so DropDownEdit rules out multiple selection, even when
  // in-place editing keeps the drop-down itself inactive.
  setup.multiSelect = MultiSelect && !DropDownEdit;
  setup.smallImages = images_.get();
  setup.normalImages = images_.get();
  setup.stateImages = StateIcons ? StateImageList.get() : nullptr;

  gui::ListView* listView = nullptr;
  if (InPlaceEdit) {
    // The returned handler keeps a reference to the link, not a copy: it uses what the link holds
    // when it fires, and it must not outlive the table.
    auto fire = [](const TLink& link) {
      return [&link](gui::ListView&, std::int32_t row) { FireInteger(link, row); };
    };
    listView = TCellEditor::NewListEdit(*Parent, setup, *this, fire(onEndEdit), fire(onBeginEdit),
                                        listEditor_);
    // The table file has no escaping: a separator typed into a cell would split it on loading.
    if (listEditor_) listEditor_->SetExcludedChar(CellSeparator(), SeparatorRefusedText());
  } else {
    listView = NewTableListView(*Parent, setup);
  }
  if (!listView) return;
  // Cell text and row images stay in the grid and are fetched on demand. A changed row therefore
  // only needs a redraw, and new rows only a count.
  listView->cellText = [this](int row, int column) { return Grid().Cell(row, column); };
  if (Icons()) listView->rowImage = [this](int row) { return Grid().RowImage(row); };
  // ListView() finds the view through Control. It is set before SetView, so that requests from the
  // contents, such as ColumnsChanged, do not find a null view and do nothing.
  Control = listView;
  SetView(this);
}

std::string TznStringTable::SeparatorRefusedText() const {
  std::string text = Ansi("Символ «").str();
  text += CellSeparator();
  text += Ansi("» разделяет ячейки в файле таблицы, в ячейке его быть не может.").view();
  return text;
}

// Needs a live list view, which Init checks. The box starts hidden; CheckDropDown places and shows
// it once a row has taken the focus.
void TznStringTable::CreateDropDown() {
  gui::ListView* listView = ListView();
  gui::DropDownList* list = gui::DropDownList::Create(*listView);
  if (!list) return;
  dropDown_ = list->handle();
  list->SetVisible(false);
  list->SetColour(listView->colour());
  if (DropDownColor) {
    gui::Font font = list->font();
    font.colour = gui::ResolveColour(TextColor);
    list->SetFont(font);
  }
  list->onSelChange = [this](gui::Control&) { DropDownPicked(); };
}

// Refills the whole list in icon order, so an image number means the same icon here and in the
// icon list. Needs both images_ and Icons() to exist.
void TznStringTable::SyncImageList() {
  images_->SetBackground(gui::ResolveColour(ImageBkColor));
  images_->Clear();
  for (std::int32_t i = 0; i < Icons()->Count(); ++i) images_->Add(Icons()->Icon(i));
}

// ---------------------------------------------------------------------------
// What the contents ask of the window

void TznStringTable::BeginUpdate() {
  if (gui::ListView* listView = ListView()) listView->BeginUpdate();
}

void TznStringTable::EndUpdate() {
  if (gui::ListView* listView = ListView()) listView->EndUpdate();
}

void TznStringTable::ApplyColours() {
  gui::ListView* listView = ListView();
  if (!listView) return;
  listView->SetTextColour(gui::ResolveColour(TextColor));
  listView->SetTextBackground(gui::ResolveColour(TextBkColor));
  listView->SetColour(gui::ResolveColour(BackColor));
}

void TznStringTable::Repaint() {
  if (gui::ListView* listView = ListView()) listView->Invalidate();
}

void TznStringTable::CommitEdits() {
  if (TCellEditor* editor = ListEditor()) editor->WriteBack();
}

// Rebuilds all columns from the grid. The updates are bracketed so that the view does not redraw
// for each column.
void TznStringTable::ColumnsChanged() {
  gui::ListView* listView = ListView();
  if (!listView) return;
  listView->BeginUpdate();
  listView->DeleteAllColumns();
  for (std::int32_t i = 0; i < Grid().ColumnCount(); ++i) {
    stringtable::GridColumn& column = *Grid().Column(i);
    const int index = listView->AddColumn(column.caption.view(), column.align, column.width);
    // An image of -1 means the column header has none.
    if (column.image != -1) listView->SetColumnImage(index, column.image);
    // Sizing to the contents or the caption is done now; from here on the width is pixels.
    column.width = listView->columnWidth(index);
  }
  listView->EndUpdate();
}

void TznStringTable::RowInserted(std::int32_t row) {
  if (gui::ListView* listView = ListView()) listView->InsertItem(row);
}

void TznStringTable::RowChanged(std::int32_t row) {
  if (gui::ListView* listView = ListView()) listView->RedrawItems(row, row);
}

void TznStringTable::RowsReplaced() {
  gui::ListView* listView = ListView();
  if (!listView) return;
  // Boxes still open belong to a row that is gone: what they hold has no row to go to.
  if (TCellEditor* editor = ListEditor(); editor && editor->Editing()) editor->EndEditing(false);
  listView->DeleteAllItems();
  listView->SetItemCount(Grid().RowCount());
}

void TznStringTable::IconsChanged() {
  // images_ exists only if the table had an icon list when the list view was created.
  if (images_) SyncImageList();
  Repaint();
}

std::string TznStringTable::CellText(std::int32_t row, std::int32_t column) const {
  return std::string(Grid().Cell(row, column));
}

void TznStringTable::SetCellText(std::int32_t row, std::int32_t column, std::string_view text) {
  // Writing back the same text, as an editor closed without a change may do, neither marks the
  // table unsaved nor redraws the row. A cell outside the grid is ignored.
  if (!Grid().HasCell(row, column) || Grid().Cell(row, column) == text) return;
  MarkUnsaved();
  Grid().SetCell(row, column, text);
  RowChanged(row);
}

// ---------------------------------------------------------------------------
// Notifications

void TznStringTable::ColumnClicked(int column) {
  // Mode 0 sends the column's caption and mode 1 its index; with other modes a click fires no
  // event.
  if (ColumnClickMode == 0) {
    const gui::ListView* listView = ListView();
    FireString(onColumnClick, AnsiString(listView ? listView->columnCaption(column) : ""));
  } else if (ColumnClickMode == 1) {
    FireInteger(onColumnClick, column);
  }
}

void TznStringTable::ItemStateChanged(int row, unsigned oldState, unsigned newState) {
  // Hidden on each state change, before it is classified, so that the box does not stay over a row
  // that has lost the focus. DropDownTakesRow then prepares it for the new row.
  if (dropDownActive_)
    if (gui::DropDownList* list = DropDown()) list->SetVisible(false);
  const StateChange change = stringtable::ClassifyStateChange(oldState, newState);
  if (change == StateChange::Focused) {
    if (dropDownActive_) DropDownTakesRow(row);
    if (SelectEvent) FireInteger(onSelect, row);
  } else if (change != StateChange::None) {
    // The event carries the row with the check state, 1 or 0, chained behind it. Both values are
    // locals, so the chain is valid only during the call.
    TData checked;
    MakeInteger(checked, change == StateChange::Checked ? 1 : 0);
    TData rowValue;
    MakeInteger(rowValue, row);
    rowValue.Next = &checked;
    FireCopy(onCheck, rowValue);
  }
}

stringtable::CellLook TznStringTable::Look() const {
  stringtable::CellLook look;
  look.rowSelect = RowSelect;
  look.gridLines = GridLines;
  look.edge3D = Edge3D;
  look.edgeStyle = EdgeStyle;
  look.textShadow = TextShadow;
  look.textColour = TextColor;
  look.textBkColour = TextBkColor;
  return look;
}

// Each stage's answer asks for the next one: the whole paint, then each row, then each cell.
// Leaving out an answer would end the sequence there, and PaintSubItem would not be reached.
unsigned TznStringTable::CustomDraw(unsigned stage, int row, int column, unsigned itemState,
                                    gui::Colour& textColour, gui::Colour& backgroundColour,
                                    gui::Canvas& canvas) {
  unsigned answer = gui::CDRF_DODEFAULT;
  if (stage == gui::CDDS_PREPAINT) {
    // Measured once per paint; PaintSubItem reuses the result for each cell.
    cellMetrics_ = stringtable::MeasureCellMetrics(canvas);
    answer = gui::CDRF_NOTIFYITEMDRAW;
  } else if (stage == gui::CDDS_ITEMPREPAINT) {
    const std::uint32_t colourValue = Grid().RowData(row);
    // A row value of 0x0C00FFFF sets the background to 0x00FFFF and the text to palette entry 12,
    // 0xFF0000. With ItemColors off, the value stays in the grid without effect.
    if (colourValue != 0 && ItemColors)
      stringtable::ApplyRowColour(colourValue, textColour, backgroundColour);
    answer = gui::CDRF_NOTIFYSUBITEMDRAW;
  } else if (stage == (gui::CDDS_ITEMPREPAINT | gui::CDDS_SUBITEM) && (Style == 3 || Style == 4) &&
             CellDraw) {
    PaintSubItem(row, column, itemState, textColour, backgroundColour, canvas);
    answer = gui::CDRF_SKIPDEFAULT;
  }
  // Runs at each stage, whatever the answer: painting is what shows a pending drop-down and what
  // notices that the list has scrolled.
  CheckDropDown();
  return answer;
}

void TznStringTable::PaintSubItem(int row, int column, unsigned itemState, gui::Colour textColour,
                                  gui::Colour backgroundColour, gui::Canvas& canvas) {
  const gui::ListView* listView = ListView();
  if (!listView) return;
  stringtable::CellToPaint cell;
  cell.bounds = listView->SubItemRect(row, column);
  // For column 0 a Win32 list view reports the rectangle of the whole row; without this cut the
  // first cell would be laid out across all columns.
  if (column == 0) cell.bounds.right = cell.bounds.left + listView->columnWidth(0);
  cell.column = column;
  cell.align = listView->columnAlign(column);
  cell.selected = (itemState & gui::CDIS_SELECTED) != 0;
  cell.textColour = textColour;
  cell.backgroundColour = backgroundColour;
  cell.text = Grid().Cell(row, column);
  // The list view draws the check box and the row image over the cell's left end afterwards;
  // the text starts after them.
  if (column == 0) cell.textIndent = FirstColumnOffset();
  stringtable::PaintCell(canvas, cell, Look(), cellMetrics_);
}

// With an IconSize of 16, check boxes and row icons together give 16 + 16 + 2 = 34 pixels. Cell
// painting and PlaceDropDown both use this value, so a change moves the text and the box alike.
int TznStringTable::FirstColumnOffset() const {
  int offset = 0;
  if (CheckBoxes) offset += IconSize;
  if (Icons()) offset += IconSize;
  if (StateImageList || CheckBoxes) offset += 2;
  return offset;
}

// ---------------------------------------------------------------------------
// The drop-down editor

void TznStringTable::DropDownTakesRow(std::int32_t row) {
  gui::ListView* listView = ListView();
  gui::DropDownList* list = DropDown();
  if (!listView || !list) return;
  dropDownRow_ = row;
  dropDownTop_ = listView->topIndex();
  list->SetSelected(0);
  const std::string text(Grid().Cell(row, DropDownColumn));
  // An empty item at the front serves as a marker for "nothing found". With items "a" and "b", a
  // cell "b" selects index 2, while "x" leaves 0 and is appended. An item "Monday" counts as found
  // for a cell "Mon", so "Mon" is not added. The list grows from row to row until it holds
  // DropDownMax items.
  if (DropDownAdd && list->count() < DropDownMax) {
    if (list->Insert(0, "") == gui::CB_ERR) list->Append("");
    list->SetSelected(0);
    list->SelectPrefix(text);
    // The selection stays on the empty item when no item begins with the cell's text: then the
    // text goes to the end of the list.
    const int found = list->selected();
    // Removing the marker shifts the later items down by one, so the text is selected again below
    // and the old index is not reused.
    list->Delete(0);
    if (found <= 0) list->Append(text);
    list->SelectPrefix(text);
  } else {
    // Nothing is added here; if no item matches, the first one stays selected.
    list->SelectPrefix(text);
  }
  dropDownPending_ = true;
}

void TznStringTable::DropDownPicked() {
  if (!dropDownActive_) return;
  gui::DropDownList* list = DropDown();
  if (!list) return;
  // Goes to the row remembered when the drop-down was prepared. Picking the text the cell already
  // holds changes nothing, but the event below still fires.
  SetCellText(dropDownRow_, DropDownColumn, list->item(list->selected()));
  list->SetVisible(false);
  FireString(onDropDownSelect, AnsiString(Grid().Cell(dropDownRow_, DropDownColumn)));
}

void TznStringTable::CheckDropDown() {
  if (!dropDownActive_) return;
  gui::ListView* listView = ListView();
  gui::DropDownList* list = DropDown();
  if (!listView || !list) return;
  // Once the list has scrolled, the box would sit over the wrong row. It is hidden and no longer
  // pending, so scrolling back does not bring it up again; that takes a new focus change.
  if (listView->topIndex() != dropDownTop_) {
    dropDownPending_ = false;
    list->SetVisible(false);
  }
  if (!dropDownPending_) return;
  PlaceDropDown(*list, *listView);
  list->SetVisible(true);
  // Later paints then leave the shown box where it is.
  dropDownPending_ = false;
}

void TznStringTable::PlaceDropDown(gui::DropDownList& list, const gui::ListView& listView) {
  const gui::Rect cell = listView.SubItemRect(dropDownRow_, DropDownColumn);
  int left = cell.left;
  int width = listView.columnWidth(DropDownColumn);
  int top = cell.top;
  const int height = list.closedHeight();
  // Centres a box lower than the row icons: with an IconSize of 32 and a height of 21, the
  // distance 11 moves it down by 6. A taller box stays at the cell's top.
  if (height < IconSize) top += HalfToEven(IconSize - height);
  // When the list view draws the cell, the box starts after the check box and icon, and its right
  // edge stays put: an offset of 34 in a 100-pixel column leaves 66. With CellDraw on, it covers
  // the full column width.
  if (DropDownColumn == 0 && !CellDraw) {
    const int offset = FirstColumnOffset();
    left += offset;
    width -= offset;
  }
  list.SetBounds(gui::Rect::FromSize(left, top, width, height));
}
