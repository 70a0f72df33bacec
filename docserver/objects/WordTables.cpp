// Tables and what hangs below them: Table, Columns, Column, Cells, Cell,
// Range (of a cell), Rows and Row. Numbers count from 1 as clients see them.
#include <array>
#include <string>

#include "docserver/objects/AutomationObject.h"
#include "docserver/objects/WordObjects.h"

namespace zn::docserver {
namespace {

constexpr char kNoSuchMember[] = "The requested member of the collection does not exist.";

// Checks a number from 1 against a count and answers it from 0.
std::size_t Index(std::int32_t number, std::size_t count) {
  // The test for less than 1 comes first, so a negative number never reaches the unsigned cast.
  // With a count of 3, number 3 answers 2, while 0 and 4 throw. Some callers want only the throw
  // and drop the answer.
  if (number < 1 || static_cast<std::size_t>(number) > count) {
    throw AutomationError(kNoSuchMember, automation::DISP_E_BADINDEX);
  }
  return static_cast<std::size_t>(number - 1);
}

// Everything below a document refers to it and to the application.
class DocumentPart : public AutomationObject {
 protected:
  // The guard is read from `application` before the pointer is moved into the member, because the
  // base is initialised first.
  DocumentPart(ApplicationRef application, DocumentRef document)
      : AutomationObject(application->guard),
        application_(std::move(application)),
        document_(std::move(document)) {}

  // The way to the document for the classes below, which call it before doing anything else. The
  // order matters: quitting discards the documents too, so without the first check a client would
  // be told that the document was closed, not that the application has quit.
  rtf::Document& Content() {
    application_->CheckRunning();
    return document_->Content();
  }

  ApplicationRef application_;
  // Keeps the OpenDocument alive after Close has emptied it, so a late call gets an error and not
  // a dangling pointer.
  DocumentRef document_;
};

// Names its cell by numbers from 0, fixed when it is made. Unlike a Row it does not follow its
// cell: after a row is inserted above, the same object means whatever cell now stands at that
// place.
class CellRange final : public DocumentPart {
 public:
  CellRange(ApplicationRef a, DocumentRef d, std::size_t table, std::size_t row, std::size_t cell)
      : DocumentPart(std::move(a), std::move(d)), table_(table), row_(row), cell_(cell) {}

 protected:
  enum : DISPID { kText = 1 };
  std::span<const Member> Members() const override {
    static constexpr std::array<Member, 1> kMembers = {{{u"Text", kText, kGet | kPut}}};
    return kMembers;
  }
  void Call(DISPID, CallKind kind, const DispArgs& args, Variant* result) override {
    rtf::Document& document = Content();
    // The end mark is added on reading only: a cell holding `ab` reads as four characters. A put
    // text goes to SetCellText as PutText delivers it.
    if (kind == CallKind::Put) {
      // Declared outside the call so that the buffer lives until SetCellText has finished with
      // what PutText returns.
      std::u16string converted;
      document.SetCellText(table_, row_, cell_, PutText(args, converted));
    } else {
      // A cell's range ends with the end-of-cell mark.
      ReturnString(result, document.CellText(table_, row_, cell_) + u"\r\a");
    }
  }

 private:
  std::size_t table_, row_, cell_;
};

class Cell final : public DocumentPart {
 public:
  Cell(ApplicationRef a, DocumentRef d, std::size_t table, std::size_t row, std::size_t cell)
      : DocumentPart(std::move(a), std::move(d)), table_(table), row_(row), cell_(cell) {}

 protected:
  enum : DISPID { kRange = 1 };
  std::span<const Member> Members() const override {
    static constexpr std::array<Member, 1> kMembers = {{{u"Range", kRange, kGet | kMethod}}};
    return kMembers;
  }
  void Call(DISPID, CallKind, const DispArgs&, Variant* result) override {
    // Only the throw is wanted. The cell was there when this object was made, but the row may have
    // changed since. With cell_ 2 and two cells left in the row, number 3 is beyond the count and
    // fails.
    Index(static_cast<std::int32_t>(cell_ + 1), Content().CellCount(table_, row_));
    // A cell has a single range, so the key is the constant 0.
    ReturnObject(result, range_.Get(0, [&] {
      return new CellRange(application_, document_, table_, row_, cell_);
    }));
  }

