#pragma once

// Mouse cursors: the standard shapes, named by their classic resource numbers.

#include "platform/gui/Types.h"

namespace gui {

constexpr CursorHandle IDC_ARROW = 32512, IDC_IBEAM = 32513, IDC_WAIT = 32514, IDC_CROSS = 32515,
                       IDC_SIZENWSE = 32642, IDC_SIZENESW = 32643, IDC_SIZEWE = 32644,
                       IDC_SIZENS = 32645, IDC_SIZEALL = 32646, IDC_NO = 32648, IDC_HAND = 32649;

// The cursor for a standard shape; 0 for a number that names none.
CursorHandle LoadCursor(CursorHandle standardShape);

}  // namespace gui
