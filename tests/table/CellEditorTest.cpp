// The in-place cell editor on the goods table: the flows of double click, Enter, Escape, Up,
// Down, Tab and clicks; boxes following scrolling and column widths; texts still open in the
// boxes reaching saves and cell reads; and the editor's end with its window.

#include "platform/gui/Clipboard.h"
#include "platform/gui/Colour.h"
#include "platform/gui/Keys.h"
#include "platform/gui/MessageQueue.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Tooltip.h"
#include "platform/gui/Window.h"
#include "tests/table/TableWindowFixture.h"

namespace tabletest {
namespace {

namespace hl = gui::headless;
using Lines = std::vector<std::string>;

// The begin and end outputs in one log, so that their order shows.
struct EditLog : TObj {
  Lines lines;
  void Begin(TData& value, std::uint16_t) { lines.push_back("begin " + ToString(value).str()); }
  void End(TData& value, std::uint16_t) { lines.push_back("end " + ToString(value).str()); }
};

class CellEditor : public TableWindow {
 protected:
  void SetUpTable(const std::function<void(TznStringTable&)>& configure = {}) {
    NewTable([&](TznStringTable& t) {
      t.onBeginEdit = MakeLink<&EditLog::Begin>(0, &log);
      t.onEndEdit = MakeLink<&EditLog::End>(0, &log);
      if (configure) configure(t);
    });
    AddRows({"Стол;шт;2;1500;3000", "Стул;шт;4;500;2000", "Шкаф;шт;1;7000;7000"});
    Start();
  }

  // Selects a row with a click, then double-clicks one of its cells.
  void EditCell(int row, int column) {
    ClickCell(row, column);
    DoubleClickCell(row, column);
  }

  // Replaces the focused box's text by typing, as an input method delivers it.
  void TypeIntoFocusedBox(const std::string& utf8) {
    ASSERT_GE(FocusedBox(), 0);
    Boxes()[static_cast<std::size_t>(FocusedBox())]->SelectAll();
    hl::TypeText(utf8);
    hl::RunUntilIdle();
  }

  void Tap(int vk) {
    hl::TapKey(vk);
    hl::RunUntilIdle();
  }

  std::string Cell(int row, int column) const { return Utf8(table->Grid().Cell(row, column)); }
  std::vector<std::string> Row(int row) const { return Split(RowsOf(*table).at(row)); }
  static std::vector<std::string> Split(const std::string& joined) {
    std::vector<std::string> cells(1);
    for (char c : joined)
      if (c == '|')
        cells.emplace_back();
      else
        cells.back() += c;
    return cells;
  }

