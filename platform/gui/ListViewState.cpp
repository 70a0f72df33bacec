// List view state words: focus, selection and check boxes, and their notifications.

#include <algorithm>

#include "platform/gui/ListViewData.h"
#include "platform/gui/Window.h"

namespace gui::detail {

namespace {

// The only bits a row keeps; ChangeRowState drops all others, so comparing old and new words sees
// real changes only.
constexpr unsigned kStateBits = LVIS_FOCUSED | LVIS_SELECTED | LVIS_STATEIMAGEMASK;

int RowCount(const ListViewData& d) {
  return static_cast<int>(d.states.size());
}

// Keeps selectedCount and firstSelected in step with the row words, with firstSelected at -1 when
// nothing is selected.
void NoteSelection(ListViewData& d, int row, bool wasSelected, bool isSelected) {
  if (wasSelected == isSelected) return;
  if (isSelected) {
    ++d.selectedCount;
    if (d.firstSelected < 0 || row < d.firstSelected) d.firstSelected = row;
    return;
  }
  --d.selectedCount;
  if (row == d.firstSelected) {
    // No selected row lies above the first one, so looking downwards is enough: with rows 3 and 7
    // selected, dropping 3 makes 7 the first.
    d.firstSelected = d.selectedCount > 0 ? NextSelectedAfter(d, row) : -1;
  }
}

// The rows that hold a state bit now, other than `except`.
std::vector<int> SelectedRowsExcept(const ListViewData& d, int except) {
  std::vector<int> rows;
  // Walks upwards from the first selected row, so the result is in ascending order, and -1 gives
  // an empty list at once. The caller gets a copy it can go through while notifications change the
  // selection.
  for (int r = d.firstSelected; r >= 0; r = NextSelectedAfter(d, r)) {
    if (r != except) rows.push_back(r);
  }
  return rows;
}

}  // namespace

// With check boxes a new row starts at image 1, unchecked; otherwise it has no state image.
std::uint16_t NewRowState(const ListViewData& d) {
  return static_cast<std::uint16_t>((d.options & LVS_EX_CHECKBOXES) ? IndexToStateImageMask(1) : 0);
}

// The parent gets the address of the caller's own structure, so what it writes there can be read
// after the call. Custom drawing depends on this for its colours.
LResult NotifyParent(Handle h, NotifyHeader& header, int code) {
  header.hwndFrom = h;
  header.idFrom = GetWindowId(h);
  header.code = code;
  Handle parent = GetParent(h);
  if (!parent) return 0;
  return SendMessage(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LParam>(&header));
}

// Passing -1 searches from the first row, and -1 comes back when none is left.
int NextSelectedAfter(const ListViewData& d, int after) {
  for (int r = std::max(0, after + 1); r < RowCount(d); ++r) {
    if (d.states[static_cast<size_t>(r)] & LVIS_SELECTED) return r;
  }
  return -1;
}

// Replaces the row's whole state word, so callers must merge in the bits they want to keep. It
// does not take the focus or the selection from other rows; callers clear those first. False means
// only that the window is gone: a missing row or an unchanged state returns true, and loops carry
// on.
bool ChangeRowState(Handle h, int row, unsigned newState) {
  ListViewData* d = FindListView(h);
  if (!d) return false;
  if (row < 0 || row >= RowCount(*d)) return true;
  newState &= kStateBits;
  unsigned old = d->states[static_cast<size_t>(row)];
  if (old == newState) return true;
  // Everything is stored before the parent is told, so a handler that asks the list sees the new
  // state.
  d->states[static_cast<size_t>(row)] = static_cast<std::uint16_t>(newState);
  NoteSelection(*d, row, old & LVIS_SELECTED, newState & LVIS_SELECTED);
  if (newState & LVIS_FOCUSED) {
    d->focused = row;
  } else if (d->focused == row) {
    d->focused = -1;
  }
  InvalidateRow(h, row);
  NMLISTVIEW nm;
  nm.iItem = row;
  nm.uNewState = newState;
  nm.uOldState = old;
  nm.uChanged = LVIF_STATE;
  NotifyParent(h, nm.hdr, LVN_ITEMCHANGED);
  // The handler may have destroyed the window, so callers must not touch the data after false.
  return IsWindow(h);
}

// Only the bits in mask change, to their values in state. A focused row given state and mask
// LVIS_SELECTED ends up both focused and selected. Row -1 means every row.
void SetRowStates(Handle h, int row, unsigned state, unsigned mask) {
  ListViewData* d = FindListView(h);
  if (!d) return;
  mask &= kStateBits;
  if (row == -1) {
    // Neither the focus nor a single selection can go to every row at once.
    mask &= ~LVIS_FOCUSED;
    // A single-selection list refuses to select all rows but can still deselect them all.
    if (!d->multiSelect && (state & LVIS_SELECTED)) mask &= ~LVIS_SELECTED;
    for (int r = 0; (d = FindListView(h)) && r < RowCount(*d); ++r) {
      unsigned old = d->states[static_cast<size_t>(r)];
      if (!ChangeRowState(h, r, (old & ~mask) | (state & mask))) return;
    }
    return;
  }
  if (row < 0 || row >= RowCount(*d)) return;
  unsigned old = d->states[static_cast<size_t>(row)];
  unsigned next = (old & ~mask) | (state & mask);
  // The rows that give up the focus or the selection to this one, each told once, first.
  std::vector<std::pair<int, unsigned>> giving;
  if ((next & LVIS_FOCUSED) && d->focused >= 0 && d->focused != row) {
    giving.emplace_back(d->focused, LVIS_FOCUSED);
  }
  // Other rows need clearing only if this row is newly selected in a single-selection list.
  if ((next & LVIS_SELECTED) && !(old & LVIS_SELECTED) && !d->multiSelect) {
    for (int r : SelectedRowsExcept(*d, row)) {
      auto same = std::find_if(giving.begin(), giving.end(), [r](auto& g) { return g.first == r; });
      if (same != giving.end()) {
        // A row that loses both focus and selection gets one combined change, and so one
        // notification.
        same->second |= LVIS_SELECTED;
      } else {
        giving.emplace_back(r, LVIS_SELECTED);
      }
    }
  }
  for (auto [r, bits] : giving) {
    if (!(d = FindListView(h))) return;
    if (r >= RowCount(*d)) continue;
    if (!ChangeRowState(h, r, d->states[static_cast<size_t>(r)] & ~bits)) return;
  }
  if (!(d = FindListView(h)) || row >= RowCount(*d)) return;
  // Built from the row's present word and not from next, as the handlers called above may have
  // changed it.
  ChangeRowState(h, row, (d->states[static_cast<size_t>(row)] & ~mask) | (state & mask));
}

// A negative row clears the selection and leaves the focus where it is.
void SelectOnly(Handle h, int row) {
  ListViewData* d = FindListView(h);
  if (!d) return;
  // The row losing the focus comes first, then the other rows losing the selection, then the
  // row that gains both.
  std::vector<int> losing;
  if (d->focused >= 0 && d->focused != row && row >= 0) losing.push_back(d->focused);
  for (int r : SelectedRowsExcept(*d, row)) {
    // The focused row may also be selected; it is already in the list and must not be told twice.
    if (std::find(losing.begin(), losing.end(), r) == losing.end()) losing.push_back(r);
  }
  for (int r : losing) {
    if (!(d = FindListView(h))) return;
    if (r >= RowCount(*d)) continue;
    unsigned drop = LVIS_SELECTED | (row >= 0 ? LVIS_FOCUSED : 0u);
    if (!ChangeRowState(h, r, d->states[static_cast<size_t>(r)] & ~drop)) return;
  }
  if (!(d = FindListView(h)) || row < 0 || row >= RowCount(*d)) return;
  // Set before the notification, so a handler already finds the new anchor.
  d->anchor = row;
  ChangeRowState(h, row, d->states[static_cast<size_t>(row)] | LVIS_FOCUSED | LVIS_SELECTED);
}

// Both ends must be existing rows, as their words are read unchecked; they may come in either
// order. With rows 2 to 4 selected, focus on 4 and a new range 3 to 6 focused on 6, row 4 loses
// the focus, 2 is deselected, 5 is selected, and 6 gains both last.
void SelectRange(Handle h, int from, int to, int focus) {
  ListViewData* d = FindListView(h);
  if (!d) return;
  int low = std::min(from, to);
  int high = std::max(from, to);
  std::vector<std::pair<int, unsigned>> changes;
  if (d->focused >= 0 && d->focused != focus) {
    unsigned s = d->states[static_cast<size_t>(d->focused)] & ~LVIS_FOCUSED;
    if (d->focused < low || d->focused > high) s &= ~LVIS_SELECTED;
    changes.emplace_back(d->focused, s);
  }
  for (int r : SelectedRowsExcept(*d, -1)) {
    if ((r < low || r > high) && r != d->focused) {
      changes.emplace_back(r, d->states[static_cast<size_t>(r)] & ~LVIS_SELECTED);
    }
  }
  for (int r = low; r <= high; ++r) {
    if (r == focus) continue;
    unsigned s = d->states[static_cast<size_t>(r)];
    if (!(s & LVIS_SELECTED)) changes.emplace_back(r, s | LVIS_SELECTED);
  }
  for (auto [r, s] : changes) {
    if (!ChangeRowState(h, r, s)) return;
  }
  if (!(d = FindListView(h)) || focus < 0 || focus >= RowCount(*d)) return;
  ChangeRowState(h, focus, d->states[static_cast<size_t>(focus)] | LVIS_FOCUSED | LVIS_SELECTED);
}

// The focus moves to the row even when this deselects it. Going through SetRowStates clears the
// old selection in a single-selection list.
void ToggleSelected(Handle h, int row) {
  ListViewData* d = FindListView(h);
  if (!d || row < 0 || row >= RowCount(*d)) return;
  bool selected = d->states[static_cast<size_t>(row)] & LVIS_SELECTED;
  d->anchor = row;
  SetRowStates(h, row, LVIS_FOCUSED | (selected ? 0u : LVIS_SELECTED),
               LVIS_FOCUSED | LVIS_SELECTED);
}

void ToggleCheckBox(Handle h, int row) {
  ListViewData* d = FindListView(h);
  if (!d || row < 0 || row >= RowCount(*d)) return;
  unsigned s = d->states[static_cast<size_t>(row)];
  // Anything but checked becomes checked, including a row that had no state image.
  unsigned next = StateImageIndex(s) == 2 ? 1 : 2;
  ChangeRowState(h, row, (s & ~LVIS_STATEIMAGEMASK) | IndexToStateImageMask(next));
}

// Position must lie between 0 and the row count. Neither this nor EraseRows notifies or repaints.
// Two rows inserted at 3 move a focus on 5 to 7, while -1 stays as it is.
void InsertRows(ListViewData& d, int position, int count) {
  if (count <= 0) return;
  d.states.insert(d.states.begin() + position, static_cast<size_t>(count), NewRowState(d));
  auto shift = [&](int& r) {
    if (r >= position) r += count;
  };
  shift(d.focused);
  shift(d.anchor);
  // New rows are never selected, so shifting the first selected row is enough and the count stays
  // the same.
  shift(d.firstSelected);
  d.hotRow = -1;
  d.tipRow = -1;
}

void EraseRows(ListViewData& d, int position, int count) {
  count = std::min(count, RowCount(d) - position);
  if (count <= 0) return;
  auto begin = d.states.begin() + position;
  // Must be counted before the rows are erased, while their words still exist.
  d.selectedCount -= static_cast<int>(std::count_if(
      begin, begin + count, [](std::uint16_t s) { return (s & LVIS_SELECTED) != 0; }));
  d.states.erase(begin, begin + count);
  // Rows after the gap move up and a reference into it becomes -1. Erasing rows 2 to 4 moves a
  // focus on 6 to 3 and drops one on 3.
  auto shift = [&](int& r) {
    if (r >= position + count) {
      r -= count;
    } else if (r >= position) {
      r = -1;
    }
  };
  shift(d.focused);
  shift(d.anchor);
  if (d.firstSelected >= position) {
    // The first selected row was at or after the gap, so nothing above is selected and the search
    // can start at position.
    d.firstSelected = d.selectedCount > 0 ? NextSelectedAfter(d, position - 1) : -1;
  }
  d.hotRow = -1;
  d.tipRow = -1;
}

}  // namespace gui::detail
