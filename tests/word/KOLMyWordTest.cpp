// The library's calls against the recording stand-in: for every operation the
// exact GetIDsOfNames and Invoke sequence with invoke kinds and argument
// types, the stop at the first failing call, and nothing left alive after.
#include <gtest/gtest.h>

#include <functional>

#include "core/Share.h"
#include "tests/word/RecordingWord.h"
#include "word/KOLMyWord.h"

namespace {

using namespace zn::automation;
using word_test::FakeMarker;
using word_test::FakeWordInstallation;
using Lines = std::vector<std::string>;

// The two calls of a read whose result is used: Documents, Selection, ...
Lines GetCall(const std::string& object, const std::string& member) {
  // With "Word" and "Selection" this gives "? Selection" and "Word.Selection method|get () ->":
  // the name lookup, then an Invoke without arguments that carries both the method and the
  // property-get bit. The arrow stands for a non-null result pointer.
  return {"? " + member, object + "." + member + " method|get () ->"};
}

// The ampersand in I4& means the index is expected as a by-reference argument; one passed by value
// would be logged as "I4:" and fail the comparison.
Lines ItemCall(const std::string& collection, std::int32_t index) {
  return {"? Item", collection + ".Item method (I4&:" + std::to_string(index) + ") ->"};
}

// Keeps the order of the parts, since the tests compare logs line by line and pick failing calls
// by position.
Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Eighteen lines, two for each of nine steps. Selection and Find are fetched again before Forward,
// Text and Execute, so the library may not reuse either object between them. BOOL:-1 is
// VARIANT_TRUE, and the two puts have no arrow because they ask for no result.
Lines FindCalls(const std::string& text) {
  return Join({GetCall("Word", "Selection"),
               GetCall("Word.Selection", "Find"),
               {"? Forward", "Word.Selection.Find.Forward put (put=BOOL:-1)"},
               GetCall("Word", "Selection"),
               GetCall("Word.Selection", "Find"),
               {"? Text", "Word.Selection.Find.Text put (put=BSTR&:" + text + ")"},
               GetCall("Word", "Selection"),
               GetCall("Word.Selection", "Find"),
               GetCall("Word.Selection.Find", "Execute")});
}

// Four lines, two for Selection and two for the property. The code travels by value here, I4
// without the ampersand, and the Invoke is a pure property get, unlike the calls built by GetCall.
Lines InformationCall(std::int32_t code) {
  return Join(
      {GetCall("Word", "Selection"),
       {"? Information", "Word.Selection.Information get (I4:" + std::to_string(code) + ") ->"}});
}

// Six lines leading from the application to one table. InsertRowBefore expects them twice, because
// it walks the path anew before Add.
Lines TableCalls(std::int32_t table) {
  return Join({GetCall("Word", "ActiveDocument"), GetCall("Word.ActiveDocument", "Tables"),
               ItemCall("Word.ActiveDocument.Tables", table)});
}

// One row of the table that drives several tests. The result is the return value expected when no
// call fails, and the size of calls also decides how many failure positions are tried.
struct Operation {
  const char* label;
  std::function<bool()> run;
  bool result;
  Lines calls;
};

class WordLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    StartDelivery();
    // Taken after StartDelivery, so strings that call leaves alive belong to the baseline and are
    // not counted as leaks of a test.
    strings_ = LiveBstrCount();
  }
  // WordApp outlives the fixture, so it has to let go of the application before the counts are
  // taken; otherwise one object would still be alive.
  void TearDown() override {
    WordApp.Clear();
    EXPECT_EQ(DispatchObject::LiveCount(), 0u);
    EXPECT_EQ(LiveBstrCount(), strings_);
  }

  // A new application comes with a fresh state, so the markers have to be set again after each
  // creation, on the state that is then the latest.
  void Create() {
    ASSERT_TRUE(CreateWordApp());
    word_.State()->markers = {{"###Дата&", FakeMarker{true, 3, 7}},
                              {"###Сумма&", FakeMarker{false, 0, 0}}};
  }

  // The expectations assume a state fresh from Create: "###Дата&" can be found, "###M1&" cannot,
  // and nothing is selected yet, which is why SelectionInTable is expected to return false.
  std::vector<Operation> Operations() {
    const std::string rows = "Word.ActiveDocument.Tables.Item(1).Rows";
    return {
        {"SetWordVisible true",
         [] { return SetWordVisible(true); },
         true,
         {"? visible", "Word.visible put (put=BOOL:-1)"}},
        {"SetWordVisible false",
         [] { return SetWordVisible(false); },
         true,
         {"? visible", "Word.visible put (put=BOOL:0)"}},
        {"OpenDoc", [] { return OpenDoc(Ansi("C:\\Папка с пробелами\\pp.rtf")); }, true,
         Join({GetCall("Word", "Documents"),
               {"? Open", "Word.Documents.Open method (BSTR&:C:\\Папка с пробелами\\pp.rtf)"}})},
        {"SaveDocAs without extension", [] { return SaveDocAs(Ansi("Платёжное поручение")); }, true,
         Join({GetCall("Word", "ActiveDocument"),
               {"? SaveAs", "Word.ActiveDocument.SaveAs method (BSTR&:Платёжное поручение)"}})},
        {"CloseActiveDoc", [] { return CloseActiveDoc(); }, true,
         Join({GetCall("Word", "ActiveDocument"),
               {"? Close", "Word.ActiveDocument.Close method ()"}})},
        {"SelectionToStart", [] { return SelectionToStart(); }, true,
         Join({GetCall("Word", "Selection"),
               {"? End", "Word.Selection.End put (put=I4:0)"},
               GetCall("Word", "Selection"),
               {"? Start", "Word.Selection.Start put (put=I4:0)"}})},
        {"FindForward found", [] { return FindForward(Ansi("###Дата&")); }, true,
         FindCalls("###Дата&")},
        {"FindForward not found", [] { return FindForward(Ansi("###M1&")); }, false,
         FindCalls("###M1&")},
        {"ReplaceNext found", [] { return ReplaceNext(Ansi("###Дата&"), Ansi("25июня2007")); },
         true,
         Join({FindCalls("###Дата&"),
               GetCall("Word", "Selection"),
               {"? Delete", "Word.Selection.Delete method ()"},
               GetCall("Word", "Selection"),
               {"? InsertAfter", "Word.Selection.InsertAfter method (BSTR&:25июня2007)"}})},
        {"ReplaceNext with empty text", [] { return ReplaceNext(Ansi("###Дата&"), AnsiString()); },
         true,
         Join({FindCalls("###Дата&"),
               GetCall("Word", "Selection"),
               {"? Delete", "Word.Selection.Delete method ()"},
               GetCall("Word", "Selection"),
               {"? InsertAfter", "Word.Selection.InsertAfter method (BSTR&:)"}})},
        {"ReplaceNext not found", [] { return ReplaceNext(Ansi("###Нет&"), Ansi("x")); }, false,
         FindCalls("###Нет&")},
        {"PreviewDoc", [] { return PreviewDoc(); }, true,
         Join({GetCall("Word", "ActiveDocument"),
               {"? PrintPreview", "Word.ActiveDocument.PrintPreview method ()"}})},
        {"PrintDoc", [] { return PrintDoc(2); }, true,
         Join({GetCall("Word", "ActiveDocument"),
               {"? Printout Copies", "Word.ActiveDocument.Printout method (Copies=I4&:2)"}})},
        {"SetCellText", [] { return SetCellText(1, 5, 2, Ansi("Товар; \"1\"")); }, true,
         Join({TableCalls(1),
               GetCall("Word.ActiveDocument.Tables.Item(1)", "Columns"),
               ItemCall("Word.ActiveDocument.Tables.Item(1).Columns", 2),
               GetCall("Word.ActiveDocument.Tables.Item(1).Columns.Item(2)", "Cells"),
               ItemCall("Word.ActiveDocument.Tables.Item(1).Columns.Item(2).Cells", 5),
               GetCall("Word.ActiveDocument.Tables.Item(1).Columns.Item(2).Cells.Item(5)", "Range"),
               {"? Text",
                "Word.ActiveDocument.Tables.Item(1).Columns.Item(2).Cells.Item(5).Range.Text "
                "put (put=BSTR&:Товар; \"1\")"}})},
        {"SelectionInTable outside a table", [] { return SelectionInTable(); }, false,
         InformationCall(12)},
        {"GetSelectionCell",
         [] {
           // The positions are discarded, as this row checks only the return value and the calls.
           // With nothing selected the fake answers -1 twice, and the operation still returns
           // true.
           std::int32_t column = 0;
           std::int32_t row = 0;
           return GetSelectionCell(column, row);
         },
         true, Join({InformationCall(16), InformationCall(13)})},
        {"InsertRowBefore", [] { return InsertRowBefore(1, 4); }, true,
         Join({TableCalls(1),
               GetCall("Word.ActiveDocument.Tables.Item(1)", "Rows"),
               ItemCall(rows, 4),
               TableCalls(1),
               GetCall("Word.ActiveDocument.Tables.Item(1)", "Rows"),
               {"? Add", rows + ".Add method (VARIANT&(DISPATCH:" + rows + ".Item(4)))"}})},
        {"QuitWord", [] { return QuitWord(); }, true, {"? Quit", "Word.Quit method ()"}},
    };
  }

  FakeWordInstallation word_;
  std::size_t strings_ = 0;
};