  EditLog log;
};

TEST_F(CellEditor, ADoubleClickOpensOneBoxPerCellWithTheFocusUnderTheMouse) {
  SetUpTable([](TznStringTable& t) { t.Font = MakeFontRec("Arial", 10, 1, 1, 0); });
  EditCell(1, 2);
  ASSERT_EQ(Boxes().size(), 5u);
  EXPECT_EQ(FocusedBox(), 2);
  EXPECT_EQ(BoxTexts(), (Lines{"Стул", "шт", "4", "500", "2000"}));
  EXPECT_EQ(log.lines, (Lines{"begin 1"}));
  const gui::Rect row = View().ItemRect(1);
  int x = row.left;
  for (int c = 0; c < 5; ++c) {
    const int width = View().columnWidth(c);
    EXPECT_EQ(Boxes()[c]->bounds(), (gui::Rect{x, row.top - 1, x + width, row.bottom + 1})) << c;
    EXPECT_EQ(gui::GetParent(Boxes()[c]->handle()), ViewHandle());
    EXPECT_EQ(Boxes()[c]->font(), View().font());
    x += width;
  }
  EXPECT_FALSE(View().tabStop()) << "Tab moves among the boxes only";
}

TEST_F(CellEditor, EnterWritesTheRowBackAndReopensItInTheSameColumn) {
  SetUpTable();
  EditCell(0, 3);
  TypeIntoFocusedBox("1600");
  EXPECT_EQ(Cell(0, 3), "1500") << "typing alone changes no cell";
  Tap(gui::VK_RETURN);
  EXPECT_EQ(Row(0), (Lines{"Стол", "шт", "2", "1600", "3000"}));
  EXPECT_EQ(log.lines, (Lines{"begin 0", "end 0", "begin 0"}));
  ASSERT_EQ(Boxes().size(), 5u);
  EXPECT_EQ(FocusedBox(), 3);
  EXPECT_EQ(BoxTexts()[3], "1600");
  EXPECT_EQ(table->ListEditor()->FocusColumn(), 4);
}

TEST_F(CellEditor, EscapeDropsTheTypedTextsAndStillEndsTheEditing) {
  SetUpTable();
  EditCell(2, 0);
  TypeIntoFocusedBox("Комод");
  Tap(gui::VK_ESCAPE);
  EXPECT_EQ(Row(2), (Lines{"Шкаф", "шт", "1", "7000", "7000"}));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(log.lines, (Lines{"begin 2", "end 2"}));
  EXPECT_EQ(gui::GetFocus(), ViewHandle());
  EXPECT_TRUE(View().tabStop());
}

TEST_F(CellEditor, UpAndDownWriteBackAndMoveTheEditingToTheNextRowInTheSameColumn) {
  SetUpTable();
  EditCell(0, 1);
  TypeIntoFocusedBox("кг");
  Tap(gui::VK_DOWN);
  EXPECT_EQ(Cell(0, 1), "кг");
  EXPECT_EQ(View().firstSelected(), 1);
  EXPECT_EQ(BoxTexts(), (Lines{"Стул", "шт", "4", "500", "2000"}));
  EXPECT_EQ(FocusedBox(), 1);
  EXPECT_EQ(log.lines, (Lines{"begin 0", "end 0", "begin 1"}));

  Tap(gui::VK_DOWN);
  TypeIntoFocusedBox("м");
  Tap(gui::VK_DOWN);  // on the last row: the selection stays
  EXPECT_EQ(View().firstSelected(), 2);
  EXPECT_EQ(Cell(2, 1), "м");
  EXPECT_EQ(FocusedBox(), 1);
  EXPECT_EQ(BoxTexts()[0], "Шкаф");

  Tap(gui::VK_UP);
  EXPECT_EQ(View().firstSelected(), 1);
  EXPECT_EQ(FocusedBox(), 1);
  EXPECT_EQ(log.lines, (Lines{"begin 0", "end 0", "begin 1", "end 1", "begin 2", "end 2", "begin 2",
                              "end 2", "begin 1"}));
}

TEST_F(CellEditor, AClickOnAnotherRowKeepsTheTextsAndTheNextDoubleClickFocusesUnderTheMouse) {
  SetUpTable();
  EditCell(0, 3);
  TypeIntoFocusedBox("1700");
  ClickCell(2, 1);
  EXPECT_EQ(Cell(0, 3), "1700");
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(View().firstSelected(), 2);
  EXPECT_EQ(table->ListEditor()->FocusColumn(), 0);
  EXPECT_EQ(log.lines, (Lines{"begin 0", "end 0"}));

  DoubleClickCell(2, 4);
  EXPECT_EQ(FocusedBox(), 4);
  EXPECT_EQ(BoxTexts()[0], "Шкаф");
}

TEST_F(CellEditor, EnterOnTheListViewStartsEditingAndTabWalksTheBoxesThenLeavesThem) {
  SetUpTable();
  TZNButton* button = NewButton(240, 175, "Заполнить таблицу");
  hl::RunUntilIdle();
  ClickCell(1, 0);
  Tap(gui::VK_RETURN);
  ASSERT_EQ(Boxes().size(), 5u);
  for (int expected = 1; expected < 5; ++expected) {
    Tap(gui::VK_TAB);
    EXPECT_EQ(FocusedBox(), expected);
  }
  Tap(gui::VK_TAB);
  EXPECT_EQ(gui::GetFocus(), button->Control->handle()) << "after the last box: the next control";
  EXPECT_EQ(Boxes().size(), 5u) << "the focus leaving ends no editing";
  EXPECT_EQ(log.lines, (Lines{"begin 1"}));
}

TEST_F(CellEditor, BoxesFollowScrollingAndColumnWidthsAtTheNextPaint) {
  SetUpTable();
  for (int i = 0; i < 30; ++i) AddRows({"Товар " + std::to_string(i) + ";шт"});
  EditCell(0, 1);
  ASSERT_EQ(Boxes().size(), 5u);
  const gui::Rect before = Boxes()[1]->bounds();

  View().Scroll(0, View().rowHeight() * 2);
  hl::RunUntilIdle();
  EXPECT_EQ(View().topIndex(), 2);
  EXPECT_EQ(Boxes()[1]->bounds(), before.Offset(0, -2 * View().rowHeight()));

  View().SetColumnWidth(0, 200);
  hl::RunUntilIdle();
  const gui::Rect row = View().ItemRect(0);
  EXPECT_EQ(Boxes()[0]->bounds().Width(), 200);
  EXPECT_EQ(Boxes()[1]->bounds().left, row.left + 200);
  EXPECT_EQ(Boxes()[2]->bounds().left, row.left + 200 + View().columnWidth(1));
}

// The header and the scroll bar stand for windows of their own: pressing them is no click on a
// row, so the editing stays open, the focus stays in its box and the boxes follow.
TEST_F(CellEditor, ResizingAColumnOrScrollingByTheBarKeepsTheEditingOpen) {
  SetUpTable();
  for (int i = 0; i < 30; ++i) AddRows({"Товар " + std::to_string(i) + ";шт"});
  EditCell(1, 1);
  ASSERT_EQ(FocusedBox(), 1);
  const int width0 = View().columnWidth(0);
  const gui::Point divider =
      gui::ClientToScreen(ViewHandle(), {width0 - 1, View().headerHeight() / 2});
  hl::MoveMouse(divider);
  hl::PressButton(1);
  hl::MoveMouse({divider.x + 40, divider.y});
  hl::ReleaseButton(1);
  hl::RunUntilIdle();
  ASSERT_EQ(View().columnWidth(0), width0 + 40);
  ASSERT_EQ(Boxes().size(), 5u);
  EXPECT_EQ(FocusedBox(), 1);
  EXPECT_EQ(Boxes()[0]->bounds().Width(), width0 + 40);
  EXPECT_EQ(Boxes()[1]->bounds().left, View().ItemRect(1).left + width0 + 40);

  const gui::Rect client = gui::GetClientRect(ViewHandle());
  const gui::Rect before = Boxes()[1]->bounds();
  hl::AdvanceTime(gui::GetDoubleClickTime() + 1);
  hl::Click(ViewHandle(), {client.right - 6, client.bottom - 6});  // the bar's down arrow
  hl::RunUntilIdle();
  ASSERT_EQ(View().topIndex(), 1);
  ASSERT_EQ(Boxes().size(), 5u);
  EXPECT_EQ(FocusedBox(), 1);
  EXPECT_EQ(Boxes()[1]->bounds(), before.Offset(0, -View().rowHeight()));
  TypeIntoFocusedBox("9");
  Tap(gui::VK_RETURN);
  EXPECT_EQ(Cell(1, 1), "9");
}

// A cell's text passes through its box whole, with its length: a NUL byte in it is a character
// like any other, not the end of the text.
TEST_F(CellEditor, ACellHoldingANulByteKeepsItsWholeTextThroughTheEditor) {
  SetUpTable();
  TMatrix* grid = ReadMatrix(MakeLink<&TznStringTable::Matrix>(0, table));
  ASSERT_NE(grid, nullptr);
  const std::string withNul("ab\0cd", 5);
  TData value;
  MakeString(value, AnsiString(std::string_view(withNul)));
  grid->PutCell(0, 1, value);
  EditCell(1, 0);
  ASSERT_EQ(Boxes().size(), 5u);
  EXPECT_EQ(Boxes()[0]->text(), withNul);
  Tap(gui::VK_RETURN);  // writes the row back
  TData cell;
  grid->GetCell(0, 1, cell);
  EXPECT_EQ(cell.StrValue.str(), withNul);
}

// The cell separator is what splits a row in the table file, which has no escaping: a box does
// not take it and says why.
TEST_F(CellEditor, TheCellSeparatorIsRefusedWithAReason) {
  SetUpTable();
  EditCell(0, 0);
  TypeIntoFocusedBox("Стол;");
  const gui::Tooltip* tip = gui::Tooltip::Existing();
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->shownTool(), Boxes()[0]->handle());
  EXPECT_EQ(Utf8(gui::GetWindowText(tip->handle())),
            "Символ «;» разделяет ячейки в файле таблицы, в ячейке его быть не может.");
  hl::TypeText("стул");
  hl::RunUntilIdle();
  EXPECT_EQ(tip->shownTool(), 0u);  // gone with the next key
  Tap(gui::VK_RETURN);
  EXPECT_EQ(Cell(0, 0), "Столстул");
  EXPECT_EQ(Row(0).size(), 5u);

