/*
 * Declares the form object that holds the invoice filler's elements as raw owning pointers,
 * created in the constructor and deleted in the destructor.
 */
#pragma once

#include "core/Share.h"
#include "flow/znHub.h"
#include "flow/znMultiElementEx.h"
#include "forms/znButton.h"
#include "forms/znMainForm.h"
#include "table/znStringTable.h"
#include "word/znCloseWord.h"
#include "word/znCreateWord.h"
#include "word/znOpenDocWord.h"
#include "word/znPrint.h"
#include "word/znPrintPreview.h"
#include "word/znSaveDocWord.h"
#include "word/znWordTable.h"

// The invoice filler: the goods table kept in "Table.txt" and five buttons;
// "Заполнить таблицу" fills the invoice template from the program folder.
class TClassMainForm_1045300 : public TObj {
 public:
  TClassMainForm_1045300();
  ~TClassMainForm_1045300() override;

  // Public, unlike the other elements, yet still owned and deleted by this object.
  TZNMainForm* MainForm;

 private:
  TZNButton* NewButton(int left, int top, int width, const AnsiString& caption);
  void ConfigureGoodsTable();

  // Listed in order of creation. An element added here also needs its own delete in the
  // destructor, at the mirrored place, because a raw pointer frees nothing by itself.
  TZNWordTable* WordTable2;
  TZNButton* Button3;
  TZNMultiElementEx* MultiElementEx4;
  TZNSaveDocWord* SaveDocWord5;
  TZNHub* Hub6;
  TZNButton* Button7;
  TZNOpenDocWord* OpenDocWord8;
  TZNCloseWord* CloseWord9;
  TznStringTable* StringTable10;
  TZNButton* Button11;
  TZNCreateWord* CreateWord12;
  TZNButton* Button13;
  TZNButton* Button14;
  TZNPrintPreview* PrintPreview15;
  TZNPrint* Print16;
  TZNMultiElementEx* MultiElementEx17;
};
