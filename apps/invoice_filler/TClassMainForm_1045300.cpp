/*
 * Builds the invoice form and wires its elements so that one click produces a finished document.
 * The elements are created and set up first and linked afterwards. Hub6 takes the click of Button3
 * through seven steps: start the word processor, work out the paths, open the template, replace
 * the markers, fill the table, save, close. Event links push these steps, while file names, table
 * size and cells are pulled through data links by the steps that need them. The goods table itself
 * is loaded when the form starts and saved by Button7.
 */
#include "apps/invoice_filler/TClassMainForm_1045300.h"

#include <string>

#include "apps/common/AppIcon.h"
#include "apps/invoice_filler/TClassMultiElementEx_1053EAC.h"
#include "apps/invoice_filler/TClassMultiElementEx_106C718.h"
#include "platform/gui/Icon.h"

namespace {
TFontRec SchemeFont() {
  return MakeFontRec("MS Sans Serif", 8, 0, 1, 0);
}

// Five named columns, then seven empty column lines.
AnsiString GoodsColumns() {
  std::string text = Ansi(
                         "Наименование товара =130\r\nЕд. изм=60\r\nКол-во=50\r\nЦена=50\r\n"
                         "Стоимость=70\r\n")
                         .str();
  // Each added line end makes one more empty line, so the result has 5 + 7 = 12 lines.
  for (int i = 0; i < 7; ++i) text += "\r\n";
  return AnsiString(text);
}
}  // namespace

// MainForm is initialised before the other elements are given its Control. The links come last
// because MakeLink is handed the element pointers, which hold nothing usable until they are
// assigned.
TClassMainForm_1045300::TClassMainForm_1045300() {
  MainForm = new TZNMainForm(nullptr);
  MainForm->SetCaption("Form");
  MainForm->SetBorderStyle(2);
  MainForm->SetIcon(gui::LoadIcon(kProgramIconName));
  MainForm->SetHideTaskbarButton(false);
  MainForm->Left = 20;
  MainForm->Top = 105;
  MainForm->Width = 688;
  MainForm->Height = 314;
  MainForm->Align = 0;
  MainForm->Color = clBtnFace;
  MainForm->Font = SchemeFont();
  MainForm->AlphaBlend = 255;
  MainForm->WindowState = 0;
  MainForm->DragByClient = false;
  MainForm->Visible = true;
  MainForm->KeysToParentFirst = true;
  MainForm->Cursor = 0;
  MainForm->PositionKey = "";
  MainForm->MouseCapture = false;
  MainForm->ClientSize = false;
  MainForm->Init();

  WordTable2 = new TZNWordTable;
  WordTable2->Table = 1;
  WordTable2->Columns = 1;
  WordTable2->Rows = 1;
  Button3 = NewButton(240, 175, 170, Ansi("Заполнить таблицу"));
  MultiElementEx4 = new TZNMultiElementEx(MainForm->Control);
  MultiElementEx4->Mode = 0;
  // The inner scheme is supplied as a creator function. Its two results are read further down as
  // Value 0 and Value 1 of this element.
  MultiElementEx4->SetCreator(&TClassMultiElementEx_1053EAC::Create);
  SaveDocWord5 = new TZNSaveDocWord;
  SaveDocWord5->FileName = "";
  Hub6 = new TZNHub;
  // Sized before the outputs are assigned below: seven outputs, onEvent[0] to onEvent[6].
  Hub6->SetOutCount(7);
  Button7 = NewButton(565, 140, 95, Ansi("Сохранить"));
  OpenDocWord8 = new TZNOpenDocWord;
  OpenDocWord8->FileName = "";
  CloseWord9 = new TZNCloseWord;
  CloseWord9->CloseAndQuit = false;
  StringTable10 = new TznStringTable(MainForm->Control);
  // StringTable10 must already exist here, and its properties are set before its Init, as
  // NewButton does for a button.
  ConfigureGoodsTable();
  StringTable10->Init();
  Button11 = NewButton(10, 140, 100, Ansi("Добавить"));
  CreateWord12 = new TZNCreateWord;
  CreateWord12->Visible = true;
  Button13 = NewButton(240, 210, 170, Ansi("Предварительный промотр"));
  Button14 = NewButton(240, 245, 170, Ansi("Печать"));
  PrintPreview15 = new TZNPrintPreview;
  Print16 = new TZNPrint;
  Print16->Copies = 1;
  MultiElementEx17 = new TZNMultiElementEx(MainForm->Control);
  MultiElementEx17->Mode = 0;
  MultiElementEx17->SetCreator(&TClassMultiElementEx_106C718::Create);

  // The load uses the relative name "Table.txt", so the current directory has to be settled before
  // the form starts; main does that through EnterProgramFolder.
  MainForm->onStart = MakeLink<&TznStringTable::doLoad>(3, StringTable10);
  Button3->onClick = MakeLink<&TZNHub::doEvent>(0, Hub6);
  // This saves the goods table. The invoice document is saved by output 5 of Hub6.
  Button7->onClick = MakeLink<&TznStringTable::doSave>(4, StringTable10);
  Button11->onClick = MakeLink<&TznStringTable::doAdd>(0, StringTable10);
  Button13->onClick = MakeLink<&TZNPrintPreview::doPreview>(0, PrintPreview15);
  Button14->onClick = MakeLink<&TZNPrint::doPrint>(0, Print16);
  // The order of the outputs matters. Output 1 must precede 2 and 5, which read the paths it
  // produces. Outputs 3 and 4 change the document, so they stand between opening and saving, and
  // closing comes last. No link here hands the document from one step to the next; only this order
  // ties the steps together.
  Hub6->onEvent[0] = MakeLink<&TZNCreateWord::doCreate>(0, CreateWord12);
  Hub6->onEvent[1] = MakeLink<&TZNMultiElementEx::doWork>(0, MultiElementEx4);
  Hub6->onEvent[2] = MakeLink<&TZNOpenDocWord::doOpen>(0, OpenDocWord8);
  Hub6->onEvent[3] = MakeLink<&TZNMultiElementEx::doWork>(0, MultiElementEx17);
  Hub6->onEvent[4] = MakeLink<&TZNWordTable::doFill>(0, WordTable2);
  Hub6->onEvent[5] = MakeLink<&TZNSaveDocWord::doSave>(0, SaveDocWord5);
  Hub6->onEvent[6] = MakeLink<&TZNCloseWord::doClose>(0, CloseWord9);
  // Value 0 is the output path and Value 1 the template path, as the inner scheme numbers them.
  // With the two swapped, the form would open the output name and save over the template.
  SaveDocWord5->FileNameLink = MakeLink<&TZNMultiElementEx::Value>(0, MultiElementEx4);
  OpenDocWord8->FileNameLink = MakeLink<&TZNMultiElementEx::Value>(1, MultiElementEx4);
  // Column count, row count and cells all come from StringTable10, so that the size agrees with
  // the data. Keep the three links on the same table.
  WordTable2->ColumnsLink = MakeLink<&TznStringTable::ColCount>(3, StringTable10);
  WordTable2->RowsLink = MakeLink<&TznStringTable::Count>(0, StringTable10);
  WordTable2->Matrix = MakeLink<&TznStringTable::Matrix>(2, StringTable10);

  MainForm->Form()->EnableKeyboardNavigation();
}

