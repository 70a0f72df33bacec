#pragma once

#include "core/Share.h"
#include "flow/znDir.h"
#include "flow/znEventFromData.h"
#include "flow/znFormatStr.h"
#include "flow/znGetData.h"
#include "flow/znHub.h"
#include "flow/znMultiElementEx.h"
#include "forms/znButton.h"
#include "forms/znMainForm.h"

// The payment-order filler: one button, "Push", that builds the template and
// output paths in the program folder and runs the inner scheme on them.
class TClassMainForm_104DA48 : public TObj {
 public:
  TClassMainForm_104DA48();
  ~TClassMainForm_104DA48() override;

  TZNMainForm* MainForm;

 private:
  TZNMultiElementEx* MultiElementEx2;
  TZNButton* Button3;
  TZNGetData* GetData4;
  TZNDir* Dir5;
  TZNHub* Hub6;
  TZNEventFromData* EventFromData7;
  TZNFormatStr* FormatStr8;
  TZNFormatStr* FormatStr9;
  TZNEventFromData* EventFromData10;
};