  // Pasted, it becomes a space.
  ASSERT_EQ(FocusedBox(), 0);
  Boxes()[0]->SelectAll();
  gui::SetClipboardText(AnsiBytes("Стол;стул"));
  Boxes()[0]->Paste();
  Tap(gui::VK_RETURN);
  EXPECT_EQ(Cell(0, 0), "Стол стул");
  EXPECT_EQ(Row(0).size(), 5u);
}

// What the boxes show on the screen after scrolling: the boxes themselves, at their new place,
// not the highlighted row painted over them.
TEST_F(CellEditor, BoxesMovedByScrollingAreDrawnAtTheirNewPlace) {
  SetUpTable();
  for (int i = 0; i < 30; ++i) AddRows({"Товар " + std::to_string(i) + ";шт"});
  EditCell(2, 1);
  ASSERT_EQ(Boxes().size(), 5u);
  // Out of sight and back: the boxes come in from outside the list view.
  View().Scroll(0, View().rowHeight() * 6);
  hl::RunUntilIdle();
  hl::Render(ViewHandle());
  View().Scroll(0, -View().rowHeight() * 5);
  hl::RunUntilIdle();
  ASSERT_EQ(View().topIndex(), 1);
  const gui::Colour c = gui::SysColour(gui::COLOR_WINDOW);
  const std::uint32_t window = 0xFF000000u | std::uint32_t{gui::RedOf(c)} << 16 |
                               std::uint32_t{gui::GreenOf(c)} << 8 | gui::BlueOf(c);
  for (gui::EditBox* box : Boxes()) {
    const gui::Bitmap shot = hl::Render(box->handle());
    ASSERT_FALSE(shot.empty());
    // The right end of every box holds no text: the box's own background.
    EXPECT_EQ(shot.Pixel(shot.width() - 4, shot.height() / 2), window)
        << "box at " << box->bounds().left;
  }
}

// The texts on the screen are what a save or a fill takes, even while the boxes are still
// open: a button pressed during editing gets them, and the editing goes on.
TEST_F(CellEditor, TextsStillInTheBoxesReachSavesAndCellReads) {
  ScratchFolder folder;
  SetUpTable([&](TznStringTable& t) { t.FileName = AnsiString(folder.File("Table.txt")); });
  TZNButton* save = NewButton(565, 140, "Сохранить");
  save->onClick = MakeLink<&TznStringTable::doSave>(4, table);
  hl::RunUntilIdle();
  EditCell(1, 0);
  TypeIntoFocusedBox("Кресло");

  hl::Click(save->Control->handle(), {10, 10});
  hl::RunUntilIdle();
  EXPECT_EQ(Utf8(ReadBytes(folder.File("Table.txt"))),
            "Наименование товара ;Ед. изм;Кол-во;Цена;Стоимость\r\n"
            "Стол;шт;2;1500;3000\r\nКресло;шт;4;500;2000\r\nШкаф;шт;1;7000;7000\r\n");
  EXPECT_EQ(Boxes().size(), 5u);
  EXPECT_EQ(log.lines, (Lines{"begin 1"}));

  Boxes()[1]->Focus();
  TypeIntoFocusedBox("кг");
  TMatrix* matrix = ReadMatrix(MakeLink<&TznStringTable::Matrix>(2, table));
  ASSERT_NE(matrix, nullptr);
  TData cell;
  matrix->GetCell(1, 1, cell);
  EXPECT_EQ(Utf8(ToString(cell)), "кг");

  // Escape now drops only what was typed since: the saved and read texts stay.
  TypeIntoFocusedBox("л");
  Tap(gui::VK_ESCAPE);
  EXPECT_EQ(Row(1), (Lines{"Кресло", "кг", "4", "500", "2000"}));
}

TEST_F(CellEditor, TypedCyrillicLandsInTheCellInTheAnsiCodePage) {
  SetUpTable();
  EditCell(0, 0);
  TypeIntoFocusedBox("Ёлка «Зимняя» №1");
  Tap(gui::VK_RETURN);
  EXPECT_EQ(table->Grid().Cell(0, 0), AnsiBytes("Ёлка «Зимняя» №1"));
}

TEST_F(CellEditor, WithoutASelectedRowTheBoxesStartEmptyAndWriteNothing) {
  SetUpTable();
  gui::PostMessage(ViewHandle(), TCellEditor::kStartEditing);
  hl::RunUntilIdle();
  ASSERT_EQ(Boxes().size(), 5u);
  EXPECT_EQ(BoxTexts(), (Lines{"", "", "", "", ""}));
  EXPECT_EQ(Boxes()[0]->bounds().top, -1);
  TypeIntoFocusedBox("x");
  Tap(gui::VK_RETURN);
  EXPECT_EQ(RowsOf(*table),
            (Lines{"Стол|шт|2|1500|3000", "Стул|шт|4|500|2000", "Шкаф|шт|1|7000|7000"}));
  EXPECT_EQ(log.lines, (Lines{"begin -1", "end -1", "begin -1"}));
}

TEST_F(CellEditor, ATableWithoutColumnsOpensNoBoxButStillReportsTheBeginning) {
  SetUpTable([](TznStringTable& t) { t.SetColumns(""); });
  View().SetItemState(0, gui::LVIS_SELECTED | gui::LVIS_FOCUSED,
                      gui::LVIS_SELECTED | gui::LVIS_FOCUSED);
  View().Focus();
  Tap(gui::VK_RETURN);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(log.lines, (Lines{"begin 0"}));
}

TEST_F(CellEditor, LoadingReplacesTheRowsAndDropsTheOpenBoxes) {
  ScratchFolder folder;
  WriteBytes(folder.File("Table.txt"), AnsiBytes("A;B\r\nx;y\r\n"));
  SetUpTable([&](TznStringTable& t) { t.FileName = AnsiString(folder.File("Table.txt")); });
  EditCell(0, 0);
  TypeIntoFocusedBox("typed");
  table->doLoad(EmptyData, 3);
  hl::RunUntilIdle();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(RowsOf(*table), (Lines{"x|y"}));
  EXPECT_EQ(View().itemCount(), 1);
}

// Closing the form with unsaved changes asks, as desktop programs do: Да saves and closes, Нет
// closes without saving, Отмена keeps the window open. Texts still in the boxes count.
class ClosePrompt : public CellEditor {
 protected:
  // Asks the form to close, answering the box (if one comes) with the button of `caption`;
  // returns the box's text, empty when none came.
  std::string CloseAnswering(const char* caption) {
    std::string asked;
    const gui::Handle formWindow = form->Control->handle();
    hl::WhenIdle([&] {
      for (gui::Handle h : gui::GetTopLevelWindows()) {
        if (h == formWindow || !gui::IsWindowVisible(h) || !gui::IsInModalLoop(h)) continue;
        for (gui::Handle child : gui::GetChildren(h)) {
          const std::string text = Utf8(gui::GetWindowText(child));
          if (text == caption)
            hl::Click(child, {5, 5});
          else if (text.size() > 10)
            asked = text;
        }
      }
    });
    hl::RequestClose(formWindow);
    hl::RunUntilIdle();
    return asked;
  }
  bool FormOpen() const { return form->Control && gui::IsWindow(form->Control->handle()); }
  std::string Saved() const { return Utf8(ReadBytes(folder.File("Table.txt"))); }

