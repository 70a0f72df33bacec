// The list view: columns and their sizing, owner-data rows, focus, selection and check boxes
// with their state-word notifications, keyboard, mouse, wheel and scroll bars, the header,
// custom drawing, painting only what is visible, and the window procedure a subclass sees.

#include "platform/gui/ListView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/Canvas.h"
#include "platform/gui/EditBox.h"
#include "platform/gui/ImageList.h"
#include "platform/gui/Keys.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Tooltip.h"
#include "platform/gui/Window.h"
#include "platform/os/CodePage.h"
#include "tests/platform/gui/ControlsTestSupport.h"

namespace gui::test {
namespace {

struct Change {
  int row;
  unsigned oldState;
  unsigned newState;
  friend bool operator==(const Change&, const Change&) = default;
};

std::ostream& operator<<(std::ostream& os, const Change& c) {
  return os << "{" << c.row << ", 0x" << std::hex << c.oldState << " -> 0x" << c.newState
            << std::dec << "}";
}

class ListViewTest : public FormTest {
 protected:
  ListView* Make(unsigned options, int rows = 20, bool multi = false) {
    lv = ListView::Create(*form, ListViewStyle::Report, options, multi);
    lv->SetBounds(Rect::FromSize(10, 10, 320, 200));
    lv->AddColumn("Name", LVCFMT_LEFT, 100);
    lv->AddColumn("Unit", LVCFMT_LEFT, 60);
    lv->AddColumn("Qty", LVCFMT_RIGHT, 60);
    SetRows(rows);
    lv->cellText = [this](int row, int column) -> std::string_view {
      ++textRequests;
      const auto& line = cells[static_cast<size_t>(row)];
      if (static_cast<size_t>(column) >= line.size()) return {};
      return line[static_cast<size_t>(column)];
    };
    lv->onItemStateChanged = [this](ListView&, int row, unsigned o, unsigned n) {
      changes.push_back({row, o, n});
    };
    headless::RunUntilIdle();
    return lv;
  }
  void SetRows(int rows) {
    cells.clear();
    for (int r = 0; r < rows; ++r) {
      cells.push_back({"item " + std::to_string(r), "pcs", std::to_string(r * 10)});
    }
    lv->SetItemCount(rows);
  }
  // A point inside a cell, in the list view's client coordinates.
  Point In(int row, int column) {
    Rect r = column == 0 ? lv->ItemRect(row) : lv->SubItemRect(row, column);
    if (column == 0) return {r.left + 40, r.top + r.Height() / 2};
    return {r.left + r.Width() / 2, r.top + r.Height() / 2};
  }
  void Click(Point p) {
    headless::Click(lv->handle(), p);
    headless::RunUntilIdle();
  }
  void Key(int vk) {
    headless::TapKey(vk);
    headless::RunUntilIdle();
  }
  void WithKeyHeld(int vk, const std::function<void()>& action) {
    headless::PressKey(vk);
    action();
    headless::ReleaseKey(vk);
    headless::RunUntilIdle();
  }

