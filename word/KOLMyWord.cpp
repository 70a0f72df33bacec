/*
 * Drives Word by late-bound automation: members are looked up by name at run time and called
 * through IDispatch. Apart from CreateWordApp, which fills the shared WordApp, the exported
 * operations start from that object and walk through Selection, Documents or ActiveDocument to the
 * member they need. Invoke makes the calls, while helpers such as Get, Method and Put pick its
 * flags and argument form. Attempt turns a thrown failure into a false result. CreateWordApp must
 * have succeeded first, because an empty WordApp makes Invoke throw at once. Word's selection is
 * shared state too: a search moves it, and later operations read or edit what it covers.
 */
#include "word/KOLMyWord.h"

#include <exception>
#include <new>
#include <string_view>

#include "platform/automation/Activation.h"
#include "platform/os/CodePage.h"

using namespace zn::automation;

TOleVariant WordApp;

// The old value goes before the new one is stored, so `object` must come with a reference of its
// own, not the one already held here.
void TOleVariant::Assign(IDispatch* object) {
  Clear();
  value_ = MakeDispatch(object);
}

Variant* TOleVariant::Receive() {
  Clear();
  return &value_;
}

// The pointer is lent without an extra reference: it is good only until this holder is cleared,
// reassigned or destroyed.
IDispatch* TOleVariant::Dispatch() const {
  return value_.vt == VT_DISPATCH ? value_.pdispVal : nullptr;
}

namespace {

// WdInformation codes the library asks for.
constexpr std::int32_t wdWithInTable = 12;
constexpr std::int32_t wdStartOfRangeRowNumber = 13;
constexpr std::int32_t wdStartOfRangeColumnNumber = 16;

// Both flags are passed because a late-bound read does not say whether the name is a property,
// such as Selection, or a method with a result, such as Execute.
constexpr std::uint16_t kGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

// The process-wide count of successful OLE initialisations; OLE is never
// uninitialised.
std::int32_t oleInitCount = 0;

// A failed automation call; the operation that made it catches it.
class EOleError : public std::exception {
 public:
  explicit EOleError(HRESULT code) : code_(code) {}
  const char* what() const noexcept override { return "automation call failed"; }

 private:
  [[maybe_unused]] HRESULT code_;  // kept for the debugger
};

// The program's text as an automation string, converted straight into the
// string's own storage: every code page character is one UTF-16 unit.
BSTR AnsiToBstr(const AnsiString& text) {
  // The length is given explicitly, so zero bytes inside the text are kept and an empty text
  // yields a valid string of length 0. SysAllocStringLen adds the terminator itself.
  const BSTR converted = SysAllocStringLen(nullptr, static_cast<std::uint32_t>(text.size()));
  if (converted == nullptr) throw std::bad_alloc();
  const std::string_view bytes = text.view();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The cast to unsigned char keeps bytes from 0x80 up positive; where char is signed, 0xC0
    // would otherwise arrive as -64.
    converted[i] = static_cast<OLECHAR>(os::AnsiToCodePoint(static_cast<unsigned char>(bytes[i])));
  }
  return converted;
}

// A string converted for the calls of one operation; freed when the
// operation returns.
class TOleString {
 public:
  explicit TOleString(const AnsiString& text) : value_(AnsiToBstr(text)) {}
  TOleString(const TOleString&) = delete;
  TOleString& operator=(const TOleString&) = delete;
  ~TOleString() { SysFreeString(value_); }

  // The variant only points at value_, so this object must outlive every call that uses it.
  Variant ByRef() { return MakeBstrRef(&value_); }

 private:
  BSTR value_;
};

enum class ArgName { None, PropertyPut, ByName };