TEST_F(WordLibrary, EveryOperationMakesExactlyItsCalls) {
  for (const Operation& op : Operations()) {
    SCOPED_TRACE(op.label);
    // A new application for each operation gives it an empty log, so the whole log can be compared
    // with its calls.
    Create();
    EXPECT_EQ(op.run(), op.result);
    EXPECT_EQ(word_.State()->log, op.calls);
    EXPECT_EQ(DispatchObject::LiveCount(), 1u) << "only the application is left";
    EXPECT_EQ(LiveBstrCount(), strings_) << "every converted string was freed";
  }
}

TEST_F(WordLibrary, EveryOperationStopsAtItsFirstFailingCall) {
  for (const Operation& op : Operations()) {
    // Counts from one and includes the last call, to match the numbering of failCall.
    for (std::size_t failing = 1; failing <= op.calls.size(); ++failing) {
      SCOPED_TRACE(std::string(op.label) + ", call " + std::to_string(failing) + " fails");
      Create();
      word_.State()->failCall = failing;
      // Operations that normally return false do so here as well; for them the log comparison is
      // what shows the early stop.
      EXPECT_FALSE(op.run());
      // The fake logs a call before refusing it, so the failing call is the last line. For OpenDoc
      // with failing = 3 the log must hold the two lines for Documents and "? Open", but not the
      // Invoke of Open.
      EXPECT_EQ(word_.State()->log, Lines(op.calls.begin(), op.calls.begin() + failing));
      EXPECT_EQ(DispatchObject::LiveCount(), 1u);
      EXPECT_EQ(LiveBstrCount(), strings_);
    }
  }
}