  void SetUpSavedTable() {
    WriteBytes(folder.File("Table.txt"), AnsiBytes("A;B\r\nx;y\r\n"));
    SetUpTable([&](TznStringTable& t) {
      t.FileName = AnsiString(folder.File("Table.txt"));
      t.Columns.clear();
    });
    table->doLoad(EmptyData, 1);
    hl::RunUntilIdle();
  }
  ScratchFolder folder;
};

TEST_F(ClosePrompt, WithoutChangesTheFormClosesWithoutAsking) {
  SetUpSavedTable();
  EXPECT_EQ(CloseAnswering("Да"), "");
  EXPECT_FALSE(FormOpen());
}

TEST_F(ClosePrompt, CancelKeepsTheWindowOpenAndYesSavesThenCloses) {
  SetUpSavedTable();
  EditCell(0, 0);
  TypeIntoFocusedBox("z");  // still in its box
  EXPECT_EQ(CloseAnswering("Отмена"), "Сохранить изменения в таблице?");
  EXPECT_TRUE(FormOpen());
  EXPECT_EQ(Saved(), "A;B\r\nx;y\r\n");
  EXPECT_EQ(CloseAnswering("Да"), "Сохранить изменения в таблице?");
  EXPECT_FALSE(FormOpen());
  EXPECT_EQ(Saved(), "A;B\r\nz;y\r\n");
}

TEST_F(ClosePrompt, NoClosesWithoutSaving) {
  SetUpSavedTable();
  table->doAdd(EmptyData, 0);
  EXPECT_EQ(CloseAnswering("Нет"), "Сохранить изменения в таблице?");
  EXPECT_FALSE(FormOpen());
  EXPECT_EQ(Saved(), "A;B\r\nx;y\r\n");
}

TEST_F(CellEditor, TheTableMayGoWhileEditingAndTheFormMayCloseUnderIt) {
  SetUpTable();
  EditCell(0, 0);
  TypeIntoFocusedBox("x");
  const gui::Handle view = ViewHandle();
  const gui::Handle box = Boxes()[0]->handle();
  components.pop_back();  // the table
  table = nullptr;
  EXPECT_FALSE(gui::IsWindow(view));
  EXPECT_FALSE(gui::IsWindow(box));
  hl::RunUntilIdle();

  NewTable();
  AddRows({"a;b"});
  ClickCell(0, 0);
  DoubleClickCell(0, 0);
  ASSERT_EQ(Boxes().size(), 5u);
  TypeIntoFocusedBox("y");
  Tap(gui::VK_DOWN);  // leaves posted messages behind for a window about to go
  gui::DestroyWindow(form->Control->handle());
  hl::RunUntilIdle();
  EXPECT_EQ(table->ListView(), nullptr);
  EXPECT_EQ(table->ListEditor(), nullptr);
  TData count;
  table->Count(count, 0);
  EXPECT_EQ(ToInteger(count), 1);
}

}  // namespace
}  // namespace tabletest