 private:
  std::size_t table_, row_, cell_;
  ChildSlot range_;
};

// The cells of one column, addressed by row.
class Cells final : public DocumentPart {
 public:
  Cells(ApplicationRef a, DocumentRef d, std::size_t table, std::size_t column)
      : DocumentPart(std::move(a), std::move(d)), table_(table), column_(column) {}

 protected:
  enum : DISPID { kItem = 1, kCount };
  std::span<const Member> Members() const override {
    static constexpr std::array<Member, 2> kMembers = {{
        {u"Item", kItem, kGet | kMethod},
        {u"Count", kCount, kGet},
    }};
    return kMembers;
  }
  void Call(DISPID id, CallKind, const DispArgs& args, Variant* result) override {
    rtf::Document& document = Content();
    if (id == kCount) {
      ReturnInt(result, static_cast<std::int32_t>(document.RowCount(table_)));
      return;
    }
    const std::size_t row = Index(IntArg(args, 0, "Index"), document.RowCount(table_));
    // The second check is needed because rows may differ in length. For the third column (column_
    // 2) and a row of two cells, the row number is valid but 3 exceeds 2, so the client gets "no
    // such member".
    Index(static_cast<std::int32_t>(column_ + 1), document.CellCount(table_, row));
    // The row is the key, so a Cell made for row 1 is not handed out for row 2.
    ReturnObject(result, cell_.Get(row, [&] {
      return new Cell(application_, document_, table_, row, column_);
    }));
  }

 private:
  std::size_t table_, column_;
  ChildSlot cell_;
};

class Column final : public DocumentPart {
 public:
  Column(ApplicationRef a, DocumentRef d, std::size_t table, std::size_t column)
      : DocumentPart(std::move(a), std::move(d)), table_(table), column_(column) {}

 protected:
  enum : DISPID { kCells = 1 };
  std::span<const Member> Members() const override {
    static constexpr std::array<Member, 1> kMembers = {{{u"Cells", kCells, kGet | kMethod}}};
    return kMembers;
  }
  void Call(DISPID, CallKind, const DispArgs&, Variant* result) override {
    // Called for its checks alone: a closed document fails here and not only when the cells are
    // used.
    Content();
    ReturnObject(
        result, cells_.Get(0, [&] { return new Cells(application_, document_, table_, column_); }));
  }

 private:
  std::size_t table_, column_;
  ChildSlot cells_;
};

// Columns are counted by the first row; rows with fewer cells answer
// "no such member" when one of their missing cells is asked for.
class Columns final : public DocumentPart {
 public:
  Columns(ApplicationRef a, DocumentRef d, std::size_t table)
      : DocumentPart(std::move(a), std::move(d)), table_(table) {}

 protected:
  enum : DISPID { kItem = 1, kCount };
  std::span<const Member> Members() const override {
    static constexpr std::array<Member, 2> kMembers = {{
        {u"Item", kItem, kGet | kMethod},
        {u"Count", kCount, kGet},
    }};
    return kMembers;
  }
  void Call(DISPID id, CallKind, const DispArgs& args, Variant* result) override {
    rtf::Document& document = Content();
    // Row 0 is asked for its cells only if the table has rows; an empty table has 0 columns.
    const std::size_t count = document.RowCount(table_) > 0 ? document.CellCount(table_, 0) : 0;
    if (id == kCount) {
      ReturnInt(result, static_cast<std::int32_t>(count));
      return;
    }
    const std::int32_t number = IntArg(args, 0, "Index");
    // Only the lower bound is checked. If the first row has 3 cells and a later one has 5, Count
    // is 3, yet column 5 must be reachable; Cells checks the column against each row it is asked
    // for.
    if (number < 1) throw AutomationError(kNoSuchMember, automation::DISP_E_BADINDEX);
    const auto column = static_cast<std::size_t>(number - 1);
    const auto make = [&]() -> IDispatch* {
      return new Column(application_, document_, table_, column);
    };
    // The size test keeps the access inside the array. Column 32 has index 31 and uses the last
    // slot; column 33 gets a new object at each call.
    ReturnObject(result, column < columns_.size() ? columns_[column].Get(0, make) : make());
  }

