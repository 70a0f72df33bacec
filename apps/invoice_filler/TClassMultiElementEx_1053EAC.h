#pragma once

#include "core/Share.h"
#include "flow/SchemeParent.h"
#include "flow/znDir.h"
#include "flow/znEditMultiEx.h"
#include "flow/znEventFromData.h"
#include "flow/znFormatStr.h"
#include "flow/znGetData.h"
#include "flow/znHub.h"

// Builds the template and output paths in the program folder and keeps them
// for Value2 (template) and Value1 (output).
class TClassMultiElementEx_1053EAC : public TObj {
 public:
  explicit TClassMultiElementEx_1053EAC(TSchemeParent parent);
  ~TClassMultiElementEx_1053EAC() override;

  static TZNEditMultiEx* Create(TSchemeParent parent);

 private:
  TZNEditMultiEx* EditMultiEx1;
  TZNGetData* GetData2;
  TZNDir* Dir3;
  TZNEventFromData* EventFromData4;
  TZNFormatStr* FormatStr5;
  TZNFormatStr* FormatStr6;
  TZNEventFromData* EventFromData7;
  TZNHub* Hub8;

 public:
  TZNEditMultiEx* Interface;
};
