#pragma once

// Keyboard navigation among the tab stops of a top-level window.
//
// With navigation on, Tab and Shift+Tab, the arrow keys (Right/Down next, Left/Up previous) and
// Page Down / Page Up (next / previous) move the focus to the next or previous tab stop, unless
// the focus window wants the key itself: its WM_GETDLGCODE answer has DLGC_WANTTAB (Tab),
// DLGC_WANTARROWS (arrows and page keys) or DLGC_WANTALLKEYS. A key that navigates is consumed:
// its WM_KEYDOWN and WM_CHAR never reach the focus window (its WM_KEYUP does).
//
// Tab stops are the visible, enabled descendant windows with WS_TABSTOP, ordered by tab order
// (children of a parent before the next sibling of the parent), wrapping around at the ends.

#include "platform/gui/Types.h"

namespace gui {

void EnableKeyboardNavigation(Handle topLevel, bool enable = true);
bool KeyboardNavigationEnabled(Handle topLevel);

// A child's place in the tab order among its siblings. New children get the next number after
// their siblings', so the default order is the order of creation. Lower numbers come first;
// equal numbers keep creation order.
void SetTabOrder(Handle h, int order);
int GetTabOrder(Handle h);

// The next (or previous) tab stop after `from` inside `topLevel`; `from` 0 gives the first (or
// last). 0 when there is no tab stop.
Handle NextTabStop(Handle topLevel, Handle from, bool previous);

}  // namespace gui