  ListView* lv = nullptr;
  std::vector<std::vector<std::string>> cells;
  std::vector<Change> changes;
  int textRequests = 0;
};

constexpr unsigned kCleared = 0x1000;  // state image 1
constexpr unsigned kChecked = 0x2000;  // state image 2

TEST_F(ListViewTest, ColumnsTakeCaptionsAlignmentsImagesAndSizedWidths) {
  Make(0);
  EXPECT_EQ(lv->columnCount(), 3);
  EXPECT_EQ(lv->columnCaption(0), "Name");
  EXPECT_EQ(lv->columnAlign(2), LVCFMT_RIGHT);
  EXPECT_EQ(lv->columnWidth(1), 60);
  EXPECT_EQ(lv->columnImage(0), -1);
  lv->SetColumnImage(1, 3);
  lv->SetColumnCaption(1, os::Utf8ToAnsi("Ед. изм"));
  lv->SetColumnAlign(1, LVCFMT_CENTER);
  EXPECT_EQ(lv->columnImage(1), 3);
  EXPECT_EQ(lv->columnCaption(1), os::Utf8ToAnsi("Ед. изм"));
  EXPECT_EQ(lv->columnAlign(1), LVCFMT_CENTER);

  // -2 sizes to the caption, -1 to the widest cell, anything lower counts as -2; reading the
  // width gives the pixels.
  cells[7][2] = "a much longer quantity text";
  lv->SetColumnWidth(2, LVSCW_AUTOSIZE);
  int contents = lv->columnWidth(2);
  lv->SetColumnWidth(2, LVSCW_AUTOSIZE_USEHEADER);
  int header = lv->columnWidth(2);
  lv->SetColumnWidth(2, -7);
  EXPECT_EQ(lv->columnWidth(2), header);
  EXPECT_GT(contents, header);
  EXPECT_GT(header, 12);
  EXPECT_LT(header, 50);  // "Qty" and its padding
  // The contents width fits the long text: the cell shows it without an ellipsis.
  Bitmap scratch(1, 1);
  Canvas measure(scratch);
  EXPECT_GE(contents, measure.TextExtent(cells[7][2]).cx + 12);

  EXPECT_EQ(lv->AddColumn("", LVCFMT_LEFT, 30), 3);
  EXPECT_TRUE(lv->DeleteColumn(0));
  EXPECT_EQ(lv->columnCaption(0), os::Utf8ToAnsi("Ед. изм"));
  EXPECT_FALSE(lv->DeleteColumn(3));
  lv->DeleteAllColumns();
  EXPECT_EQ(lv->columnCount(), 0);
  EXPECT_EQ(lv->columnWidth(0), 0);
  EXPECT_EQ(lv->columnCaption(5), "");
}

TEST_F(ListViewTest, BoundsOfRowsAndCellsAndHitTesting) {
  Make(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  int rh = lv->rowHeight();
  int hh = lv->headerHeight();
  EXPECT_GT(hh, 0);
  EXPECT_EQ(lv->ItemRect(0), Rect::FromSize(0, hh, 220, rh));
  EXPECT_EQ(lv->ItemRect(3), Rect::FromSize(0, hh + 3 * rh, 220, rh));
  // Column 0's sub-item is the whole row; the others are their own column.
  EXPECT_EQ(lv->SubItemRect(3, 0), lv->ItemRect(3));
  EXPECT_EQ(lv->SubItemRect(3, 2), Rect::FromSize(160, hh + 3 * rh, 60, rh));
  // Rows that do not exist have an empty rectangle at the top.
  EXPECT_EQ(lv->ItemRect(-1), Rect{});
  EXPECT_EQ(lv->ItemRect(20), Rect{});
  EXPECT_EQ(lv->SubItemRect(-1, 1), Rect{});

  ListViewHit hit = lv->HitTest(In(4, 1));
  EXPECT_EQ(hit.row, 4);
  EXPECT_EQ(hit.column, 1);
  EXPECT_FALSE(lv->HitTest({5, 5}).row >= 0);
  EXPECT_TRUE(lv->HitTest({5, 5}).onHeader);
  EXPECT_EQ(lv->HitTest({250, hh + 2}).row, -1);  // right of the last column
}

TEST_F(ListViewTest, AClickFocusesAndSelectsTheRowAndTheOldRowIsNotifiedFirst) {
  Make(LVS_EX_FULLROWSELECT);
  Click(In(1, 1));
  EXPECT_TRUE(lv->focused());
  EXPECT_EQ(changes, (std::vector<Change>{{1, 0, 3}}));
  EXPECT_EQ(lv->firstSelected(), 1);
  EXPECT_EQ(lv->focusedRow(), 1);
  changes.clear();
  Click(In(4, 0));
  EXPECT_EQ(changes, (std::vector<Change>{{1, 3, 0}, {4, 0, 3}}));
  EXPECT_EQ(lv->selectedCount(), 1);
  changes.clear();
  Click(In(4, 2));  // the same row again changes nothing
  EXPECT_TRUE(changes.empty());
  // A click below the rows clears the selection and keeps the focus.
  SetRows(5);
  Click({50, 190});
  EXPECT_EQ(changes, (std::vector<Change>{{4, 3, 1}}));
  EXPECT_EQ(lv->firstSelected(), -1);
  EXPECT_EQ(lv->focusedRow(), 4);
}

TEST_F(ListViewTest, MultipleSelectionWithControlAndShift) {
  Make(0, 20, true);
  Click(In(2, 0));
  WithKeyHeld(VK_CONTROL, [&] { Click(In(5, 0)); });
  EXPECT_EQ(lv->selectedCount(), 2);
  EXPECT_EQ(lv->firstSelected(), 2);
  EXPECT_EQ(lv->nextSelected(2), 5);
  EXPECT_EQ(lv->focusedRow(), 5);
  WithKeyHeld(VK_SHIFT, [&] { Click(In(8, 0)); });
  // The range runs from the anchor (the Ctrl click) to the clicked row.
  EXPECT_EQ(lv->selectedCount(), 4);
  EXPECT_EQ(lv->firstSelected(), 5);
  WithKeyHeld(VK_CONTROL, [&] { Click(In(6, 0)); });
  EXPECT_EQ(lv->itemState(6, LVIS_SELECTED), 0u);
  EXPECT_EQ(lv->selectedCount(), 3);
  // Without multiple selection Ctrl changes nothing.
  lv->SetMultiSelect(false);
  WithKeyHeld(VK_CONTROL, [&] { Click(In(1, 0)); });
  EXPECT_EQ(lv->selectedCount(), 1);
  EXPECT_EQ(lv->firstSelected(), 1);
}

TEST_F(ListViewTest, CheckBoxesToggleByClickOnTheBoxAndBySpaceWithWholeStateWords) {
  Make(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  EXPECT_EQ(lv->itemState(0), kCleared);
  // A click on the box of a row that is neither focused nor selected toggles only the box.
  Rect row = lv->ItemRect(2);
  Click({row.left + 8, row.top + row.Height() / 2});
  EXPECT_EQ(changes, (std::vector<Change>{{2, kCleared, kChecked}}));
  changes.clear();
  Click({row.left + 8, row.top + row.Height() / 2});
  EXPECT_EQ(changes, (std::vector<Change>{{2, kChecked, kCleared}}));
  changes.clear();
  // A click on the row focuses it; with check boxes the words are never exactly 1 or 3.
  Click(In(3, 1));
  EXPECT_EQ(changes, (std::vector<Change>{{3, kCleared, kCleared | 3}}));
  changes.clear();
  Key(VK_SPACE);
  EXPECT_EQ(changes, (std::vector<Change>{{3, kCleared | 3, kChecked | 3}}));
  // Rows added later, and rows of a list view that turns boxes on, start cleared.
  SetRows(25);
  EXPECT_EQ(lv->itemState(24), kCleared);
  EXPECT_EQ(lv->itemState(3), kChecked | 3);
  ListView* plain = ListView::Create(*form, ListViewStyle::Report, 0);
  plain->SetItemCount(2);
  EXPECT_EQ(plain->itemState(1), 0u);
  plain->SetOptions(LVS_EX_CHECKBOXES);
  EXPECT_EQ(plain->itemState(1), kCleared);
}

TEST_F(ListViewTest, KeysMoveFocusAndSelectionAndScrollToKeepThemInView) {
  Make(0, 100);
  int page = lv->countPerPage();
  ASSERT_GT(page, 3);
  lv->Focus();
  Key(VK_DOWN);  // without a focused row the first one takes it
  EXPECT_EQ(lv->focusedRow(), 0);
  Key(VK_DOWN);
  Key(VK_DOWN);
  EXPECT_EQ(lv->focusedRow(), 2);
  EXPECT_EQ(lv->firstSelected(), 2);
  Key(VK_UP);
  EXPECT_EQ(lv->focusedRow(), 1);
  Key(VK_NEXT);  // to the last row in view, then a page on
  EXPECT_EQ(lv->focusedRow(), page - 1);
  EXPECT_EQ(lv->topIndex(), 0);
  Key(VK_NEXT);
  EXPECT_EQ(lv->focusedRow(), 2 * page - 2);
  EXPECT_EQ(lv->topIndex(), page - 1);
  Key(VK_END);
  EXPECT_EQ(lv->focusedRow(), 99);
  EXPECT_EQ(lv->topIndex(), 100 - page);
  Key(VK_PRIOR);
  EXPECT_EQ(lv->focusedRow(), 100 - page);
  Key(VK_HOME);
  EXPECT_EQ(lv->focusedRow(), 0);
  EXPECT_EQ(lv->topIndex(), 0);
  EXPECT_EQ(lv->selectedCount(), 1);
  // Every move told the old row first.
  ASSERT_GE(changes.size(), 2u);
  Change last = changes[changes.size() - 2];
  EXPECT_EQ(last, (Change{100 - page, 3, 0}));
  EXPECT_EQ(changes.back(), (Change{0, 0, 3}));
  // The list view wants the arrow keys, so they never move the focus to another control.
  EXPECT_EQ(SendMessage(lv->handle(), WM_GETDLGCODE, VK_DOWN, 0),
            static_cast<LResult>(DLGC_WANTARROWS | DLGC_WANTCHARS));
}

TEST_F(ListViewTest, SidewaysScrollingByKeysAndTheHorizontalBar) {
  Make(0);
  lv->SetColumnWidth(1, 400);  // wider than the view
  lv->Focus();
  Key(VK_RIGHT);
  int step = lv->horizontalOffset();
  EXPECT_GT(step, 0);
  Key(VK_RIGHT);
  EXPECT_EQ(lv->horizontalOffset(), 2 * step);
  Key(VK_LEFT);
  EXPECT_EQ(lv->horizontalOffset(), step);
  // Cells move with the offset; the header too.
  EXPECT_EQ(lv->SubItemRect(0, 1).left, 100 - step);
  lv->Scroll(100000, 0);
  Size client = lv->clientSize();
  EXPECT_EQ(lv->horizontalOffset(), 560 - (client.cx - GetSystemMetrics(SM_CXVSCROLL)));
  // A click on the left arrow of the bottom bar scrolls back one step.
  int offset = lv->horizontalOffset();
  Click({8, client.cy - 8});
  EXPECT_EQ(lv->horizontalOffset(), offset - step);
}

TEST_F(ListViewTest, WheelAndVerticalBarScrollTheRows) {
  Make(0, 100);
  Size client = lv->clientSize();
  headless::MoveMouse(ClientToScreen(lv->handle(), {50, 60}));
  headless::Wheel(-WHEEL_DELTA);
  headless::RunUntilIdle();
  EXPECT_EQ(lv->topIndex(), 3);
  headless::Wheel(-WHEEL_DELTA / 2);  // half a notch waits for the other half
  headless::RunUntilIdle();
  EXPECT_EQ(lv->topIndex(), 3);
  headless::Wheel(-WHEEL_DELTA / 2);
  headless::RunUntilIdle();
  EXPECT_EQ(lv->topIndex(), 6);
  headless::Wheel(10 * WHEEL_DELTA);
  headless::RunUntilIdle();
  EXPECT_EQ(lv->topIndex(), 0);

  int barX = client.cx - 8;
  Click({barX, client.cy - 8});  // down arrow
  EXPECT_EQ(lv->topIndex(), 1);
  Click({barX, 8});  // up arrow
  EXPECT_EQ(lv->topIndex(), 0);
  Click({barX, client.cy - 30});  // the track below the thumb: a page
  EXPECT_EQ(lv->topIndex(), lv->countPerPage());

  // Holding an arrow scrolls at once, again after a pause, and then repeats quickly.
  headless::MoveMouse(ClientToScreen(lv->handle(), {barX, client.cy - 8}));
  headless::PressButton(1);
  headless::AdvanceTime(400 + 5 * 50 + 10);
  headless::ReleaseButton(1);
  headless::RunUntilIdle();
  EXPECT_EQ(lv->topIndex(), lv->countPerPage() + 1 + 1 + 5);

  // The thumb dragged to the bottom shows the last rows; back to the top, the first.
  lv->Scroll(0, -100000);
  headless::MoveMouse(ClientToScreen(lv->handle(), {barX, 16 + 3}));
  headless::PressButton(1);
  headless::RunUntilIdle();
  headless::MoveMouse(ClientToScreen(lv->handle(), {barX, client.cy + 50}));
  headless::RunUntilIdle();
  EXPECT_EQ(lv->topIndex(), 100 - lv->countPerPage());
  headless::MoveMouse(ClientToScreen(lv->handle(), {barX, 16 + 3}));
  headless::ReleaseButton(1);
  headless::RunUntilIdle();
  EXPECT_EQ(lv->topIndex(), 0);
  EXPECT_EQ(GetCapture(), 0u);
}

TEST_F(ListViewTest, TheHeaderClicksResizesAndReordersColumns) {
  Make(LVS_EX_HEADERDRAGDROP);
  std::vector<int> clicked;
  std::vector<std::pair<int, int>> resized;
  lv->onColumnClick = [&](ListView&, int column) { clicked.push_back(column); };
  lv->onColumnResized = [&](ListView&, int column, int width) {
    resized.emplace_back(column, width);
  };
  int y = lv->headerHeight() / 2;
  Click({190, y});
  EXPECT_EQ(clicked, std::vector<int>{2});
  // A press that leaves the item is no click.
  headless::MoveMouse(ClientToScreen(lv->handle(), {130, y}));
  headless::PressButton(1);
  headless::MoveMouse(ClientToScreen(lv->handle(), {130, y + 100}));
  headless::ReleaseButton(1);
  headless::RunUntilIdle();
  EXPECT_EQ(clicked.size(), 1u);

  // The divider after "Name" dragged 30 pixels right.
  headless::MoveMouse(ClientToScreen(lv->handle(), {100, y}));
  headless::PressButton(1);
  headless::MoveMouse(ClientToScreen(lv->handle(), {130, y}));
  headless::ReleaseButton(1);
  headless::RunUntilIdle();
  EXPECT_EQ(lv->columnWidth(0), 130);
  EXPECT_EQ(resized, (std::vector<std::pair<int, int>>{{0, 130}}));
  EXPECT_TRUE(clicked.size() == 1u);

  // "Qty" carried to the front changes the order shown, not the column numbers.
  headless::MoveMouse(ClientToScreen(lv->handle(), {220, y}));
  headless::PressButton(1);
  headless::MoveMouse(ClientToScreen(lv->handle(), {150, y}));
  headless::MoveMouse(ClientToScreen(lv->handle(), {5, y}));
  headless::ReleaseButton(1);
  headless::RunUntilIdle();
  EXPECT_EQ(lv->columnOrder(), (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(lv->columnCaption(2), "Qty");
  EXPECT_EQ(lv->SubItemRect(0, 2).left, 0);
  EXPECT_EQ(lv->SubItemRect(0, 1).left, 60 + 130);
  EXPECT_EQ(clicked.size(), 1u);
  EXPECT_FALSE(lv->SetColumnOrder({0, 0, 1}));
  EXPECT_TRUE(lv->SetColumnOrder({0, 1, 2}));
}

struct DrawCall {
  unsigned stage;
  int row;
  int subItem;
  unsigned itemState;
};

TEST_F(ListViewTest, CustomDrawGoesThroughItsStagesForTheVisibleRowsOnly) {
  Make(LVS_EX_FULLROWSELECT, 100000);
  lv->SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  headless::RunUntilIdle();
  std::vector<DrawCall> calls;
  lv->onCustomDraw = [&](ListView&, unsigned stage, int row, int subItem, unsigned itemState,
                         Colour&, Colour&, Canvas&) -> unsigned {
    calls.push_back({stage, row, subItem, itemState});
    if (stage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (stage == CDDS_ITEMPREPAINT) return CDRF_NOTIFYSUBITEMDRAW;
    return CDRF_DODEFAULT;
  };
  textRequests = 0;
  lv->Invalidate();
  headless::RunUntilIdle();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].stage, CDDS_PREPAINT);
  EXPECT_EQ(calls[1].stage, CDDS_ITEMPREPAINT);
  EXPECT_EQ(calls[1].row, 0);
  EXPECT_EQ(calls[2].stage, CDDS_ITEMPREPAINT | CDDS_SUBITEM);
  EXPECT_EQ(calls[2].subItem, 0);
  EXPECT_EQ(calls[3].subItem, 1);
  EXPECT_EQ(calls[4].subItem, 2);
  EXPECT_EQ(calls[5].row, 1);
  EXPECT_EQ(calls[5].itemState & CDIS_SELECTED, CDIS_SELECTED);
  EXPECT_EQ(calls[1].itemState & CDIS_SELECTED, 0u);
  // Only the rows in view (the last one perhaps partly) were asked about.
  int visible = 0;
  while (lv->ItemRect(visible).top < GetClientRect(lv->handle()).bottom) ++visible;
  EXPECT_GE(visible, lv->countPerPage());
  EXPECT_EQ(calls.size(), 1u + static_cast<size_t>(visible) * 4);
  EXPECT_LE(textRequests, visible * 3);
  EXPECT_EQ(CDDS_ITEMPREPAINT, 0x10001u);
  EXPECT_EQ(CDDS_SUBITEM, 0x20000u);

  // Scrolling repaints through the same stages, for the rows now in view.
  calls.clear();
  lv->Scroll(0, 50000 * lv->rowHeight());
  headless::RunUntilIdle();
  ASSERT_GT(calls.size(), 1u);
  EXPECT_EQ(calls[1].row, 50000);
}

TEST_F(ListViewTest, ColoursChangedAtTheItemStageReachItsCellsAndSkippedCellsKeepTheirBox) {
  Make(LVS_EX_CHECKBOXES | LVS_EX_GRIDLINES, 5);
  const Colour yellow = 0x00FFFF;
  const Colour red = 0x0000FF;
  lv->SetItemState(1, IndexToStateImageMask(2), LVIS_STATEIMAGEMASK);
  lv->onCustomDraw = [&](ListView&, unsigned stage, int row, int subItem, unsigned, Colour& text,
                         Colour& background, Canvas& canvas) -> unsigned {
    if (stage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (stage == CDDS_ITEMPREPAINT) {
      if (row == 0) {
        background = yellow;
        text = red;
      }
      return CDRF_NOTIFYSUBITEMDRAW;
    }
    if (stage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM) && row == 1 && subItem == 0) {
      // The owner paints the whole first cell itself.
      Rect r = lv->SubItemRect(1, 0);
      r.right = r.left + lv->columnWidth(0);
      canvas.FillRect(r, 0x00FF00);
      return CDRF_SKIPDEFAULT;
    }
    return CDRF_DODEFAULT;
  };
  lv->Invalidate();
  Bitmap shot = Shot("listview_custom_draw.png");
  Point origin = ClientToScreen(lv->handle(), {0, 0});
  Point formOrigin = ClientToScreen(form->handle(), {0, 0});
  Rect in = form->FrameInsets();
  auto at = [&](Point client) {
    return Point{client.x + origin.x - formOrigin.x + in.left,
                 client.y + origin.y - formOrigin.y + in.top};
  };
  auto box = [&](const Rect& client) {
    Point a = at({client.left, client.top});
    return Rect::FromSize(a.x, a.y, client.Width(), client.Height());
  };
  Rect row0 = lv->ItemRect(0);
  Point unit0 = at({lv->SubItemRect(0, 1).left + 40, row0.top + 2});
  EXPECT_EQ(PixelAt(shot, unit0.x, unit0.y), yellow);
  EXPECT_GT(CountNearColour(shot, box(lv->SubItemRect(0, 1)), red), 5);  // "pcs" in red
  EXPECT_EQ(
      PixelAt(shot, at({lv->SubItemRect(2, 1).left + 40, 0}).x, at({0, lv->ItemRect(2).top + 2}).y),
      SysColour(COLOR_WINDOW));
  // Row 1's first cell is the owner's green, with the set box drawn over it.
  Rect row1 = lv->ItemRect(1);
  Point green = at({row1.left + 80, row1.top + 3});
  EXPECT_EQ(PixelAt(shot, green.x, green.y), 0x00FF00u);
  Rect tick = box(Rect::FromSize(row1.left + 1, row1.top, 14, row1.Height()));
  EXPECT_GT(CountColour(shot, tick, SysColour(COLOR_WINDOW)), 20);  // the box's face
  EXPECT_GT(CountColour(shot, tick, 0), 10);                        // the tick
  // Grid lines separate the default cells.
  Rect unit2 = lv->SubItemRect(2, 1);
  Point line = at({unit2.right - 1, unit2.top + 3});
  EXPECT_EQ(PixelAt(shot, line.x, line.y), SysColour(COLOR_BTNFACE));
}

TEST_F(ListViewTest, SelectionShowsInTheHighlightWithFocusAndStaysVisibleWithout) {
  Make(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES, 6);
  Click(In(2, 1));
  Bitmap focused = Shot("listview_selected_focused.png");
  Rect in = form->FrameInsets();
  Point o = ClientToScreen(lv->handle(), {0, 0});
  Point f = ClientToScreen(form->handle(), {0, 0});
  auto pixel = [&](const Bitmap& b, int column, int row) {
    Rect cell = lv->SubItemRect(row, column);
    if (column == 0) cell.right = cell.left + lv->columnWidth(0);
    return PixelAt(b, o.x - f.x + in.left + cell.right - 4, o.y - f.y + in.top + cell.top + 2);
  };
  for (int column = 0; column < 3; ++column) {
    EXPECT_EQ(pixel(focused, column, 2), SysColour(COLOR_HIGHLIGHT)) << column;
    EXPECT_EQ(pixel(focused, column, 3), SysColour(COLOR_WINDOW)) << column;
  }
  Rect name = lv->SubItemRect(2, 0);
  name.right = 100;
  Point a{o.x - f.x + in.left, o.y - f.y + in.top};
  EXPECT_GT(CountNearColour(focused, name.Offset(a.x, a.y), SysColour(COLOR_HIGHLIGHTTEXT)), 5);
  // Without the focus the selection stays, in the button face.
  SetFocus(form->handle());
  Bitmap unfocused = Shot("listview_selected_unfocused.png");
  EXPECT_EQ(pixel(unfocused, 1, 2), SysColour(COLOR_BTNFACE));
  // Without full-row selection only the first cell shows it.
  lv->SetOptions(LVS_EX_GRIDLINES);
  lv->Focus();
  Bitmap single = Shot("listview_selected_first_cell.png");
  EXPECT_EQ(pixel(single, 0, 2), SysColour(COLOR_HIGHLIGHT));
  EXPECT_EQ(pixel(single, 1, 2), SysColour(COLOR_WINDOW));
}

TEST_F(ListViewTest, TheHeaderShowsCaptionsWithAlignmentAndImages) {
  ImageList images(16);
  images.Add({16, 16, std::vector<std::uint32_t>(256, 0xFFFF0000)});  // red
  Make(0, 3);
  lv->SetImageList(ListViewImages::Small, &images);
  lv->SetColumnImage(1, 0);
  Bitmap shot = Shot("listview_header.png");
  Rect in = form->FrameInsets();
  Point o = ClientToScreen(lv->handle(), {0, 0});
  Point f = ClientToScreen(form->handle(), {0, 0});
  Point a{o.x - f.x + in.left, o.y - f.y + in.top};
  int hh = lv->headerHeight();
  EXPECT_EQ(PixelAt(shot, a.x + 50, a.y + 1), SysColour(COLOR_BTNHIGHLIGHT));  // raised edge
  EXPECT_EQ(PixelAt(shot, a.x + 50, a.y + hh / 2 - 6), SysColour(COLOR_BTNFACE));
  EXPECT_GT(CountColour(shot, Rect::FromSize(a.x + 100, a.y, 60, hh), 0x0000FF), 100);  // image
  // "Qty" is right-aligned: its ink sits at the column's right end.
  Rect qtyLeft = Rect::FromSize(a.x + 163, a.y + 2, 25, hh - 4);
  Rect qtyRight = Rect::FromSize(a.x + 190, a.y + 2, 27, hh - 4);
  EXPECT_EQ(CountDark(shot, qtyLeft), 0);
  EXPECT_GT(CountDark(shot, qtyRight), 5);
  // Rows show their images too, in front of their first cell.
  lv->rowImage = [](int row) { return row == 1 ? 0 : -1; };
  lv->Invalidate();
  Bitmap rows = Shot("listview_row_images.png");
  Rect row1 = lv->ItemRect(1).Offset(a.x, a.y);
  Rect row2 = lv->ItemRect(2).Offset(a.x, a.y);
  EXPECT_GT(CountColour(rows, Rect::FromSize(row1.left, row1.top, 20, row1.Height()), 0x0000FF),
            100);
  EXPECT_EQ(CountColour(rows, Rect::FromSize(row2.left, row2.top, 20, row2.Height()), 0x0000FF), 0);
  lv->SetImageList(ListViewImages::Small, nullptr);
}

TEST_F(ListViewTest, BatchUpdatesPaintOnceAtTheEnd) {
  Make(0, 10);
  int paints = 0;
  lv->onCustomDraw = [&](ListView&, unsigned stage, int, int, unsigned, Colour&, Colour&,
                         Canvas&) -> unsigned {
    if (stage == CDDS_PREPAINT) ++paints;
    return CDRF_DODEFAULT;
  };
  lv->BeginUpdate();
  lv->BeginUpdate();
  lv->AddColumn("More", LVCFMT_LEFT, 40);
  SetRows(30);
  headless::RunUntilIdle();
  lv->EndUpdate();
  headless::RunUntilIdle();
  EXPECT_EQ(paints, 0);
  lv->EndUpdate();
  headless::RunUntilIdle();
  EXPECT_EQ(paints, 1);
}

TEST_F(ListViewTest, InsertedAndDeletedRowsCarryTheStatesAlong) {
  Make(0, 10);
  Click(In(4, 0));
  EXPECT_TRUE(lv->InsertItem(2));
  EXPECT_EQ(lv->itemCount(), 11);
  EXPECT_EQ(lv->focusedRow(), 5);
  EXPECT_EQ(lv->firstSelected(), 5);
  EXPECT_EQ(lv->itemState(2), 0u);
  EXPECT_FALSE(lv->InsertItem(12));
  EXPECT_TRUE(lv->DeleteItem(5));
  EXPECT_EQ(lv->focusedRow(), -1);
  EXPECT_EQ(lv->selectedCount(), 0);
  EXPECT_FALSE(lv->DeleteItem(10));
  lv->DeleteAllItems();
  EXPECT_EQ(lv->itemCount(), 0);
  EXPECT_EQ(lv->firstSelected(), -1);
}

TEST_F(ListViewTest, SetItemStateNotifiesAndMovesFocusAndSingleSelection) {
  Make(0, 10);
  lv->SetItemState(3, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  lv->SetItemState(6, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(changes, (std::vector<Change>{{3, 0, 3}, {3, 3, 0}, {6, 0, 3}}));
  changes.clear();
  lv->SetItemState(-1, 0, LVIS_SELECTED);
  EXPECT_EQ(changes, (std::vector<Change>{{6, 3, 1}}));
  lv->SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);  // one row at most in single selection
  EXPECT_EQ(lv->selectedCount(), 0);
  lv->SetItemState(40, LVIS_SELECTED, LVIS_SELECTED);  // outside: nothing
  EXPECT_EQ(changes.size(), 1u);
}

TEST_F(ListViewTest, ASubclassSeesPaintKeysClicksAndItsPrivateMessagesPassHarmlessly) {
  Make(LVS_EX_FULLROWSELECT, 10);
  std::vector<unsigned> seen;
  WindowProc previous = GetWindowProc(lv->handle());
  SetWindowProc(lv->handle(), [&](Handle h, unsigned msg, WParam wp, LParam lp) {
    seen.push_back(msg);
    return CallWindowProc(previous, h, msg, wp, lp);
  });
  for (unsigned m : {0x401u, 0x402u, 0x403u, 0x464u}) PostMessage(lv->handle(), m, 13, 0);
  lv->Invalidate();
  RedrawWindow(lv->handle());
  headless::RunUntilIdle();
  headless::DoubleClick(lv->handle(), In(3, 1));
  headless::RunUntilIdle();
  Key(VK_RETURN);
  Key(VK_ESCAPE);
  Key(VK_DOWN);
  auto has = [&](unsigned m) { return std::find(seen.begin(), seen.end(), m) != seen.end(); };
  for (unsigned m : {0x401u, 0x402u, 0x403u, 0x464u, WM_PAINT, WM_NCPAINT, WM_LBUTTONDOWN,
                     WM_LBUTTONDBLCLK, WM_KEYDOWN, WM_KEYUP}) {
    EXPECT_TRUE(has(m)) << std::hex << m;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), WM_KEYDOWN), 3);
  EXPECT_EQ(lv->focusedRow(), 4);
  EXPECT_EQ(lv->itemCount(), 10);
  SetWindowProc(lv->handle(), previous);
}

TEST_F(ListViewTest, ChildEditorsStayPutWhileTheRowsScroll) {
  Make(0, 100);
  EditBox* box = EditBox::Create(*lv, "over the rows");
  Rect r = lv->SubItemRect(2, 1);
  box->SetBounds({r.left, r.top - 1, r.right, r.bottom + 1});
  Rect before = box->bounds();
  lv->Scroll(0, 10 * lv->rowHeight());
  headless::RunUntilIdle();
  EXPECT_EQ(lv->topIndex(), 10);
  EXPECT_EQ(box->bounds(), before);
  // It shows on top of the repainted rows.
  Bitmap shot = headless::Render(box->handle());
  EXPECT_GT(CountDark(shot, Rect::FromSize(0, 0, shot.width(), shot.height())), 10);
  Bitmap whole = Shot("listview_child_editor.png");
  EXPECT_FALSE(whole.empty());
}

TEST_F(ListViewTest, HoverTracksTheHotRowSelectsItAfterAPauseAndTipsCutOffTexts) {
  Make(LVS_EX_TRACKSELECT | LVS_EX_UNDERLINEHOT | LVS_EX_INFOTIP, 10);
  cells[3][1] = "a text far too long for its narrow column";
  lv->RedrawItems(3, 3);
  auto inkOfRow3 = [&] {
    Bitmap b = headless::Render(lv->handle());
    Rect row = lv->ItemRect(3).Offset(2, 2);  // the client edge
    return row.Width() * row.Height() - CountColour(b, row, SysColour(COLOR_WINDOW));
  };
  int plainInk = inkOfRow3();
  headless::MoveMouse(ClientToScreen(lv->handle(), In(3, 1)));
  headless::RunUntilIdle();
  EXPECT_GT(inkOfRow3(), plainInk + 20);  // the hot row's texts are underlined
  EXPECT_EQ(lv->firstSelected(), -1);
  EXPECT_TRUE(Tooltip::Existing() && Tooltip::Existing()->HasTool(lv->handle()));
  EXPECT_EQ(Tooltip::Existing()->ToolText(lv->handle()), cells[3][1]);
  headless::AdvanceTime(450);
  EXPECT_EQ(lv->firstSelected(), 3);
  EXPECT_EQ(lv->focusedRow(), 3);
  // A cell whose text fits has no tip.
  headless::MoveMouse(ClientToScreen(lv->handle(), In(5, 1)));
  headless::RunUntilIdle();
  EXPECT_FALSE(Tooltip::Existing()->HasTool(lv->handle()));
  // The tip of the owner's own hint is left alone.
  Tooltip::Instance().AddTool(lv->handle(), "hint");
  headless::MoveMouse(ClientToScreen(lv->handle(), In(3, 1)));
  headless::RunUntilIdle();
  EXPECT_EQ(Tooltip::Existing()->ToolText(lv->handle()), "hint");
}

TEST_F(ListViewTest, AHandlerMayDestroyTheListViewWhileItNotifies) {
  Make(0, 10);
  lv->onItemStateChanged = [](ListView& self, int, unsigned, unsigned) { self.Destroy(); };
  Handle h = lv->handle();
  Click(In(2, 0));
  EXPECT_FALSE(IsWindow(h));
  Make(0, 10);
  lv->onCustomDraw = [](ListView& self, unsigned stage, int, int, unsigned, Colour&, Colour&,
                        Canvas&) -> unsigned {
    if (stage == CDDS_ITEMPREPAINT) self.Destroy();
    return CDRF_NOTIFYITEMDRAW;
  };
  h = lv->handle();
  lv->Invalidate();
  headless::RunUntilIdle();
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(ListViewTest, PlainListStylesShowTheFirstColumnAcrossTheView) {
  Make(0, 5);
  lv->SetViewStyle(ListViewStyle::List);
  EXPECT_EQ(lv->headerHeight(), 0);
  EXPECT_EQ(lv->ItemRect(0).Width(), lv->clientSize().cx);
  EXPECT_EQ(lv->SubItemRect(0, 1), Rect{});
  lv->SetViewStyle(ListViewStyle::ReportNoHeader);
  EXPECT_EQ(lv->headerHeight(), 0);
  EXPECT_EQ(lv->ItemRect(0), Rect::FromSize(0, 0, 220, lv->rowHeight()));
  Shot("listview_no_header.png");
}

}  // namespace
}  // namespace gui::test