 private:
  std::size_t table_;
  // The columns a table of a document usually has, each kept once asked for.
  std::array<ChildSlot, 32> columns_;
};

// A row stays the same row while other rows are inserted around it.
class Row final : public DocumentPart {
 public:
  // `segment` is what identifies the row. `index` is its number from 0 when the object is made and
  // serves later as the last known place.
  Row(ApplicationRef a, DocumentRef d, std::size_t table, rtf::SegmentRef segment,
      std::size_t index)
      : DocumentPart(std::move(a), std::move(d)), table_(table), segment_(segment), index_(index) {}

  // The row's current number from 0 in its table.
  std::size_t IndexIn(const DocumentRef& document, std::size_t table) {
    rtf::Document& content = Content();
    // Compares the OpenDocument pointers, not the paths: a file opened twice is two documents, and
    // a row of one is refused by the other.
    if (document != document_ || table != table_) {
      throw AutomationError("The row belongs to another table.", automation::DISP_E_TYPEMISMATCH);
    }
    // The number is looked up anew and kept for the next search. A row made with index 2 has index
    // 3 after an insertion above it, and the client then reads 4.
    index_ = content.RowIndexOf(segment_, index_);
    return index_;
  }

 protected:
  enum : DISPID { kIndex = 1 };
  std::span<const Member> Members() const override {
    static constexpr std::array<Member, 1> kMembers = {{{u"Index", kIndex, kGet}}};
    return kMembers;
  }
  void Call(DISPID, CallKind, const DispArgs&, Variant* result) override {
    // Passes the row's own document and table, so the ownership test in IndexIn holds; that test
    // is there for Rows.Add.
    ReturnInt(result, static_cast<std::int32_t>(IndexIn(document_, table_) + 1));
  }

 private:
  std::size_t table_;
  rtf::SegmentRef segment_;
  std::size_t index_;
};

class Rows final : public DocumentPart {
 public:
  Rows(ApplicationRef a, DocumentRef d, std::size_t table)
      : DocumentPart(std::move(a), std::move(d)), table_(table) {}

 protected:
  enum : DISPID { kItem = 1, kAdd, kCount };
  std::span<const Member> Members() const override {
    static constexpr std::array<Member, 3> kMembers = {{
        {u"Item", kItem, kGet | kMethod},
        {u"Add", kAdd, kMethod},
        {u"Count", kCount, kGet},
    }};
    return kMembers;
  }
  void Call(DISPID id, CallKind, const DispArgs& args, Variant* result) override {
    rtf::Document& document = Content();
    switch (id) {
      case kItem: {
        const std::size_t row = Index(IntArg(args, 0, "Index"), document.RowCount(table_));
        // Rows are made anew, not kept by number: a Row follows its segment, so one kept under
        // number 2 would be the wrong answer for 2 once an insertion had moved it to 3.
        ReturnObject(result, NewRow(document, row));
        return;
      }
      case kAdd: {
        // Found before the insertion, because the new row takes over this very number. Adding
        // before the client's row 3 gives index 2: the new row is then number 3 and the old one
        // number 4.
        const std::size_t before = RowBefore(args);
        document.InsertRowBefore(table_, before);
        ReturnObject(result, NewRow(document, before));
        return;
      }
      case kCount:
        ReturnInt(result, static_cast<std::int32_t>(document.RowCount(table_)));
        return;
      default:
        return;
    }
  }

