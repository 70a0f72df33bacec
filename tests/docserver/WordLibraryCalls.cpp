/*
 * Performs document operations as chains of property and method calls on the application object,
 * looked up by name. Each operation starts again from app, and several fetch Selection or Find
 * anew for every step, so what one step sets has to persist in the application until the next. A
 * failed step makes the operation return false, and what earlier steps changed is not undone.
 */
#include "tests/docserver/WordLibraryCalls.h"

#include "tests/docserver/DispatchDriver.h"

namespace zn::doctest {

using namespace automation;

namespace {

// Holds one reference and releases it at scope end.
class Held {
 public:
  // Takes over a reference the caller already owns, so there is no AddRef; null is allowed and
  // releases nothing. A copy would release the same reference twice, hence the deleted copy
  // operations.
  explicit Held(IDispatch* object) : object_(object) {}
  ~Held() {
    if (object_) object_->Release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  IDispatch* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  IDispatch* object_;
};

// A value that cannot be converted counts as false. VARIANT_TRUE is -1, so the result is compared
// with VARIANT_FALSE rather than with 1.
bool ToBool(const Variant& value) {
  Variant converted;
  if (Failed(VariantChangeType(&converted, &value, 0, VT_BOOL))) return false;
  return converted.boolVal != VARIANT_FALSE;
}

bool ToInt(const Variant& value, std::int32_t& out) {
  Variant converted;
  if (Failed(VariantChangeType(&converted, &value, 0, VT_I4))) return false;
  out = converted.lVal;
  return true;
}

// Reaches the cell through its column: for row 2, column 3 it takes item 3 of Columns, then item 2
// of that column's Cells. The caller must release the returned object; the objects on the way are
// released on return, also when a step yields null.
IDispatch* CellRange(IDispatch* app, std::int32_t table, std::int32_t row, std::int32_t column) {
  Held tables(Chain(app, {u"ActiveDocument", u"Tables"}));
  if (!tables) return nullptr;
  Held item(ItemOf(tables.get(), table).TakeObject());
  if (!item) return nullptr;
  Held columns(Get(item.get(), u"Columns").TakeObject());
  if (!columns) return nullptr;
  Held columnItem(ItemOf(columns.get(), column).TakeObject());
  if (!columnItem) return nullptr;
  Held cells(Get(columnItem.get(), u"Cells").TakeObject());
  if (!cells) return nullptr;
  Held cell(ItemOf(cells.get(), row).TakeObject());
  if (!cell) return nullptr;
  return Get(cell.get(), u"Range").TakeObject();
}

IDispatch* RowsOf(IDispatch* app, std::int32_t table) {
  Held tables(Chain(app, {u"ActiveDocument", u"Tables"}));
  if (!tables) return nullptr;
  Held item(ItemOf(tables.get(), table).TakeObject());
  if (!item) return nullptr;
  return Get(item.get(), u"Rows").TakeObject();
}

}  // namespace

bool OpenDoc(IDispatch* app, std::u16string_view path) {
  Held documents(Chain(app, {u"Documents"}));
  return documents && MethodWithString(documents.get(), u"Open", path).ok();
}

bool SaveDocAs(IDispatch* app, std::u16string_view path) {
  Held active(Chain(app, {u"ActiveDocument"}));
  return active && MethodWithString(active.get(), u"SaveAs", path).ok();
}

bool CloseActiveDoc(IDispatch* app) {
  Held active(Chain(app, {u"ActiveDocument"}));
  return active && Method(active.get(), u"Close").ok();
}

bool SelectionToStart(IDispatch* app) {
  {
    Held selection(Chain(app, {u"Selection"}));
    if (!selection || !PutInt(selection.get(), u"End", 0).ok()) return false;
  }
  Held selection(Chain(app, {u"Selection"}));
  return selection && PutInt(selection.get(), u"Start", 0).ok();
}

bool FindForward(IDispatch* app, std::u16string_view text) {
  {
    Held find(Chain(app, {u"Selection", u"Find"}));
    if (!find || !PutBool(find.get(), u"Forward", true).ok()) return false;
  }
  {
    Held find(Chain(app, {u"Selection", u"Find"}));
    if (!find || !PutString(find.get(), u"Text", text).ok()) return false;
  }
  Held find(Chain(app, {u"Selection", u"Find"}));
  if (!find) return false;
  // Execute can succeed as a call and still answer false when the text is not found, so both the
  // call and its value are tested.
  CallResult found = Get(find.get(), u"Execute");
  return found.ok() && ToBool(found.value);
}

bool ReplaceNext(IDispatch* app, std::u16string_view marker, std::u16string_view text) {
  // A successful find leaves the marker selected, so Delete removes it and InsertAfter puts the
  // text in its place. If the insertion fails, the marker is already gone.
  if (!FindForward(app, marker)) return false;
  {
    Held selection(Chain(app, {u"Selection"}));
    if (!selection || !Method(selection.get(), u"Delete").ok()) return false;
  }
  Held selection(Chain(app, {u"Selection"}));
  return selection && MethodWithString(selection.get(), u"InsertAfter", text).ok();
}

bool SelectionInTable(IDispatch* app) {
  Held selection(Chain(app, {u"Selection"}));
  if (!selection) return false;
  CallResult answer = InformationOf(selection.get(), 12);
  return answer.ok() && ToBool(answer.value);
}

// The column is already written when the row query fails, so the two values count only if this
// returns true.
bool GetSelectionCell(IDispatch* app, std::int32_t& column, std::int32_t& row) {
  {
    Held selection(Chain(app, {u"Selection"}));
    if (!selection) return false;
    CallResult answer = InformationOf(selection.get(), 16);
    if (!answer.ok() || !ToInt(answer.value, column)) return false;
  }
  Held selection(Chain(app, {u"Selection"}));
  if (!selection) return false;
  CallResult answer = InformationOf(selection.get(), 13);
  return answer.ok() && ToInt(answer.value, row);
}

bool SetCellText(IDispatch* app, std::int32_t table, std::int32_t row, std::int32_t column,
                 std::u16string_view text) {
  Held range(CellRange(app, table, row, column));
  return range && PutString(range.get(), u"Text", text).ok();
}

bool InsertRowBefore(IDispatch* app, std::int32_t table, std::int32_t row) {
  IDispatch* before = nullptr;
  {
    Held rows(RowsOf(app, table));
    if (!rows) return false;
    before = ItemOf(rows.get(), row).TakeObject();
    if (!before) return false;
  }
  Held rows(RowsOf(app, table));
  // Add receives holder by reference, so it must stay filled until Call returns. VariantClear then
  // releases the row object it holds, also when rows is null, because no return stands in between.
  Variant holder = MakeDispatch(before);
  const bool added =
      rows && Call(rows.get(), u"Add", DISPATCH_METHOD, {MakeVariantRef(&holder)}).ok();
  VariantClear(&holder);
  return added;
}

}  // namespace zn::doctest
