/*
 * A cursor handle here is the standard shape's own number, so loading is a membership check that
 * allocates nothing.
 */
#include "platform/gui/Cursor.h"

namespace gui {

CursorHandle LoadCursor(CursorHandle standardShape) {
  switch (standardShape) {
    case IDC_ARROW:
    case IDC_IBEAM:
    case IDC_WAIT:
    case IDC_CROSS:
    case IDC_SIZENWSE:
    case IDC_SIZENESW:
    case IDC_SIZEWE:
    case IDC_SIZENS:
    case IDC_SIZEALL:
    case IDC_NO:
    case IDC_HAND:
      return standardShape;
    default:
      return 0;
  }
}

}  // namespace gui
