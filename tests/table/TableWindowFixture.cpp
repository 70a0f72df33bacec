/*
 * Runs the table on a form of the headless toolkit, feeds it mouse input and reads back what it
 * shows. SetUp starts the host and makes the form, NewTable and NewButton put components on it,
 * and Start shows the form and lets the waiting work finish. The components vector owns the form
 * and what is placed on it, while form and table are plain pointers into it. The cell and editor
 * helpers act on the table made last, so NewTable has to come before them.
 */
#include "tests/table/TableWindowFixture.h"

#include "platform/gui/Host.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Window.h"

namespace tabletest {

namespace hl = gui::headless;

void ConfigureGoodsWindow(TznStringTable& table) {
  ConfigureGoodsTable(table);
  table.Left = 0;
  table.Top = 0;
  table.Width = 680;
  table.Height = 130;
  table.Align = 2;
  table.TabOrder = 0;
  table.Ctl3D = 0;
  table.Font = MakeFontRec("MS Sans Serif", 8, 0, 1, 0);
  table.Style = 3;
  table.GridLines = true;
  table.RowSelect = true;
  table.CheckBoxes = true;
  table.CellDraw = true;
  table.Edge3D = true;
  table.InPlaceEdit = true;
  table.SelectEvent = true;
  table.DropDownMax = -1;
}

void TableWindow::SetUp() {
  ASSERT_EQ(gui::StartHost(gui::HostKind::Headless), gui::HostStart::kStarted);
  auto mainForm = std::make_unique<TZNMainForm>(nullptr);
  form = mainForm.get();
  // The form goes in first and TearDown pops from the back, so the form outlives the components
  // placed on it.
  components.push_back(std::move(mainForm));
  form->SetCaption("Form");
  form->SetBorderStyle(2);
  form->Left = 20;
  form->Top = 105;
  form->Width = 688;
  form->Height = 314;
  form->Color = clBtnFace;
  form->Font = MakeFontRec("MS Sans Serif", 8, 0, 1, 0);
  form->AlphaBlend = 255;
  form->Init();
  form->Form()->EnableKeyboardNavigation();
}

void TableWindow::TearDown() {
  // A form that was never started left its start-up call behind; run it silently.
  StopDelivery();
  RunStartupCalls();
  while (!components.empty()) components.pop_back();
  // The host stops last, after the components and their windows are gone.
  gui::StopHost();
}

TznStringTable* TableWindow::NewTable(const std::function<void(TznStringTable&)>& configure) {
  auto made = std::make_unique<TznStringTable>(form->Control);
  table = made.get();
  components.push_back(std::move(made));
  ConfigureGoodsWindow(*table);
  // The caller's changes come after the goods settings, so they win, and before Init, which makes
  // the window from them.
  if (configure) configure(*table);
  table->Init();
  return table;
}

TZNButton* TableWindow::NewButton(int left, int top, const char* caption) {
  auto made = std::make_unique<TZNButton>(form->Control);
  TZNButton* button = made.get();
  components.push_back(std::move(made));
  button->Left = left;
  button->Top = top;
  button->Width = 100;
  button->Height = 20;
  button->Caption = Ansi(caption);
  button->Font = MakeFontRec("MS Sans Serif", 8, 0, 1, 0);
  button->Init();
  return button;
}

void TableWindow::Start() {
  form->Start();
  hl::RunUntilIdle();
}

gui::Point TableWindow::CellCentre(int row, int column) const {
  gui::Rect r = View().SubItemRect(row, column);
  // For column 0 the rectangle covers the whole row, so it is cut to the column. With the goods
  // widths the row is 360 wide and its middle, 180, would lie in column 1, which spans 130 to 190.
  if (column == 0) r.right = r.left + View().columnWidth(0);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Time passes first, so that a click never makes a double click of an earlier one.
void TableWindow::ClickCell(int row, int column) {
  hl::AdvanceTime(gui::GetDoubleClickTime() + 1);
  hl::Click(ViewHandle(), CellCentre(row, column));
  hl::RunUntilIdle();
}

void TableWindow::DoubleClickCell(int row, int column) {
  // The gap keeps the first press from pairing with an earlier click.
  hl::AdvanceTime(gui::GetDoubleClickTime() + 1);
  hl::DoubleClick(ViewHandle(), CellCentre(row, column));
  hl::RunUntilIdle();
}

void TableWindow::AddRows(const std::vector<std::string>& utf8Rows) {
  // Index -1 appends, so the rows keep the order of the list.
  for (const std::string& row : utf8Rows) table->AddRowText(AnsiBytes(row), -1, false);
  hl::RunUntilIdle();
}

std::vector<gui::EditBox*> TableWindow::Boxes() const {
  // Without an editor the list is empty, which gives -1 in FocusedBox and no texts in BoxTexts.
  return table->ListEditor() ? table->ListEditor()->Boxes() : std::vector<gui::EditBox*>{};
}

int TableWindow::FocusedBox() const {
  const std::vector<gui::EditBox*> boxes = Boxes();
  for (std::size_t i = 0; i < boxes.size(); ++i)
    if (boxes[i]->focused()) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> TableWindow::BoxTexts() const {
  std::vector<std::string> texts;
  for (const gui::EditBox* box : Boxes()) texts.push_back(Utf8(box->text()));
  return texts;
}

}  // namespace tabletest
