// The drop-down list box: items, selection, prefix search, the dropped list by mouse and
// keyboard, where it drops, what it paints, and that only the user's choices notify.

#include "platform/gui/DropDownList.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/gui/Button.h"
#include "platform/gui/Keys.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Window.h"
#include "platform/os/CodePage.h"
#include "tests/platform/gui/ControlsTestSupport.h"

namespace gui::test {
namespace {

// Drives a drop-down list that stands on a real form, with simulated mouse and keyboard input, and
// checks what the box reports, what the screen shows and how often the selection callback fires.
// Set-up fills the box with five Cyrillic items, and the tests address them by index. Input is
// played by the headless platform, whose queue has to run until idle before its effects are
// checked. The dropped list is a window of its own, so tests find its handle through the form and
// click it in its own client coordinates.
class DropDownListTest : public FormTest {
 protected:
  // The base set-up goes first because the box is created on its form. The order of the items is
  // part of the fixture: 0 Штука, 1 Килограмм, 2 метр, 3 Литр, 4 Коробка. Reordering them breaks
  // the expected indexes in the tests below.
  void SetUp() override {
    FormTest::SetUp();
    box = DropDownList::Create(*form);
    box->SetBounds(Rect::FromSize(20, 20, 150, 0));
    for (const char* utf8 : {"Штука", "Килограмм", "метр", "Литр", "Коробка"}) {
      box->Append(os::Utf8ToAnsi(utf8));
    }
    box->onSelChange = [this](Control&) { ++picks; };
    headless::RunUntilIdle();
  }
  // Searches the form's children, since the list is a sibling of the box and not its child.
  // Visibility is not looked at, so a closed list that still exists is found too; 0 means there is
  // none.
  Handle Popup() {
    for (Handle h : GetChildren(form->handle())) {
      if (GetClassName(h) == kDropDownPopupClass) return h;
    }
    return 0;
  }
  // A point in the middle of item `index` of the dropped list, in its client coordinates.
  Point OnItem(int index) { return {30, index * box->itemHeight() + box->itemHeight() / 2}; }
  void Key(int vk) {
    headless::TapKey(vk);
    headless::RunUntilIdle();
  }
  DropDownList* box = nullptr;
  int picks = 0;
};

TEST_F(DropDownListTest, ItemsInsertAppendAndDeleteWithTheSelectionOnItsItem) {
  EXPECT_EQ(box->count(), 5);
  EXPECT_EQ(box->selected(), CB_ERR);
  box->SetSelected(2);
  EXPECT_EQ(box->text(), os::Utf8ToAnsi("метр"));
  // Inserting before the selected item moves the selection from index 2 to 3, so it still names
  // метр.
  EXPECT_EQ(box->Insert(0, "first"), 0);
  EXPECT_EQ(box->selected(), 3);
  // With six items, index 6 is the end and still valid. After this there are seven, so 8 would
  // leave a gap and is refused, while -1 appends and returns the new index 7.
  EXPECT_EQ(box->Insert(6, "last"), 6);
  EXPECT_EQ(box->Insert(8, "beyond"), CB_ERR);
  EXPECT_EQ(box->Insert(-2, "before"), CB_ERR);
  EXPECT_EQ(box->Insert(-1, "appended"), 7);
  EXPECT_EQ(box->count(), 8);
  EXPECT_EQ(box->item(7), "appended");
  EXPECT_EQ(box->item(8), "");
  // Removing an item before the selected one shifts the selection back from 3 to 2; the next
  // deletion hits the selected item itself and leaves none selected.
  EXPECT_TRUE(box->Delete(0));
  EXPECT_EQ(box->selected(), 2);
  EXPECT_TRUE(box->Delete(2));
  EXPECT_EQ(box->selected(), CB_ERR);
  EXPECT_EQ(box->text(), "");
  EXPECT_FALSE(box->Delete(10));
  box->SetSelected(99);
  EXPECT_EQ(box->selected(), CB_ERR);
  box->Clear();
  EXPECT_EQ(box->count(), 0);
  EXPECT_EQ(picks, 0);  // nothing the program does notifies
}

TEST_F(DropDownListTest, PrefixSearchFromTheTopIgnoresCaseAndLeavesTheSelectionWithoutAMatch) {
  struct Case {
    const char* prefix;
    int expected;
  };
  // Килограмм comes before Коробка, so "к" finds 1 and it takes "Ко" to reach 4. An empty prefix
  // matches the first item.
  const Case cases[] = {
      {"кило", 1}, {"КИЛО", 1}, {"к", 1}, {"Ко", 4}, {"МЕТР", 2}, {"л", 3}, {"", 0},
  };
  for (const Case& c : cases) {
    // Starting from 3 makes the search origin visible: a search that began after the selection
    // would find Коробка at 4 for "к" instead of 1.
    box->SetSelected(3);
    EXPECT_EQ(box->SelectPrefix(os::Utf8ToAnsi(c.prefix)), c.expected) << c.prefix;
    EXPECT_EQ(box->selected(), c.expected) << c.prefix;
  }
  box->SetSelected(2);
  EXPECT_EQ(box->SelectPrefix(os::Utf8ToAnsi("тонна")), CB_ERR);
  EXPECT_EQ(box->SelectPrefix(os::Utf8ToAnsi("Штукатурка")), CB_ERR);  // longer than the item
  EXPECT_EQ(box->selected(), 2);
  EXPECT_EQ(picks, 0);
}

TEST_F(DropDownListTest, AClickDropsTheListBelowAndAClickOnAnItemPicksIt) {
  headless::Click(box->handle(), {10, 5});
  headless::RunUntilIdle();
  ASSERT_TRUE(box->droppedDown());
  EXPECT_TRUE(box->focused());
  Handle popup = Popup();
  ASSERT_NE(popup, 0u);
  EXPECT_TRUE(IsWindowVisible(popup));
  Rect boxOnScreen = GetWindowRect(box->handle());
  Rect list = GetWindowRect(popup);
  EXPECT_EQ(list.left, boxOnScreen.left);
  EXPECT_EQ(list.top, boxOnScreen.bottom);
  EXPECT_EQ(list.Width(), boxOnScreen.Width());
  // Five items fit without scrolling, so the list is exactly five rows high plus two pixels. That
  // is also why OnItem(3) hits item 3 below.
  EXPECT_EQ(list.Height(), 5 * box->itemHeight() + 2);
  Shot("dropdown_dropped.png");

  headless::Click(popup, OnItem(3));
  headless::RunUntilIdle();
  EXPECT_FALSE(box->droppedDown());
  EXPECT_FALSE(IsWindowVisible(popup));
  EXPECT_EQ(box->selected(), 3);
  EXPECT_EQ(picks, 1);
  // A capture left behind by the closed list would keep drawing mouse input away from other
  // windows.
  EXPECT_EQ(GetCapture(), 0u);
  Shot("dropdown_closed.png");

  // Picking the selected item again is a choice too.
  headless::Click(box->handle(), {10, 5});
  headless::RunUntilIdle();
  // The handle from the first drop is used again, so this relies on the list window being kept
  // between drops.
  headless::Click(popup, OnItem(3));
  headless::RunUntilIdle();
  EXPECT_EQ(picks, 2);
}

TEST_F(DropDownListTest, AClickOutsideOrTheLossOfTheFocusClosesWithoutAChoice) {
  Button* other = Button::Create(*form, "other");
  // The button lies to the right of the box, which ends at x 170, so a click on it is outside both
  // the box and its list.
  other->SetBounds(Rect::FromSize(250, 200, 80, 24));
  int clicks = 0;
  other->onClick = [&](Control&) { ++clicks; };
  box->SetSelected(1);
  box->DropDown();
  headless::RunUntilIdle();
  headless::Click(other->handle(), {10, 10});
  headless::RunUntilIdle();
  EXPECT_FALSE(box->droppedDown());
  EXPECT_EQ(clicks, 0);  // the click that closes the list goes nowhere else
  EXPECT_EQ(box->selected(), 1);
  box->DropDown();
  headless::RunUntilIdle();
  // Here the focus moves by a call and no click is involved, which tests the second way of closing
  // on its own.
  other->Focus();
  headless::RunUntilIdle();
  EXPECT_FALSE(box->droppedDown());
  // A click on the box while it is dropped closes it as well.
  headless::Click(box->handle(), {10, 5});
  headless::RunUntilIdle();
  EXPECT_TRUE(box->droppedDown());
  headless::Click(box->handle(), {10, 5});
  headless::RunUntilIdle();
  EXPECT_FALSE(box->droppedDown());
  EXPECT_EQ(picks, 0);
}

TEST_F(DropDownListTest, KeysStepThroughTheItemsAndWorkTheDroppedList) {
  box->SetSelected(0);
  box->Focus();
  Key(VK_DOWN);
  EXPECT_EQ(box->selected(), 1);
  EXPECT_EQ(picks, 1);
  Key(VK_UP);
  Key(VK_UP);  // no item before the first: no change
  EXPECT_EQ(box->selected(), 0);
  EXPECT_EQ(picks, 2);
  Key(VK_END);
  EXPECT_EQ(box->selected(), 4);
  // The search starts after the current item 4, wraps round to the top and stops at Литр, index 3.
  // The four picks so far are Down, the first Up, End and this letter.
  headless::TypeText("л");  // the next item that begins with it
  headless::RunUntilIdle();
  EXPECT_EQ(box->selected(), 3);
  EXPECT_EQ(picks, 4);

  Key(VK_F4);
  ASSERT_TRUE(box->droppedDown());
  // The highlight starts on the selected item 3, and two steps up take it to 1, the item Enter
  // then picks.
  Key(VK_UP);
  Key(VK_UP);
  EXPECT_EQ(box->selected(), 3);  // the list highlights, the choice comes with Enter
  Key(VK_RETURN);
  EXPECT_FALSE(box->droppedDown());
  EXPECT_EQ(box->selected(), 1);
  EXPECT_EQ(picks, 5);
  // Alt has to be held while Down is tapped, because Down alone steps the selection of a closed
  // box instead of opening it.
  headless::PressKey(VK_MENU);
  headless::TapKey(VK_DOWN);
  headless::ReleaseKey(VK_MENU);
  headless::RunUntilIdle();
  ASSERT_TRUE(box->droppedDown());
  // This moves the highlight from 1 to 2, so Escape has something to discard.
  Key(VK_DOWN);
  Key(VK_ESCAPE);
  EXPECT_FALSE(box->droppedDown());
  EXPECT_EQ(box->selected(), 1);
  EXPECT_EQ(picks, 5);
  EXPECT_EQ(SendMessage(box->handle(), WM_GETDLGCODE, VK_DOWN, 0),
            static_cast<LResult>(DLGC_WANTARROWS | DLGC_WANTCHARS));
}

TEST_F(DropDownListTest, TheListDropsAboveWhenTheWindowHasNoRoomBelowAndScrollsLongLists) {
  // Together with the five items of the set-up this makes 25, and index 22 is "item 17".
  for (int i = 0; i < 20; ++i) box->Append("item " + std::to_string(i));
  box->SetTop(form->clientSize().cy - box->height() - 10);
  box->SetSelected(22);
  box->DropDown();
  headless::RunUntilIdle();
  Handle popup = Popup();
  Rect list = GetWindowRect(popup);
  EXPECT_EQ(list.bottom, GetWindowRect(box->handle()).top);
  // A long list shows eight rows at a time and scrolls for the rest.
  EXPECT_EQ(list.Height(), 8 * box->itemHeight() + 2);
  Shot("dropdown_above.png");
  // The selected item is highlighted in view; the wheel scrolls the list.
  headless::MoveMouse(ClientToScreen(popup, {20, 20}));
  // A positive delta scrolls towards the top. With item 22 in view among eight rows the first row
  // is at least 15, and ten notches must bring it back to 0 for the click on the first row to pick
  // item 0.
  headless::Wheel(WHEEL_DELTA * 10);
  headless::RunUntilIdle();
  headless::Click(popup, OnItem(0));
  headless::RunUntilIdle();
  EXPECT_EQ(box->selected(), 0);
}

TEST_F(DropDownListTest, TheBoxKeepsItsClosedHeightAndATallerBoundDropsThatHigh) {
  int closed = box->closedHeight();
  EXPECT_EQ(box->height(), closed);
  EXPECT_GT(closed, box->itemHeight());
  // The part of the bound beyond the closed height becomes the height of the list, here 50 pixels,
  // in place of the height worked out from the rows.
  box->SetBounds(Rect::FromSize(20, 20, 150, closed + 50));
  EXPECT_EQ(box->height(), closed);
  box->DropDown();
  headless::RunUntilIdle();
  EXPECT_EQ(GetWindowRect(Popup()).Height(), 50);
}

TEST_F(DropDownListTest, ItPaintsTheChoiceInItsColoursAndHidingOrDestroyingItTakesTheListAlong) {
  // Colours keep red in the lowest byte, so 0x00FFFF is yellow and 0x0000FF is red.
  box->SetColour(0x00FFFF);
  Font f = box->font();
  f.colour = 0x0000FF;
  box->SetFont(f);
  box->SetSelected(0);
  Bitmap shot = headless::Render(box->handle());
  shot.SavePng("dropdown_colours.png");
  // Leaves out three pixels at the left, top and bottom and the last 19 columns at the right, so
  // the counts cover just the text field.
  Rect field = Rect::FromSize(3, 3, shot.width() - 22, shot.height() - 6);
  EXPECT_GT(CountColour(shot, field, 0x00FFFF), 200);
  int red = 0;  // text pixels: red, blended into the yellow at most halfway
  for (int y = field.top; y < field.bottom; ++y) {
    for (int x = field.left; x < field.right; ++x) {
      Colour c = PixelAt(shot, x, y);
      // Adds 1 for each matching pixel. Between yellow and red only the green part changes, so a
      // green below 128 means the pixel is at least half text colour.
      red += RedOf(c) > 200 && GreenOf(c) < 128 && BlueOf(c) < 60;
    }
  }
  EXPECT_GT(red, 10);
  box->DropDown();
  headless::RunUntilIdle();
  Handle popup = Popup();
  // The queue is not run before the checks, so hiding the box must close the list within the call
  // itself.
  box->SetVisible(false);
  EXPECT_FALSE(box->droppedDown());
  EXPECT_FALSE(IsWindowVisible(popup));
  box->SetVisible(true);
  box->DropDown();
  box->Destroy();
  EXPECT_FALSE(IsWindow(popup));
}

}  // namespace
}  // namespace gui::test
