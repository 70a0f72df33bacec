// The word-processor library itself (word/KOLMyWord) driving a given
// application object: each operation points the library's one application at
// `app` and passes its texts in the ANSI code page, as the programs do.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/automation/Dispatch.h"

namespace zn::doctest {

// Lets the library go of the application it was pointed at, so the test can
// count its objects.
void ReleaseLibraryApplication();

bool OpenDoc(automation::IDispatch* app, std::u16string_view path);
bool SaveDocAs(automation::IDispatch* app, std::u16string_view path);
bool CloseActiveDoc(automation::IDispatch* app);
bool SelectionToStart(automation::IDispatch* app);
bool FindForward(automation::IDispatch* app, std::u16string_view text);
bool ReplaceNext(automation::IDispatch* app, std::u16string_view marker, std::u16string_view text);
bool SelectionInTable(automation::IDispatch* app);
bool GetSelectionCell(automation::IDispatch* app, std::int32_t& column, std::int32_t& row);
bool SetCellText(automation::IDispatch* app, std::int32_t table, std::int32_t row,
                 std::int32_t column, std::u16string_view text);
bool InsertRowBefore(automation::IDispatch* app, std::int32_t table, std::int32_t row);

}  // namespace zn::doctest
