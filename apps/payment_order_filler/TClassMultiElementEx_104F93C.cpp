/*
 * Carries out one run of the payment order in the word processor. The work event enters through
 * EditMultiEx1, and Hub3 starts the program, opens the template, replaces four markers, saves and
 * closes. The two file names are not computed here: the open and save steps pull them from the
 * outer form through EditMultiEx1's Data. That form must therefore have both paths ready before it
 * sends the event.
 */
#include "apps/payment_order_filler/TClassMultiElementEx_104F93C.h"

TClassMultiElementEx_104F93C::TClassMultiElementEx_104F93C(TSchemeParent) {
  EditMultiEx1 = new TZNEditMultiEx;
  EditMultiEx1->onWork.resize(1);
  CreateWord2 = new TZNCreateWord;
  CreateWord2->Visible = true;
  Hub3 = new TZNHub;
  Hub3->SetOutCount(10);
  PasteTextDoc4 = new TZNPasteTextDoc;
  PasteTextDoc4->Marker = Ansi("###№ П.П.&");
  // The doubled backslash is C++ escaping; the text put into the document is 545\77.
  PasteTextDoc4->Text = Ansi("545\\77");
  CloseWord5 = new TZNCloseWord;
  CloseWord5->CloseAndQuit = false;
  OpenDocWord6 = new TZNOpenDocWord;
  OpenDocWord6->FileName = Ansi("C:\\pp.rtf");
  PasteTextDoc7 = new TZNPasteTextDoc;
  PasteTextDoc7->Marker = Ansi("###Дата&");
  PasteTextDoc7->Text = Ansi("25июня2007");
  PasteTextDoc8 = new TZNPasteTextDoc;
  PasteTextDoc8->Marker = Ansi("###Вид платежа&");
  PasteTextDoc8->Text = Ansi("Авансовый");
  PasteTextDoc9 = new TZNPasteTextDoc;
  PasteTextDoc9->Marker = Ansi("###Сумма прописью&");
  PasteTextDoc9->Text = Ansi("До фига и больше");
  SaveDocWord10 = new TZNSaveDocWord;
  SaveDocWord10->FileName = Ansi("C:\\Платёжное поручение");

  EditMultiEx1->onWork[0] = MakeLink<&TZNHub::doEvent>(0, Hub3);
  // The word elements have no links to one another, so this order alone makes the run work: create
  // before open, the replacements before save, and close after save. A replacement moved behind
  // output 6 would be missing from the saved file.
  Hub3->onEvent[0] = MakeLink<&TZNCreateWord::doCreate>(0, CreateWord2);
  Hub3->onEvent[1] = MakeLink<&TZNOpenDocWord::doOpen>(0, OpenDocWord6);
  Hub3->onEvent[2] = MakeLink<&TZNPasteTextDoc::doReplace>(0, PasteTextDoc4);
  Hub3->onEvent[3] = MakeLink<&TZNPasteTextDoc::doReplace>(0, PasteTextDoc7);
  Hub3->onEvent[4] = MakeLink<&TZNPasteTextDoc::doReplace>(0, PasteTextDoc8);
  Hub3->onEvent[5] = MakeLink<&TZNPasteTextDoc::doReplace>(0, PasteTextDoc9);
  Hub3->onEvent[6] = MakeLink<&TZNSaveDocWord::doSave>(0, SaveDocWord10);
  Hub3->onEvent[7] = MakeLink<&TZNCloseWord::doClose>(0, CloseWord5);
  // Data 1 is the template and Data 0 the output, matching the order in which the outer form fills
  // its Data links.
  OpenDocWord6->FileNameLink = MakeLink<&TZNEditMultiEx::Data>(1, EditMultiEx1);
  SaveDocWord10->FileNameLink = MakeLink<&TZNEditMultiEx::Data>(0, EditMultiEx1);

  Interface = EditMultiEx1;
  EditMultiEx1->SchemeInstance = this;
}

TClassMultiElementEx_104F93C::~TClassMultiElementEx_104F93C() {
  delete SaveDocWord10;
  delete PasteTextDoc9;
  delete PasteTextDoc8;
  delete PasteTextDoc7;
  delete OpenDocWord6;
  delete CloseWord5;
  delete PasteTextDoc4;
  delete Hub3;
  delete CreateWord2;
  delete EditMultiEx1;
}

// The scheme stays reachable through the returned element's SchemeInstance. Its destructor deletes
// that element, so the pointer is valid no longer than the scheme.
TZNEditMultiEx* TClassMultiElementEx_104F93C::Create(TSchemeParent parent) {
  return (new TClassMultiElementEx_104F93C(parent))->Interface;
}