TEST_F(WordLibrary, QueriesAnswerWhatWordSays) {
  Create();
  std::int32_t column = 0;
  std::int32_t row = 0;
  EXPECT_FALSE(FindForward(Ansi("###Нет&")));
  ASSERT_TRUE(FindForward(Ansi("###Дата&")));
  EXPECT_TRUE(SelectionInTable());
  EXPECT_TRUE(GetSelectionCell(column, row));
  EXPECT_EQ(column, 3);
  EXPECT_EQ(row, 7);
  ASSERT_TRUE(FindForward(Ansi("###Сумма&")));
  EXPECT_FALSE(SelectionInTable());
  // Outside a table the query still succeeds and reports -1 twice, so a true return alone does not
  // mean that there is a cell.
  EXPECT_TRUE(GetSelectionCell(column, row));
  EXPECT_EQ(column, -1);
  EXPECT_EQ(row, -1);
}

TEST_F(WordLibrary, GetSelectionCellStoresTheColumnBeforeAskingForTheRow) {
  Create();
  ASSERT_TRUE(FindForward(Ansi("###Дата&")));
  word_.State()->log.clear();
  // GetSelectionCell makes two Information reads of four calls each, so the eighth call from here
  // is the last one. The number is relative because clearing the log does not reset the call
  // counter.
  word_.State()->failCall = word_.State()->calls + 8;  // the Invoke of Information(13)
  std::int32_t column = 0;
  // The fake would answer 7 for this marker, so a remaining 99 shows that the row was not written.
  std::int32_t row = 99;
  EXPECT_FALSE(GetSelectionCell(column, row));
  EXPECT_EQ(word_.State()->log.back(), "Word.Selection.Information get (I4:13) ->");
  EXPECT_EQ(column, 3);
  EXPECT_EQ(row, 99);
}

TEST_F(WordLibrary, BeforeAnyCreationNothingReachesWord) {
  // Holds after other tests too, because TearDown clears WordApp.
  ASSERT_EQ(WordApp.Dispatch(), nullptr);
  for (const Operation& op : Operations()) {
    EXPECT_FALSE(op.run()) << op.label;
  }
  EXPECT_EQ(word_.Created(), 0u);
}

TEST_F(WordLibrary, AfterQuitEveryOperationFailsUntilWordIsCreatedAgain) {
  Create();
  ASSERT_TRUE(QuitWord());
  IDispatch* ended = WordApp.Dispatch();
  EXPECT_EQ(ended, word_.LastApplication()) << "QuitWord leaves WordApp as it was";
  for (const Operation& op : Operations()) {
    EXPECT_FALSE(op.run()) << op.label;
  }
  Create();
  // Only the addresses are compared; the old object may be gone by now and must not be used
  // through this pointer.
  EXPECT_NE(WordApp.Dispatch(), ended);
  EXPECT_TRUE(SetWordVisible(true));
}

TEST_F(WordLibrary, EachCreationMakesAnApplicationAndReleasesTheOneBefore) {
  Create();
  // Stays valid after its application is released, because the installation keeps the states of
  // earlier creations until it is destroyed.
  word_test::RecordingState* first = word_.State();
  Create();
  EXPECT_EQ(word_.Created(), 2u);
  EXPECT_EQ(WordApp.Dispatch(), word_.LastApplication());
  EXPECT_EQ(DispatchObject::LiveCount(), 1u) << "the first application was released";
  EXPECT_TRUE(first->log.empty()) << "and not asked to quit";
  EXPECT_EQ(InitializationCount(), 1u) << "OLE is initialised once for the process";
}

TEST_F(WordLibrary, AFailedCreationKeepsTheApplicationHeldBefore) {
  Create();
  IDispatch* held = WordApp.Dispatch();
  // Removes only the factory. The application already created keeps answering, which the last
  // check relies on.
  word_.Uninstall();
  EXPECT_FALSE(CreateWordApp());
  EXPECT_EQ(WordApp.Dispatch(), held);
  EXPECT_TRUE(SetWordVisible(true));
}

}  // namespace
