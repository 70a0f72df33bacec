/*
 * Drives the application object through IDispatch calls by member name, as an automation client
 * would, and judges the results by return values, error messages and the files written. Each test
 * gets a new application and a scratch folder from the fixture, and works on copies of the fixture
 * documents, never on the originals. Opening a document makes it the active one, and selection,
 * search and table calls then act on it. Objects are reference counted by hand: whatever a test
 * takes it must release, since TearDown compares the number of live objects with the number before
 * the test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "docserver/objects/WordObjects.h"
#include "docserver/rtf/RtfDocument.h"
#include "platform/automation/Automation.h"
#include "tests/docserver/DispatchDriver.h"
#include "tests/docserver/DocTestSupport.h"
#include "tests/docserver/WordLibraryCalls.h"

namespace zn::doctest {
namespace {

using namespace automation;

class WordObjectModelTest : public testing::Test {
 protected:
  void SetUp() override {
    // Counted before the application is made, so that the application itself has to be gone again
    // for TearDown's comparison to hold.
    liveBefore_ = DispatchObject::LiveCount();
    app_ = docserver::NewApplication([this] { ++quits_; });
  }
  void TearDown() override {
    app_->Release();
    EXPECT_EQ(DispatchObject::LiveCount(), liveBefore_) << "every object is released";
  }

  // A copy of a fixture in the scratch folder, as a UTF-16 path.
  std::u16string Copy(const char* fixture, const char* name = "template.rtf") {
    WriteFile(folder_.File(name), ReadFile(FixturePath(fixture)));
    return U16(folder_.File(name));
  }
  // Parses the file on disk again, so a test sees what was written and not what the application
  // still holds in memory.
  std::string Saved(const char* name) { return U8(rtf::Document::Load(folder_.File(name)).Text()); }

  ScratchFolder folder_;
  IDispatch* app_ = nullptr;
  int quits_ = 0;
  std::size_t liveBefore_ = 0;
};

TEST_F(WordObjectModelTest, PaymentOrderFillThroughTheLibraryCalls) {
  ASSERT_TRUE(PutBool(app_, u"visible", true).ok());
  ASSERT_TRUE(OpenDoc(app_, Copy("wordpad.rtf")));
  // The C++ literal "545\\77" holds one backslash, which is RTF's own control character: the value
  // comes back whole only if saving escapes it.
  const std::pair<const char*, const char*> markers[] = {
      {"###№ П.П.&", "545\\77"},
      {"###Дата&", "25июня2007"},
      {"###Вид платежа&", "Авансовый"},
      {"###Сумма прописью&", "До фига и больше"}};
  for (const auto& [marker, text] : markers) {
    // Going back to the start before each search makes the order of the markers in this list
    // independent of their order in the document.
    ASSERT_TRUE(SelectionToStart(app_));
    EXPECT_TRUE(ReplaceNext(app_, U16(marker), U16(text))) << marker;
  }
  ASSERT_TRUE(SaveDocAs(app_, U16(folder_.File("Платёжное поручение"))));
  const std::string text = Saved("Платёжное поручение");
  // Text() ends paragraphs with \r, so this one search covers four paragraphs in a row and fails
  // if anything stray stands between them.
  EXPECT_NE(
      text.find(
          "Платёжное поручение 545\\77\rДата: 25июня2007\rАвансовый\rAmount: До фига и больше"),
      std::string::npos)
      << text;
  // Set as "visible" and read as "VISIBLE": member names are matched without regard to case.
  // VARIANT_TRUE is -1, so a plain 1 would not pass.
  CallResult visible = Get(app_, u"VISIBLE");
  EXPECT_EQ(visible.value.vt, VT_BOOL);
  EXPECT_EQ(visible.value.boolVal, VARIANT_TRUE);
}

TEST_F(WordObjectModelTest, TableFillThroughTheLibraryCalls) {
  ASSERT_TRUE(OpenDoc(app_, Copy("word.rtf")));
  std::int32_t columns[2] = {};
  std::int32_t rows[2] = {};
  for (int k = 0; k < 2; ++k) {
    ASSERT_TRUE(SelectionToStart(app_));
    ASSERT_TRUE(FindForward(app_, k == 0 ? u"###M1&" : u"###M2&"));
    ASSERT_TRUE(SelectionInTable(app_));
    ASSERT_TRUE(GetSelectionCell(app_, columns[k], rows[k]));
  }
  // Automation counts rows and columns from 1, so the markers stand in the first two columns of
  // the row below the heading.
  EXPECT_EQ(columns[0], 1);
  EXPECT_EQ(columns[1], 2);
  EXPECT_EQ(rows[0], 2);
  const char* grid[3][2] = {{"Стол", "1"}, {"Стул", "4"}, {"Шкаф", "2"}};
  // Fills the rows from last to first while always writing to row 2. With j = 1 it writes "Шкаф"
  // and inserts a row above, which pushes "Шкаф" to row 3; j = 2 does the same with "Стул"; j = 3
  // writes "Стол". Rows 2 to 4 then read in the grid's order.
  for (int j = 1; j <= 3; ++j) {
    for (int k = 0; k < 2; ++k) {
      EXPECT_TRUE(SetCellText(app_, 1, rows[0], columns[k], U16(grid[3 - j][k])));
    }
    // The last pass inserts nothing, or an empty row would stay above the data. Two insertions
    // turn the template's three rows into the five checked below.
    if (j != 3) {
      EXPECT_TRUE(InsertRowBefore(app_, 1, rows[0]));
    }
  }
  ASSERT_TRUE(SaveDocAs(app_, U16(folder_.File("out.rtf"))));
  rtf::Document saved = rtf::Document::Load(folder_.File("out.rtf"));
  ASSERT_EQ(saved.RowCount(0), 5u);
  for (std::size_t g = 0; g < 3; ++g) {
    // rtf::Document counts from 0 where automation counts from 1: the first data row, 2 above, is
    // index 1 here, and the total row is index 4.
    EXPECT_EQ(U8(saved.CellText(0, 1 + g, 0)), grid[g][0]);
    EXPECT_EQ(U8(saved.CellText(0, 1 + g, 1)), grid[g][1]);
  }
  EXPECT_EQ(U8(saved.CellText(0, 4, 0)), "Итого");
}

TEST_F(WordObjectModelTest, OpenMakesTheDocumentActiveAndCloseDiscardsChanges) {
  const std::u16string first = Copy("minimal.rtf", "first.rtf");
  const std::u16string second = Copy("wordpad.rtf", "second.rtf");
  ASSERT_TRUE(OpenDoc(app_, first));
  ASSERT_TRUE(OpenDoc(app_, second));
  // This reference is kept past the closing of the document, to show that the object outlives it
  // and answers with an error.
  IDispatch* active = Chain(app_, {u"ActiveDocument"});
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(std::u16string(BstrView(Get(active, u"FullName").value.bstrVal)), second);
  ASSERT_TRUE(ReplaceNext(app_, u"###Дата&", u"changed"));
  ASSERT_TRUE(CloseActiveDoc(app_));
  EXPECT_NE(Get(active, u"Tables").message.find(u"closed"), std::u16string::npos);
  active->Release();
  // The replaced marker was not saved before closing, so the file must still equal the fixture
  // byte for byte.
  EXPECT_EQ(ReadFile(folder_.File("second.rtf")), ReadFile(FixturePath("wordpad.rtf")));
  ASSERT_TRUE(SelectionToStart(app_));
  EXPECT_TRUE(FindForward(app_, u"###A&")) << "the first document is active again";
  ASSERT_TRUE(CloseActiveDoc(app_));
  // Both documents are closed by now, so there is no active one left to close.
  EXPECT_FALSE(CloseActiveDoc(app_));
}

TEST_F(WordObjectModelTest, ExecuteAnswersFalseWhenTheTextIsNotThere) {
  ASSERT_TRUE(OpenDoc(app_, Copy("minimal.rtf")));
  ASSERT_TRUE(SelectionToStart(app_));
  EXPECT_FALSE(ReplaceNext(app_, u"###НЕТ&", u"x"));
  ASSERT_TRUE(SaveDocAs(app_, U16(folder_.File("same.rtf"))));
  // Equal bytes, not just equal text: a search that finds nothing leaves the document unchanged,
  // and saving it then reproduces the source exactly.
  EXPECT_EQ(ReadFile(folder_.File("same.rtf")), ReadFile(FixturePath("minimal.rtf")));
  IDispatch* selection = Chain(app_, {u"Selection"});
  EXPECT_EQ(Get(selection, u"End").value.lVal, 0);
  // These queries answer -1 or VARIANT_FALSE here and do not fail, unlike the unknown kind 99 in
  // MalformedCallsAreRefused.
  EXPECT_EQ(InformationOf(selection, 13).value.lVal, -1);
  EXPECT_EQ(InformationOf(selection, 16).value.lVal, -1);
  EXPECT_EQ(InformationOf(selection, 12).value.boolVal, VARIANT_FALSE);
  selection->Release();
}

TEST_F(WordObjectModelTest, FailuresAreErrorsWithAClearMessage) {
  struct Case {
    const char* what;
    CallResult (*call)(IDispatch* app, const std::u16string& path);
    const char16_t* message;
  };
  // The lambdas below turn into plain function pointers and so cannot capture; a static is within
  // their reach without it. The value is assigned separately because an initialiser would run only
  // once, while the folder belongs to one fixture object.
  static std::u16string missing;
  missing = U16(folder_.File("missing.rtf"));
  const std::u16string path = Copy("word.rtf");
  const Case noDocument[] = {
      {"active document",
       [](IDispatch* a, const std::u16string&) { return Get(a, u"ActiveDocument"); },
       u"no document is open"},
      {"selection start",
       [](IDispatch* a, const std::u16string&) {
         IDispatch* s = Chain(a, {u"Selection"});
         CallResult r = PutInt(s, u"Start", 0);
         s->Release();
         return r;
       },
       u"no document is open"},
      {"open missing file",
       [](IDispatch* a, const std::u16string&) {
         IDispatch* d = Chain(a, {u"Documents"});
         CallResult r = MethodWithString(d, u"Open", missing);
         d->Release();
         return r;
       },
       u"No such file"},
  };
  // Has to run before OpenDoc below, since the first two cases fail only while no document is
  // open.
  for (const Case& c : noDocument) {
    CallResult result = c.call(app_, path);
    // DISP_E_EXCEPTION says that the member was found and failed itself, with its reason in the
    // message. Names and members that do not exist get other codes, checked at the end.
    EXPECT_EQ(result.hr, DISP_E_EXCEPTION) << c.what;
    EXPECT_NE(result.message.find(c.message), std::u16string::npos)
        << c.what << ": " << U8(result.message);
  }
  ASSERT_TRUE(OpenDoc(app_, path));
  IDispatch* document = Chain(app_, {u"ActiveDocument"});
  IDispatch* tables = Chain(document, {u"Tables"});
  IDispatch* documents = Chain(app_, {u"Documents"});
  struct Failure {
    const char* what;
    CallResult result;
    const char16_t* message;
  };
  // Passed by reference, so it has to live until the call in the list below has been made.
  std::int32_t copies = 2;
  // The calls are made while this array is being initialised, in the order listed; the loop after
  // it only compares the stored results.
  Failure failures[] = {
      {"preview", Method(document, u"PrintPreview"), u"not available"},
      {"print", Call(document, u"Printout", DISPATCH_METHOD, {MakeI4Ref(&copies)}, u"Copies"),
       u"not available"},
      {"table 5", ItemOf(tables, 5), u"does not exist"},
      {"table 0", ItemOf(tables, 0), u"does not exist"},
      {"save to a missing folder",
       MethodWithString(document, u"SaveAs", U16(folder_.File("no/x.rtf"))), u"Cannot write"},
      {"save under a name holding a NUL",
       MethodWithString(document, u"SaveAs", U16(folder_.File("x.rtf")) + u'\0' + u"tail"),
       u"FileName holds a NUL character"},
      {"open a name holding a NUL", MethodWithString(documents, u"Open", path + u'\0' + u"tail"),
       u"FileName holds a NUL character"},
      {"open an object", Call(documents, u"Open", DISPATCH_METHOD, {MakeDispatchRef(&tables)}),
       u"must be a text"},
  };
  for (Failure& f : failures) {
    EXPECT_EQ(f.result.hr, DISP_E_EXCEPTION) << f.what;
    EXPECT_NE(f.result.message.find(f.message), std::u16string::npos)
        << f.what << ": " << U8(f.result.message);
  }
  // A path cut off at the NUL would name x.rtf, so the absence of that file shows that the name
  // was refused before anything was written.
  EXPECT_NE(::access(folder_.File("x.rtf").c_str(), F_OK), 0) << "nothing saved up to the NUL";
  EXPECT_EQ(Get(document, u"NoSuchMember").hr, DISP_E_UNKNOWNNAME);
  // A named argument the method does not have fails in the name lookup, just as an unknown member
  // does.
  EXPECT_EQ(Call(document, u"Printout", DISPATCH_METHOD, {MakeI4(1)}, u"Pages").hr,
            DISP_E_UNKNOWNNAME);
  // Tables exists but cannot be assigned, and 999 belongs to no member: both give "member not
  // found" rather than "unknown name".
  EXPECT_EQ(PutInt(document, u"Tables", 1).hr, DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(document->Invoke(999, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  documents->Release();
  tables->Release();
  document->Release();
}

TEST_F(WordObjectModelTest, CellAndRowAddressingIsChecked) {
  ASSERT_TRUE(OpenDoc(app_, Copy("word.rtf")));
  // The arguments are table, row, column. The table has three rows and three columns, so 0 and 4
  // lie just outside at either end, and (3, 3) below is the last cell that is accepted.
  EXPECT_FALSE(SetCellText(app_, 1, 1, 0, u"x"));
  EXPECT_FALSE(SetCellText(app_, 1, 0, 1, u"x"));
  EXPECT_FALSE(SetCellText(app_, 1, 4, 1, u"x"));
  EXPECT_FALSE(SetCellText(app_, 1, 1, 4, u"x"));
  EXPECT_FALSE(SetCellText(app_, 2, 1, 1, u"x"));
  EXPECT_FALSE(InsertRowBefore(app_, 1, 0));
  EXPECT_FALSE(InsertRowBefore(app_, 1, 4));
  EXPECT_TRUE(SetCellText(app_, 1, 3, 3, u"x"));
  // A row object keeps naming its row while rows are inserted above it.
  IDispatch* rows = Chain(app_, {u"ActiveDocument", u"Tables"});
  // At this point `rows` still holds the Tables collection; it is released and used again for the
  // table's Rows.
  IDispatch* table = ItemOf(rows, 1).TakeObject();
  rows->Release();
  rows = Get(table, u"Rows").TakeObject();
  table->Release();
  IDispatch* last = ItemOf(rows, 3).TakeObject();
  ASSERT_TRUE(InsertRowBefore(app_, 1, 1));
  EXPECT_EQ(Get(last, u"Index").value.lVal, 4);
  // The variant takes over the reference held by `last`, so VariantClear releases the row and
  // there is no separate Release for it.
  Variant holder = MakeDispatch(last);
  EXPECT_TRUE(Call(rows, u"Add", DISPATCH_METHOD, {MakeVariantRef(&holder)}).ok());
  // Three rows, one inserted above the first and one added before the held row make five.
  EXPECT_EQ(Get(rows, u"Count").value.lVal, 5);
  Variant foreign = MakeDispatch(Chain(app_, {u"Selection"}));
  CallResult wrong = Call(rows, u"Add", DISPATCH_METHOD, {MakeVariantRef(&foreign)});
  EXPECT_NE(wrong.message.find(u"row of the table"), std::u16string::npos);
  VariantClear(&foreign);
  VariantClear(&holder);
  rows->Release();
}

TEST_F(WordObjectModelTest, MalformedCallsAreRefused) {
  ASSERT_TRUE(OpenDoc(app_, Copy("word.rtf")));
  IDispatch* selection = Chain(app_, {u"Selection"});
  DISPID id = DISPID_UNKNOWN;
  const OLECHAR* name = u"InsertAfter";
  // Looked up once with a valid call, so that the refusals below are due to the parameters and not
  // to the member.
  ASSERT_EQ(selection->GetIDsOfNames(&name, 1, &id), S_OK);
  EXPECT_FALSE(
      Succeeded(selection->Invoke(id, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr)));
  DispParams namedWithoutIds;
  Variant value = MakeI4(1);
  namedWithoutIds.rgvarg = &value;
  namedWithoutIds.cArgs = 1;
  // Claims one named argument while the array of their ids stays unset.
  namedWithoutIds.cNamedArgs = 1;
  EXPECT_FALSE(Succeeded(
      selection->Invoke(id, DISPATCH_METHOD, &namedWithoutIds, nullptr, nullptr, nullptr)));
  DispParams argumentsWithoutArray;
  argumentsWithoutArray.cArgs = 2;
  EXPECT_FALSE(Succeeded(
      selection->Invoke(id, DISPATCH_METHOD, &argumentsWithoutArray, nullptr, nullptr, nullptr)));
  DispParams moreNamedThanGiven;
  DISPID namedIds[2] = {0, 1};
  moreNamedThanGiven.rgvarg = &value;
  moreNamedThanGiven.cArgs = 1;
  moreNamedThanGiven.rgdispidNamedArgs = namedIds;
  // Named arguments are part of cArgs, so two of them among one argument contradict each other.
  moreNamedThanGiven.cNamedArgs = 2;
  EXPECT_FALSE(Succeeded(
      selection->Invoke(id, DISPATCH_METHOD, &moreNamedThanGiven, nullptr, nullptr, nullptr)));
  EXPECT_EQ(selection->GetIDsOfNames(nullptr, 1, &id), E_INVALIDARG);
  EXPECT_FALSE(Succeeded(selection->Invoke(id, 0, nullptr, nullptr, nullptr, nullptr)));
  EXPECT_FALSE(InformationOf(selection, 99).ok());
  CallResult notANumber = PutString(selection, u"Start", u"abc");
  EXPECT_EQ(notANumber.hr, DISP_E_EXCEPTION);
  EXPECT_NE(notANumber.message.find(u"must be a number"), std::u16string::npos);
  selection->Release();
}

TEST_F(WordObjectModelTest, PropertyValuesMayComeUnnamed) {
  ASSERT_TRUE(OpenDoc(app_, Copy("minimal.rtf")));
  IDispatch* selection = Chain(app_, {u"Selection"});
  std::int32_t position = 3;
  DISPID id = DISPID_UNKNOWN;
  const OLECHAR* name = u"end";
  ASSERT_EQ(selection->GetIDsOfNames(&name, 1, &id), S_OK);
  Variant value = MakeI4Ref(&position);
  DispParams params;
  // A property value is by convention passed as an argument named DISPID_PROPERTYPUT. Here
  // cNamedArgs stays 0, and the value is a reference to an integer as well; both must be accepted.
  params.rgvarg = &value;
  params.cArgs = 1;
  ExcepInfo exception;
  EXPECT_EQ(selection->Invoke(id, DISPATCH_PROPERTYPUT, &params, nullptr, &exception, nullptr),
            S_OK)
      << U8(BstrView(exception.bstrDescription));
  // Frees the strings a failed call leaves in the structure, and so comes after the description
  // has been printed.
  ClearExcepInfo(&exception);
  EXPECT_EQ(Get(selection, u"END").value.lVal, 3);
  selection->Release();
}

TEST_F(WordObjectModelTest, QuitEndsTheApplication) {
  ASSERT_TRUE(OpenDoc(app_, Copy("word.rtf")));
  IDispatch* documents = Chain(app_, {u"Documents"});
  EXPECT_TRUE(Method(app_, u"Quit").ok());
  EXPECT_EQ(quits_, 1);
  // The collection is still referenced after Quit, so it can be called, but it answers with an
  // error.
  EXPECT_FALSE(Get(documents, u"Count").ok());
  EXPECT_FALSE(OpenDoc(app_, Copy("word.rtf")));
  documents->Release();
}

}  // namespace
}  // namespace zn::doctest
