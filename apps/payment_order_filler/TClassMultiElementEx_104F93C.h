#pragma once

#include "core/Share.h"
#include "flow/SchemeParent.h"
#include "flow/znEditMultiEx.h"
#include "flow/znHub.h"
#include "word/znCloseWord.h"
#include "word/znCreateWord.h"
#include "word/znOpenDocWord.h"
#include "word/znPasteTextDoc.h"
#include "word/znSaveDocWord.h"

// Everything a press does in the word processor: start it, open the template
// named by Data2, replace the four markers, save under the name in Data1.
class TClassMultiElementEx_104F93C : public TObj {
 public:
  explicit TClassMultiElementEx_104F93C(TSchemeParent parent);
  ~TClassMultiElementEx_104F93C() override;

  static TZNEditMultiEx* Create(TSchemeParent parent);

 private:
  TZNEditMultiEx* EditMultiEx1;
  TZNCreateWord* CreateWord2;
  TZNHub* Hub3;
  TZNPasteTextDoc* PasteTextDoc4;
  TZNCloseWord* CloseWord5;
  TZNOpenDocWord* OpenDocWord6;
  TZNPasteTextDoc* PasteTextDoc7;
  TZNPasteTextDoc* PasteTextDoc8;
  TZNPasteTextDoc* PasteTextDoc9;
  TZNSaveDocWord* SaveDocWord10;

 public:
  TZNEditMultiEx* Interface;
};