 private:
  IDispatch* NewRow(const rtf::Document& document, std::size_t row) {
    // The segment is read at the time of the call, so after an insertion it is the new row's.
    return new Row(application_, document_, table_, document.RowSegment(table_, row), row);
  }

  std::size_t RowBefore(const DispArgs& args) {
    const Variant* argument = args.Positional(0);
    if (!argument) {
      throw AutomationError("Rows.Add needs the row to insert before.",
                            automation::DISP_E_PARAMNOTOPTIONAL);
    }
    // ArgDispatch hands over a reference that this method has to give back on success as well as
    // on failure.
    IDispatch* object = nullptr;
    if (automation::Failed(automation::ArgDispatch(argument, &object))) {
      throw AutomationError("BeforeRow must be a row of the table.",
                            automation::DISP_E_TYPEMISMATCH);
    }
    // Only rows this server handed out come back as themselves.
    Row* row = dynamic_cast<Row*>(object);
    std::size_t index = 0;
    // A foreign object, a row of another table or a closed document all end in a throw; the catch
    // gives the reference back before passing the error on.
    try {
      if (!row)
        throw AutomationError("BeforeRow must be a row of the table.",
                              automation::DISP_E_TYPEMISMATCH);
      index = row->IndexIn(document_, table_);
    } catch (...) {
      object->Release();
      throw;
    }
    // Releasing may destroy the row, so its number was copied to `index` beforehand.
    object->Release();
    return index;
  }

  std::size_t table_;
};

// Refers to its table by number from 0, and hands that number on to its columns and rows.
class Table final : public DocumentPart {
 public:
  Table(ApplicationRef a, DocumentRef d, std::size_t table)
      : DocumentPart(std::move(a), std::move(d)), table_(table) {}

 protected:
  enum : DISPID { kColumns = 1, kRows };
  std::span<const Member> Members() const override {
    static constexpr std::array<Member, 2> kMembers = {{
        {u"Columns", kColumns, kGet | kMethod},
        {u"Rows", kRows, kGet | kMethod},
    }};
    return kMembers;
  }
  void Call(DISPID id, CallKind, const DispArgs&, Variant* result) override {
    // As in Column, called only so that a closed document or an ended application fails at once.
    Content();
    if (id == kColumns) {
      ReturnObject(result,
                   columns_.Get(0, [&] { return new Columns(application_, document_, table_); }));
    } else {
      ReturnObject(result, rows_.Get(0, [&] { return new Rows(application_, document_, table_); }));
    }
  }

 private:
  std::size_t table_;
  ChildSlot columns_;
  ChildSlot rows_;
};

class Tables final : public DocumentPart {
 public:
  Tables(ApplicationRef a, DocumentRef d) : DocumentPart(std::move(a), std::move(d)) {}

 protected:
  enum : DISPID { kItem = 1, kCount };
  std::span<const Member> Members() const override {
    static constexpr std::array<Member, 2> kMembers = {{
        {u"Item", kItem, kGet | kMethod},
        {u"Count", kCount, kGet},
    }};
    return kMembers;
  }
  void Call(DISPID id, CallKind, const DispArgs& args, Variant* result) override {
    rtf::Document& document = Content();
    if (id == kCount) {
      ReturnInt(result, static_cast<std::int32_t>(document.TableCount()));
      return;
    }
    const std::size_t table = Index(IntArg(args, 0, "Index"), document.TableCount());
    // The table number is the key: asking for table 2 after table 1 must not give the object made
    // for table 1.
    ReturnObject(result,
                 table_.Get(table, [&] { return new Table(application_, document_, table); }));
  }

 private:
  ChildSlot table_;
};

}  // namespace

automation::IDispatch* NewTables(ApplicationRef application, DocumentRef document) {
  return new Tables(std::move(application), std::move(document));
}

}  // namespace zn::docserver