// One late-bound call: the member name (and the argument's name, if it has
// one) is resolved on every call, then the member is invoked with at most one
// argument. Throws EOleError on any failure.
void Invoke(const TOleVariant& object, const char16_t* member, std::uint16_t kind, Variant* arg,
            ArgName naming, TOleVariant* result, const char16_t* argName = nullptr) {
  IDispatch* target = object.Dispatch();
  // Also stops a chain of lookups when the previous call succeeded but returned something other
  // than an object.
  if (target == nullptr) throw EOleError(E_POINTER);
  const OLECHAR* names[2] = {member, argName};
  DISPID ids[2] = {DISPID_UNKNOWN, DISPID_UNKNOWN};
  // The member name comes first and the argument name second, so ids[0] is what gets invoked and
  // ids[1] is filled only for ByName.
  HRESULT hr = target->GetIDsOfNames(names, naming == ArgName::ByName ? 2 : 1, ids);
  if (Failed(hr)) throw EOleError(hr);
  // Automation requires the new value of a property put to be named DISPID_PROPERTYPUT. For
  // ArgName::None the value set here goes unused, as the named count below is 0.
  DISPID named = naming == ArgName::PropertyPut ? DISPID_PROPERTYPUT : ids[1];
  DispParams params{arg, &named, arg != nullptr ? 1u : 0u,
                    arg != nullptr && naming != ArgName::None ? 1u : 0u};
  ExcepInfo raised;
  // Receive empties `result` before the call runs, so `result` must not be the holder `object`
  // refers to: that could release the target too early.
  hr = target->Invoke(ids[0], kind, &params, result != nullptr ? result->Receive() : nullptr,
                      &raised, nullptr);
  // Must come before the throw, or the strings a failing server put into the exception record
  // would leak.
  ClearExcepInfo(&raised);
  if (Failed(hr)) throw EOleError(hr);
}

// A read without arguments whose result is used: Documents, Selection, ...
void Get(const TOleVariant& object, const char16_t* member, TOleVariant& result) {
  Invoke(object, member, kGet, nullptr, ArgName::None, &result);
}

// A method whose result is not asked for, with no argument or one positional one.
void Method(const TOleVariant& object, const char16_t* member, Variant arg = Variant()) {
  // An empty variant stands for "no argument", which is how Method(document, u"Close") ends up
  // with an argument count of 0.
  Invoke(object, member, DISPATCH_METHOD, arg.vt == VT_EMPTY ? nullptr : &arg, ArgName::None,
         nullptr);
}

void Put(const TOleVariant& object, const char16_t* member, Variant value) {
  Invoke(object, member, DISPATCH_PROPERTYPUT, &value, ArgName::PropertyPut, nullptr);
}

void Item(const TOleVariant& collection, std::int32_t index, TOleVariant& result) {
  // Points at this function's own copy of index, which lives until the call has returned.
  Variant arg = MakeI4Ref(&index);
  Invoke(collection, u"Item", DISPATCH_METHOD, &arg, ArgName::None, &result);
}

void Information(const TOleVariant& selection, std::int32_t code, TOleVariant& result) {
  Variant arg = MakeI4(code);
  Invoke(selection, u"Information", DISPATCH_PROPERTYGET, &arg, ArgName::None, &result);
}

bool ToBoolean(const TOleVariant& value) {
  Variant converted;
  const HRESULT hr = VariantChangeType(&converted, &value.Value(), 0, VT_BOOL);
  if (Failed(hr)) throw EOleError(hr);
  // Compared with VARIANT_FALSE because automation's true is -1, not 1.
  return converted.boolVal != VARIANT_FALSE;
}

std::int32_t ToInteger(const TOleVariant& value) {
  Variant converted;
  const HRESULT hr = VariantChangeType(&converted, &value.Value(), 0, VT_I4);
  if (Failed(hr)) throw EOleError(hr);
  return converted.lVal;
}

// The frame of every operation: the steps run until the first failure, which
// ends the operation with false; the steps' locals are released either way.
template <class Steps>
bool Attempt(Steps&& steps) {
  try {
    steps();
    return true;
  } catch (const std::exception&) {
    // Catches EOleError and the std::bad_alloc of AnsiToBstr alike. Nothing is rolled back:
    // whatever earlier steps changed in Word stays changed.
    return false;
  }
}

