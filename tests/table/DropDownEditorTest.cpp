// The drop-down editor: a row that gains the focus gets the list over its first cell at the next
// paint, a choice in it sets the cell, texts missing from the list are added to it, and scrolling
// or the next focus change hides it.

#include "platform/gui/DropDownList.h"
#include "platform/gui/Keys.h"
#include "platform/gui/Window.h"
#include "tests/table/TableWindowFixture.h"

namespace tabletest {
namespace {

namespace hl = gui::headless;
using Lines = std::vector<std::string>;

class DropDownEditor : public TableWindow {
 protected:
  void SetUpTable(const std::function<void(TznStringTable&)>& configure = {}) {
    NewTable([&](TznStringTable& t) {
      t.InPlaceEdit = false;
      t.DropDownEdit = true;
      t.CheckBoxes = false;  // with check boxes no focus change reads as one
      t.onDropDownSelect = picked.Link();
      if (configure) configure(t);
    });
    AddRows({"Стул;шт", "Полка;шт", ";шт", "шкаф;шт"});
    Start();
  }
  gui::DropDownList& List() const { return *table->DropDown(); }
  void AddItems(const Lines& utf8) {
    for (const std::string& item : utf8) List().Append(AnsiBytes(item));
  }
  Lines Items() const {
    Lines items;
    for (int i = 0; i < List().count(); ++i) items.push_back(Utf8(List().item(i)));
    return items;
  }
  bool Shown() const { return List().visible(); }

  Receiver picked;
};

TEST_F(DropDownEditor, AFocusedRowGetsTheListOverItsFirstCellAndAChoiceSetsTheCell) {
  SetUpTable();
  ASSERT_NE(table->DropDown(), nullptr);
  EXPECT_EQ(table->ListEditor(), nullptr);
  EXPECT_EQ(gui::GetParent(List().handle()), ViewHandle());
  EXPECT_FALSE(Shown());
  AddItems({"Стол", "Стул", "Шкаф"});

  ClickCell(0, 1);
  ASSERT_TRUE(Shown());
  EXPECT_EQ(List().selected(), 1) << "the item the cell's text begins with";
  const gui::Rect cell = View().SubItemRect(0, 0);
  EXPECT_EQ(List().bounds(),
            gui::Rect::FromSize(cell.left, cell.top, View().columnWidth(0), List().closedHeight()));
  EXPECT_EQ(Items(), (Lines{"Стол", "Стул", "Шкаф"})) << "nothing added without DropDownAdd";

  List().Focus();
  hl::TapKey(gui::VK_DOWN);
  hl::RunUntilIdle();
  EXPECT_EQ(Utf8(table->Grid().Cell(0, 0)), "Шкаф");
  EXPECT_EQ(picked.calls, (std::vector<Lines>{{"Шкаф"}}));
  EXPECT_FALSE(Shown());

  // A prefix search ignores case, Cyrillic included; the row's text itself stays.
  ClickCell(3, 1);
  EXPECT_TRUE(Shown());
  EXPECT_EQ(List().selected(), 2);
  EXPECT_EQ(Utf8(table->Grid().Cell(3, 0)), "шкаф");
}

TEST_F(DropDownEditor, TextsNoItemBeginsWithAreAddedUpToTheLimit) {
  SetUpTable([](TznStringTable& t) {
    t.DropDownAdd = true;
    t.DropDownMax = 5;
  });
  AddItems({"Стол", "Стул"});
  ClickCell(0, 1);  // "Стул" is there
  EXPECT_EQ(Items(), (Lines{"Стол", "Стул"}));
  EXPECT_EQ(List().selected(), 1);
  ClickCell(1, 1);  // "Полка" is not
  EXPECT_EQ(Items(), (Lines{"Стол", "Стул", "Полка"}));
  EXPECT_EQ(List().selected(), 2);
  ClickCell(2, 1);  // the empty text: an empty item each time
  ClickCell(0, 1);
  ClickCell(2, 1);
  EXPECT_EQ(Items(), (Lines{"Стол", "Стул", "Полка", "", ""}));
  ClickCell(1, 1);
  ClickCell(2, 1);  // at the limit: only the search, which the empty text wins at the top
  EXPECT_EQ(Items().size(), 5u);
  EXPECT_EQ(List().selected(), 0);
}

TEST_F(DropDownEditor, ScrollingAndTheNextStateChangeHideTheList) {
  SetUpTable();
  for (int i = 0; i < 30; ++i) AddRows({"Товар " + std::to_string(i)});
  AddItems({"Стул"});
  ClickCell(0, 1);
  ASSERT_TRUE(Shown());
  View().Scroll(0, View().rowHeight());
  hl::RunUntilIdle();
  EXPECT_FALSE(Shown());

  View().Scroll(0, -View().rowHeight());
  ClickCell(1, 1);
  ASSERT_TRUE(Shown());
  EXPECT_EQ(List().bounds().top, View().SubItemRect(1, 0).top);
  View().SetItemState(1, 0, gui::LVIS_SELECTED);
  EXPECT_FALSE(Shown());
}

TEST_F(DropDownEditor, WithoutCellDrawTheListClearsTheRowImageAndIsCentredOnTallIcons) {
  SetUpTable([](TznStringTable& t) {
    t.CellDraw = false;
    t.SmallIcons = true;
    t.IconSize = 40;
  });
  AddItems({"Стул"});
  ClickCell(0, 1);
  ASSERT_TRUE(Shown());
  const gui::Rect cell = View().SubItemRect(0, 0);
  const int height = List().closedHeight();
  ASSERT_LT(height, 40);
  const int distance = 40 - height;
  const int shift = distance / 2 + (distance % 2 != 0 && (distance / 2) % 2 != 0 ? 1 : 0);
  EXPECT_EQ(List().bounds(), gui::Rect::FromSize(cell.left + 40, cell.top + shift,
                                                 View().columnWidth(0) - 40, height));
}

TEST_F(DropDownEditor, TheInPlaceEditorWinsOverTheDropDownAndMultiSelectionYieldsToIt) {
  NewTable([](TznStringTable& t) {
    t.DropDownEdit = true;
    t.MultiSelect = true;
  });
  Start();
  EXPECT_EQ(table->DropDown(), nullptr);
  EXPECT_NE(table->ListEditor(), nullptr);
  EXPECT_FALSE(View().multiSelect());
}

}  // namespace
}  // namespace tabletest
