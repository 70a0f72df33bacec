/*
 * Builds a form whose single button prepares two paths and then runs an inner scheme that produces
 * the payment order. Hub6 turns the click into three steps: format the template path, format the
 * output path, start the inner scheme. Both formatters pull the folder from Dir5 through GetData4
 * and push their results into EventFromData elements. The inner scheme reads these back through
 * the two Data links, so both must be filled before it starts.
 */
#include "apps/payment_order_filler/TClassMainForm_104DA48.h"

#include "apps/common/AppIcon.h"
#include "apps/payment_order_filler/TClassMultiElementEx_104F93C.h"
#include "platform/gui/Icon.h"

TClassMainForm_104DA48::TClassMainForm_104DA48() {
  MainForm = new TZNMainForm(nullptr);
  MainForm->SetCaption("Form");
  MainForm->SetBorderStyle(2);
  MainForm->SetIcon(gui::LoadIcon(kProgramIconName));
  MainForm->SetHideTaskbarButton(false);
  MainForm->Left = 20;
  MainForm->Top = 105;
  MainForm->Width = 337;
  MainForm->Height = 300;
  MainForm->Align = 0;
  MainForm->Color = clBtnFace;
  MainForm->Font = MakeFontRec("MS Sans Serif", 8, 0, 1, 0);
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

  MultiElementEx2 = new TZNMultiElementEx(MainForm->Control);
  MultiElementEx2->Mode = 0;
  MultiElementEx2->SetCreator(&TClassMultiElementEx_104F93C::Create);
  // Makes room for the two links assigned further down; Data[0] and Data[1] do not exist before
  // this.
  MultiElementEx2->Data.resize(2);

  Button3 = new TZNButton(MainForm->Control);
  Button3->Left = 110;
  Button3->Top = 115;
  Button3->Width = 55;
  Button3->Height = 20;
  Button3->Caption = "Push";
  Button3->Align = 0;
  Button3->TabOrder = 0;
  Button3->Hint = "";
  Button3->Font = MakeFontRec("MS Sans Serif", 8, 0, 1, 0);
  Button3->ParentFont = false;
  Button3->Visible = true;
  Button3->Enabled = true;
  Button3->Cursor = 0;
  Button3->Flat = false;
  MakeNull(Button3->Data);
  Button3->Init();

  GetData4 = new TZNGetData;
  Dir5 = new TZNDir;
  Hub6 = new TZNHub;
  Hub6->SetOutCount(3);
  EventFromData7 = new TZNEventFromData;
  FormatStr8 = new TZNFormatStr;
  FormatStr8->SetDataCount(2);
  // The name follows %1 directly, so the folder must bring its own closing separator: with
  // "/opt/app/" the masks give "/opt/app/Платёжное поручение" and "/opt/app/pp.rtf".
  FormatStr8->Mask = Ansi("%1Платёжное поручение");
  FormatStr9 = new TZNFormatStr;
  FormatStr9->SetDataCount(2);
  FormatStr9->Mask = "%1pp.rtf";
  EventFromData10 = new TZNEventFromData;

  Button3->onClick = MakeLink<&TZNHub::doEvent>(0, Hub6);
  // Outputs 0 and 1 compute the paths and output 2 uses them. If output 2 came first, the inner
  // scheme would read whatever the previous click had left, or no path on the first click.
  Hub6->onEvent[0] = MakeLink<&TZNFormatStr::doString>(0, FormatStr9);
  Hub6->onEvent[1] = MakeLink<&TZNFormatStr::doString>(0, FormatStr8);
  Hub6->onEvent[2] = MakeLink<&TZNMultiElementEx::doWork>(0, MultiElementEx2);
  FormatStr9->onResult = MakeLink<&TZNEventFromData::doData>(0, EventFromData10);
  FormatStr8->onResult = MakeLink<&TZNEventFromData::doData>(0, EventFromData7);
  FormatStr9->Str[0] = MakeLink<&TZNGetData::Value>(1, GetData4);
  FormatStr8->Str[0] = MakeLink<&TZNGetData::Value>(0, GetData4);
  GetData4->Data = MakeLink<&TZNDir::Value>(0, Dir5);
  // The positions are a contract with the inner scheme, which saves under Data 0 and opens Data 1.
  // Swapping them would make it open the output and write over the template.
  MultiElementEx2->Data[0] = MakeLink<&TZNEventFromData::Value>(0, EventFromData7);
  MultiElementEx2->Data[1] = MakeLink<&TZNEventFromData::Value>(0, EventFromData10);

  MainForm->Form()->EnableKeyboardNavigation();
}

// Exact reverse of the order of creation; the button and MultiElementEx2 were given
// MainForm->Control, so MainForm goes last.
TClassMainForm_104DA48::~TClassMainForm_104DA48() {
  delete EventFromData10;
  delete FormatStr9;
  delete FormatStr8;
  delete EventFromData7;
  delete Hub6;
  delete Dir5;
  delete GetData4;
  delete Button3;
  delete MultiElementEx2;
  delete MainForm;
}
