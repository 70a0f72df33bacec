// A whole scheme built the way the generator builds one: components, settings
// and links in the constructor with delivery off, destruction in reverse order.

#include <string>

#include "FlowFixture.h"
#include "flow/znDir.h"
#include "flow/znEditMultiEx.h"
#include "flow/znEventFromData.h"
#include "flow/znFormatStr.h"
#include "flow/znGetData.h"
#include "flow/znHub.h"
#include "flow/znMultiElementEx.h"

namespace {

// Follows one event through a complete scheme and checks the text that comes out at its far end.
// The hub's first two outputs each build a string from the program folder and leave it in a store;
// its third enters the container, where the inner step pulls both strings back through the
// container's Data links. The first two outputs therefore have to run before the third. The result
// lands in a global because the inner step is out of the test's reach.
std::string gOpened;  // what the inner scheme's "open" step read

// Stands in for a step that reads two file names through data links.
struct OpenStep : TObj {
  TLink FileName;
  TLink SaveName;
  void doOpen(TData& value, std::uint16_t) {
    gOpened = ReadString(value, FileName).str() + "|" + ReadString(value, SaveName).str();
  }
};

class TClassMultiElementEx_Inner : public TObj {
 public:
  explicit TClassMultiElementEx_Inner(TSchemeParent) {
    EditMultiEx1 = new TZNEditMultiEx;
    EditMultiEx1->onWork.resize(1);
    Open2 = new OpenStep;
    EditMultiEx1->onWork[0] = MakeLink<&OpenStep::doOpen>(0, Open2);
    // The index picks the link on the container outside: 0 is answered by its Data[0], 1 by its
    // Data[1].
    Open2->FileName = MakeLink<&TZNEditMultiEx::Data>(0, EditMultiEx1);
    Open2->SaveName = MakeLink<&TZNEditMultiEx::Data>(1, EditMultiEx1);
    Interface = EditMultiEx1;
    EditMultiEx1->SchemeInstance = this;
  }
  ~TClassMultiElementEx_Inner() override {
    // The step's links point at the interface element, so the step goes first.
    delete Open2;
    delete EditMultiEx1;
  }
  static TZNEditMultiEx* Create(TSchemeParent parent) {
    return (new TClassMultiElementEx_Inner(parent))->Interface;
  }
  TZNEditMultiEx* Interface;

 private:
  TZNEditMultiEx* EditMultiEx1;
  OpenStep* Open2;
};

class TClassScheme_Test : public TObj {
 public:
  TClassScheme_Test() {
    Hub1 = new TZNHub;
    Hub1->SetOutCount(3);
    Dir2 = new TZNDir;
    GetData3 = new TZNGetData;
    FormatStr4 = new TZNFormatStr;
    FormatStr4->SetDataCount(1);
    // %1 is replaced by what Str[0] answers: a folder "/b/" gives "/b/pp.rtf".
    FormatStr4->Mask = "%1pp.rtf";
    FormatStr5 = new TZNFormatStr;
    FormatStr5->SetDataCount(1);
    FormatStr5->Mask = Ansi("%1Платёжное поручение");
    Store6 = new TZNEventFromData;
    Store7 = new TZNEventFromData;
    MultiElementEx8 = new TZNMultiElementEx(nullptr);
    MultiElementEx8->Mode = 0;
    // With Mode 0 this builds the inner scheme at once, before the Data links below are set; they
    // are followed only when an event asks for them.
    MultiElementEx8->SetCreator(&TClassMultiElementEx_Inner::Create);
    MultiElementEx8->Data.resize(2);

    Hub1->onEvent[0] = MakeLink<&TZNFormatStr::doString>(0, FormatStr4);
    Hub1->onEvent[1] = MakeLink<&TZNFormatStr::doString>(0, FormatStr5);
    Hub1->onEvent[2] = MakeLink<&TZNMultiElementEx::doWork>(0, MultiElementEx8);
    GetData3->Data = MakeLink<&TZNDir::Value>(0, Dir2);
    FormatStr4->Str[0] = MakeLink<&TZNGetData::Value>(0, GetData3);
    FormatStr5->Str[0] = MakeLink<&TZNGetData::Value>(0, GetData3);
    FormatStr4->onResult = MakeLink<&TZNEventFromData::doData>(0, Store6);
    FormatStr5->onResult = MakeLink<&TZNEventFromData::doData>(0, Store7);
    // These two supply the inner step's FileName and SaveName; swapping them would swap the halves
    // of gOpened.
    MultiElementEx8->Data[0] = MakeLink<&TZNEventFromData::Value>(0, Store6);
    MultiElementEx8->Data[1] = MakeLink<&TZNEventFromData::Value>(0, Store7);
  }
  ~TClassScheme_Test() override {
    // The container goes before the stores its Data links lead to.
    delete MultiElementEx8;
    delete Store7;
    delete Store6;
    delete FormatStr5;
    delete FormatStr4;
    delete GetData3;
    delete Dir2;
    delete Hub1;
  }
  TZNHub* Hub1;

 private:
  TZNDir* Dir2;
  TZNGetData* GetData3;
  TZNFormatStr* FormatStr4;
  TZNFormatStr* FormatStr5;
  TZNEventFromData* Store6;
  TZNEventFromData* Store7;
  TZNMultiElementEx* MultiElementEx8;
};

}  // namespace

TEST(Scheme, OnePressBuildsBothPathsAndTheInnerSchemeReadsThem) {
  StopDelivery();
  gOpened.clear();
  auto* scheme = new TClassScheme_Test;
  TData press;
  scheme->Hub1->doEvent(press, 0);  // before the start: silent
  EXPECT_EQ(gOpened, "");

  StartDelivery();
  RunStartupCalls();
  FireNull(MakeLink<&TZNHub::doEvent>(0, scheme->Hub1));
  const std::string folder = ZN_TEST_BINARY_DIR;
  // The expected name passes through Ansi() as the mask did, so both sides hold the same bytes.
  // The folder is joined without a separator, so it has to end in one.
  EXPECT_EQ(gOpened, folder + "pp.rtf|" + folder + Ansi("Платёжное поручение").str());
  StopDelivery();
  delete scheme;
}
