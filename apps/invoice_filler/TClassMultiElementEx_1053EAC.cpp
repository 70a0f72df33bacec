/*
 * Builds two file paths from one folder and keeps them for the outer form. The work event reaches
 * Hub8, which fires FormatStr6 and then FormatStr5; each pulls the folder from Dir3 through
 * GetData2 and pushes its result into an EventFromData of its own. The outer form reads those
 * through Value, so it must send the work event before it uses the paths.
 */
#include "apps/invoice_filler/TClassMultiElementEx_1053EAC.h"

TClassMultiElementEx_1053EAC::TClassMultiElementEx_1053EAC(TSchemeParent) {
  EditMultiEx1 = new TZNEditMultiEx;
  EditMultiEx1->onWork.resize(1);
  EditMultiEx1->Value.resize(2);
  GetData2 = new TZNGetData;
  Dir3 = new TZNDir;
  EventFromData4 = new TZNEventFromData;
  FormatStr5 = new TZNFormatStr;
  FormatStr5->SetDataCount(2);
  // Nothing separates %1 from the name, so the folder has to end with a separator: "/opt/app/"
  // gives "/opt/app/Счёт-фактура.rtf".
  FormatStr5->Mask = Ansi("%1Счёт-фактура.rtf");
  FormatStr6 = new TZNFormatStr;
  FormatStr6->SetDataCount(2);
  FormatStr6->Mask = "%1sf.rtf";
  EventFromData7 = new TZNEventFromData;
  Hub8 = new TZNHub;
  Hub8->SetOutCount(3);

  EditMultiEx1->onWork[0] = MakeLink<&TZNHub::doEvent>(0, Hub8);
  EditMultiEx1->Value[0] = MakeLink<&TZNEventFromData::Value>(0, EventFromData4);
  EditMultiEx1->Value[1] = MakeLink<&TZNEventFromData::Value>(0, EventFromData7);
  GetData2->Data = MakeLink<&TZNDir::Value>(0, Dir3);
  FormatStr5->onResult = MakeLink<&TZNEventFromData::doData>(0, EventFromData4);
  FormatStr5->Str[0] = MakeLink<&TZNGetData::Value>(0, GetData2);
  FormatStr6->onResult = MakeLink<&TZNEventFromData::doData>(0, EventFromData7);
  FormatStr6->Str[0] = MakeLink<&TZNGetData::Value>(1, GetData2);
  Hub8->onEvent[0] = MakeLink<&TZNFormatStr::doString>(0, FormatStr6);
  Hub8->onEvent[1] = MakeLink<&TZNFormatStr::doString>(0, FormatStr5);

  Interface = EditMultiEx1;
  // Create returns only the inner element, so this pointer is the way back to the scheme that owns
  // it. Deleting the scheme deletes that element too.
  EditMultiEx1->SchemeInstance = this;
}

TClassMultiElementEx_1053EAC::~TClassMultiElementEx_1053EAC() {
  delete Hub8;
  delete EventFromData7;
  delete FormatStr6;
  delete FormatStr5;
  delete EventFromData4;
  delete Dir3;
  delete GetData2;
  delete EditMultiEx1;
}

TZNEditMultiEx* TClassMultiElementEx_1053EAC::Create(TSchemeParent parent) {
  return (new TClassMultiElementEx_1053EAC(parent))->Interface;
}