// Deletes in the exact reverse of the order of creation, so the controls built on
// MainForm->Control go before MainForm.
TClassMainForm_1045300::~TClassMainForm_1045300() {
  delete MultiElementEx17;
  delete Print16;
  delete PrintPreview15;
  delete Button14;
  delete Button13;
  delete CreateWord12;
  delete Button11;
  delete StringTable10;
  delete CloseWord9;
  delete OpenDocWord8;
  delete Button7;
  delete Hub6;
  delete SaveDocWord5;
  delete MultiElementEx4;
  delete Button3;
  delete WordTable2;
  delete MainForm;
}

// MainForm must exist, since its Control is used. The button belongs to this form: the caller
// stores the pointer and the destructor deletes it. Init comes after the properties are set.
TZNButton* TClassMainForm_1045300::NewButton(int left, int top, int width,
                                             const AnsiString& caption) {
  auto* button = new TZNButton(MainForm->Control);
  button->Left = left;
  button->Top = top;
  button->Width = width;
  button->Height = 20;
  button->Caption = caption;
  button->Align = 0;
  button->TabOrder = 0;
  button->Hint = "";
  button->Font = SchemeFont();
  button->ParentFont = false;
  button->Visible = true;
  button->Enabled = true;
  button->Cursor = 0;
  button->Flat = false;
  MakeNull(button->Data);
  button->Init();
  return button;
}

void TClassMainForm_1045300::ConfigureGoodsTable() {
  TznStringTable& table = *StringTable10;
  table.Left = 0;
  table.Top = 0;
  table.Width = 680;
  table.Height = 130;
  table.Align = 2;
  table.TabOrder = 0;
  table.Ctl3D = 0;
  table.Hint = "";
  table.Font = SchemeFont();
  table.ParentFont = false;
  table.Visible = true;
  table.Enabled = true;
  table.Cursor = 0;
  table.SetColumns(GoodsColumns());
  table.SetStrings("");
  table.AddStrings = false;
  // Relative, hence looked up in the current directory: the program folder after a start from the
  // desktop's menu, otherwise the folder the user started the program in.
  table.FileName = "Table.txt";
  table.Delimiter = ";";
  table.ColorDelimiter = "#";
  table.Style = 3;
  table.GridLines = true;
  table.RowSelect = true;
  table.CheckBoxes = true;
  table.CellDraw = true;
  table.Edge3D = true;
  table.InPlaceEdit = true;
  table.SelectEvent = true;
  table.EdgeStyle = 0;
  table.TextShadow = false;
  table.TrackSelect = false;
  table.HeaderDragDrop = false;
  table.FlatScrollBars = false;
  table.MultiSelect = false;
  table.ItemColors = false;
  table.ColumnImages = false;
  table.SmallIcons = false;
  table.StateIcons = false;
  table.DropDownEdit = false;
  table.DropDownAdd = false;
  table.DropDownColor = false;
  table.NoHeader = false;
  table.HeaderSpec = false;
  table.SaveColors = false;
  table.SaveWidths = false;
  table.SaveImages = false;
  table.SaveItemColors = false;
  table.ColumnClickMode = 0;
  table.ColumnAlign = 0;
  table.ColumnWidth = 80;
  table.IconSize = 16;
  table.DropDownMax = -1;
  table.TextColor = 0xFF000008;
  table.TextBkColor = 0xFF000005;
  table.BackColor = 0xFF000005;
  table.ExtraColor = 0xFF00000F;
  table.ImageBkColor = 0xFF000004;
}