// The three calls of a forward search from the selection; answers Execute's
// result.
bool ExecuteFind(TOleString& text) {
  // Selection and Find are fetched anew for each step, so the search relies on Word keeping
  // Forward and Text between fetches. Both must be set before Execute runs. On a hit the selection
  // covers the match, which ReplaceNext and the table search depend on.
  TOleVariant s1, f1, s2, f2, s3, f3, found;
  Get(WordApp, u"Selection", s1);
  Get(s1, u"Find", f1);
  Put(f1, u"Forward", MakeBool(true));
  Get(WordApp, u"Selection", s2);
  Get(s2, u"Find", f2);
  Variant arg = text.ByRef();
  Invoke(f2, u"Text", DISPATCH_PROPERTYPUT, &arg, ArgName::PropertyPut, nullptr);
  Get(WordApp, u"Selection", s3);
  Get(s3, u"Find", f3);
  Get(f3, u"Execute", found);
  return ToBoolean(found);
}

void InitializeOle() {
  if (oleInitCount == 0) {
    // A failed attempt leaves the count at 0, so the next CreateWordApp tries again.
    if (Succeeded(OleInitialize(nullptr))) oleInitCount = 1;
  } else {
    ++oleInitCount;
  }
}

}  // namespace

bool CreateWordApp() {
  InitializeOle();
  return Attempt([] {
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(u"Word.Application", &clsid);
    if (Failed(hr)) throw EOleError(hr);
    IDispatch* application = nullptr;
    hr = CoCreateInstance(clsid, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, &application);
    if (Failed(hr)) throw EOleError(hr);
    // Reached only when every step succeeded, so a failed start leaves the earlier WordApp in
    // place. The reference from CoCreateInstance passes to WordApp and is not released here.
    WordApp.Assign(application);
  });
}

bool SetWordVisible(bool Visible) {
  return Attempt([&] { Put(WordApp, u"visible", MakeBool(Visible)); });
}

bool OpenDoc(const AnsiString& FileName) {
  return Attempt([&] {
    TOleString name(FileName);
    TOleVariant documents;
    Get(WordApp, u"Documents", documents);
    Method(documents, u"Open", name.ByRef());
  });
}

bool SaveDocAs(const AnsiString& FileName) {
  return Attempt([&] {
    TOleString name(FileName);
    TOleVariant document;
    Get(WordApp, u"ActiveDocument", document);
    Method(document, u"SaveAs", name.ByRef());
  });
}

bool CloseActiveDoc() {
  return Attempt([] {
    TOleVariant document;
    Get(WordApp, u"ActiveDocument", document);
    // No argument is given, so the handling of unsaved changes is left to Word.
    Method(document, u"Close");
  });
}

bool QuitWord() {
  // WordApp is not emptied here; it keeps its object until a later CreateWordApp replaces it or
  // the process ends.
  return Attempt([] { Method(WordApp, u"Quit"); });
}

bool SelectionToStart() {
  return Attempt([] {
    TOleVariant s1, s2;
    Get(WordApp, u"Selection", s1);
    Put(s1, u"End", MakeI4(0));
    Get(WordApp, u"Selection", s2);
    Put(s2, u"Start", MakeI4(0));
  });
}

bool FindForward(const AnsiString& Text) {
  bool found = false;
  return Attempt([&] {
           TOleString text(Text);
           // Kept apart from Attempt's result, so a search that ran without error but found
           // nothing still answers false.
           found = ExecuteFind(text);
         }) &&
         found;
}

