/*
 * Forwards calls to the global library functions of the same names, after pointing the library's
 * WordApp at the given application and turning the texts into ANSI.
 */
#include "tests/docserver/WordLibrary.h"

#include "platform/os/CodePage.h"
#include "word/KOLMyWord.h"

namespace zn::doctest {
namespace {

// Calls repeated on the same app assign nothing and take no further reference; a different app
// gets one AddRef before it is assigned, and null is assigned without one.
void Use(automation::IDispatch* app) {
  if (WordApp.Dispatch() == app) return;
  if (app) app->AddRef();
  WordApp.Assign(app);
}

AnsiString Ansi(std::u16string_view text) {
  return AnsiString(os::Utf16ToAnsi(text));
}

}  // namespace

void ReleaseLibraryApplication() {
  WordApp.Clear();
}

// The leading :: is needed: in this namespace a plain OpenDoc finds this wrapper, which hides the
// library's function.
bool OpenDoc(automation::IDispatch* app, std::u16string_view path) {
  Use(app);
  return ::OpenDoc(Ansi(path));
}

bool SaveDocAs(automation::IDispatch* app, std::u16string_view path) {
  Use(app);
  return ::SaveDocAs(Ansi(path));
}

bool CloseActiveDoc(automation::IDispatch* app) {
  Use(app);
  return ::CloseActiveDoc();
}

bool SelectionToStart(automation::IDispatch* app) {
  Use(app);
  return ::SelectionToStart();
}

bool FindForward(automation::IDispatch* app, std::u16string_view text) {
  Use(app);
  return ::FindForward(Ansi(text));
}

bool ReplaceNext(automation::IDispatch* app, std::u16string_view marker, std::u16string_view text) {
  Use(app);
  return ::ReplaceNext(Ansi(marker), Ansi(text));
}

bool SelectionInTable(automation::IDispatch* app) {
  Use(app);
  return ::SelectionInTable();
}

// The column comes before the row here, but SetCellText takes the row first; both are
// std::int32_t, so swapped arguments would still compile.
bool GetSelectionCell(automation::IDispatch* app, std::int32_t& column, std::int32_t& row) {
  Use(app);
  return ::GetSelectionCell(column, row);
}

bool SetCellText(automation::IDispatch* app, std::int32_t table, std::int32_t row,
                 std::int32_t column, std::u16string_view text) {
  Use(app);
  return ::SetCellText(table, row, column, Ansi(text));
}

bool InsertRowBefore(automation::IDispatch* app, std::int32_t table, std::int32_t row) {
  Use(app);
  return ::InsertRowBefore(table, row);
}

}  // namespace zn::doctest