bool ReplaceNext(const AnsiString& Marker, const AnsiString& Text) {
  bool replaced = false;
  return Attempt([&] {
           TOleString marker(Marker);
           TOleString text(Text);
           // Returning here leaves `replaced` false, so a missing marker is reported as false with
           // the document untouched.
           if (!ExecuteFind(marker)) return;
           TOleVariant s1, s2;
           Get(WordApp, u"Selection", s1);
           // Removes the match that ExecuteFind left selected. If InsertAfter then fails, the
           // marker is already gone although the result is false.
           Method(s1, u"Delete");
           Get(WordApp, u"Selection", s2);
           Method(s2, u"InsertAfter", text.ByRef());
           replaced = true;
         }) &&
         replaced;
}

bool PreviewDoc() {
  return Attempt([] {
    TOleVariant document;
    Get(WordApp, u"ActiveDocument", document);
    Method(document, u"PrintPreview");
  });
}

bool PrintDoc(std::int32_t Copies) {
  return Attempt([&] {
    TOleVariant document;
    Get(WordApp, u"ActiveDocument", document);
    Variant copies = MakeI4Ref(&Copies);
    // Passed by name because Copies is not Printout's first parameter; a lone positional argument
    // would land in another one.
    Invoke(document, u"Printout", DISPATCH_METHOD, &copies, ArgName::ByName, nullptr, u"Copies");
  });
}

bool SetCellText(std::int32_t Table, std::int32_t Row, std::int32_t Column,
                 const AnsiString& Text) {
  return Attempt([&] {
    TOleString text(Text);
    TOleVariant document, tables, table, columns, column, cells, cell, range;
    Get(WordApp, u"ActiveDocument", document);
    Get(document, u"Tables", tables);
    // Indexes count from 1, and the cell is reached through its column: Table 1, Row 3, Column 2
    // means Tables.Item(1), Columns.Item(2), Cells.Item(3).
    Item(tables, Table, table);
    Get(table, u"Columns", columns);
    Item(columns, Column, column);
    Get(column, u"Cells", cells);
    Item(cells, Row, cell);
    Get(cell, u"Range", range);
    Variant arg = text.ByRef();
    Invoke(range, u"Text", DISPATCH_PROPERTYPUT, &arg, ArgName::PropertyPut, nullptr);
  });
}

bool SelectionInTable() {
  bool inTable = false;
  return Attempt([&] {
           TOleVariant selection, answer;
           Get(WordApp, u"Selection", selection);
           Information(selection, wdWithInTable, answer);
           // False therefore means either "outside a table" or "the question failed"; callers
           // cannot tell which.
           inTable = ToBoolean(answer);
         }) &&
         inTable;
}

bool GetSelectionCell(std::int32_t& Column, std::int32_t& Row) {
  return Attempt([&] {
    TOleVariant s1, column, s2, row;
    Get(WordApp, u"Selection", s1);
    Information(s1, wdStartOfRangeColumnNumber, column);
    // Stored before the row is asked for, so a failure in between leaves Column new and Row as the
    // caller had it.
    Column = ToInteger(column);
    Get(WordApp, u"Selection", s2);
    Information(s2, wdStartOfRangeRowNumber, row);
    Row = ToInteger(row);
  });
}

bool InsertRowBefore(std::int32_t Table, std::int32_t Row) {
  return Attempt([&] {
    TOleVariant d1, ts1, t1, rows1, row, d2, ts2, t2, rows2;
    Get(WordApp, u"ActiveDocument", d1);
    Get(d1, u"Tables", ts1);
    Item(ts1, Table, t1);
    Get(t1, u"Rows", rows1);
    Item(rows1, Row, row);
    Get(WordApp, u"ActiveDocument", d2);
    Get(d2, u"Tables", ts2);
    Item(ts2, Table, t2);
    Get(t2, u"Rows", rows2);
    // Add takes the row to insert before as its argument. The variant refers to `row` itself, so
    // that holder must stay alive and unchanged until the call returns.
    Variant arg = MakeVariantRef(row.Ref());
    Invoke(rows2, u"Add", DISPATCH_METHOD, &arg, ArgName::None, nullptr);
  });
}
