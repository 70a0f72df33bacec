// The Word components against the recording stand-in: what each reads, in
// which order, and which library operations it runs with what.
#include <gtest/gtest.h>

#include <regex>

#include "core/Share.h"
#include "tests/word/RecordingWord.h"
#include "word/KOLMyWord.h"
#include "word/znCloseWord.h"
#include "word/znCreateWord.h"
#include "word/znOpenDocWord.h"
#include "word/znPasteTextDoc.h"
#include "word/znPrint.h"
#include "word/znPrintPreview.h"
#include "word/znSaveDocWord.h"
#include "word/znWordTable.h"

namespace {

using namespace zn::automation;
using word_test::FakeMarker;
using word_test::FakeWordInstallation;
using Lines = std::vector<std::string>;

// The Answer functions play the far end of a link: a component that reads the link gets its value
// overwritten with the object given to MakeLink.
void AnswerText(void* target, TData& value, std::uint16_t) {
  MakeString(value, *static_cast<AnsiString*>(target));
}
void AnswerInteger(void* target, TData& value, std::uint16_t) {
  MakeInteger(value, *static_cast<std::int32_t*>(target));
}
// Answers with a Break in place of a value. It does not touch its target, so links to it pass
// nullptr.
void AnswerBreak(void*, TData& value, std::uint16_t) {
  value.Kind = dtBreak;
}
void AnswerMatrix(void* target, TData& value, std::uint16_t) {
  MakeMatrix(value, static_cast<TMatrix*>(target));
}

// A grid whose cell (column c, row r) reads "r<r>c<c>"; NULL outside.
struct Grid {
  std::int32_t columns;
  std::int32_t rows;
  TMatrix matrix;

  Grid(std::int32_t c, std::int32_t r) : columns(c), rows(r) {
    // The lambda captures nothing, so it can serve as a plain function; the grid reaches it
    // through Object.
    matrix.GetCell.Code = [](void* self, std::int32_t column, std::int32_t row, TData& value) {
      const auto* grid = static_cast<Grid*>(self);
      // Both indices are checked at both ends, so a request beyond the grid gives NULL and not an
      // invented text.
      if (column < 0 || row < 0 || column >= grid->columns || row >= grid->rows) {
        MakeNull(value);
        return;
      }
      MakeString(value, AnsiString("r" + std::to_string(row) + "c" + std::to_string(column)));
    };
    // The matrix points back at this very object, so a Grid has to stay where it was made: a copy
    // would still read the original.
    matrix.GetCell.Object = this;
  }
};

// The library operations a log shows, one line each, as far as these tests
// care: searches, cell writes, row insertions and the lifecycle calls.
Lines Operations(const Lines& log) {
  // The patterns are built once. Their groups pick out the numbers and the text that the short
  // lines below are made of.
  static const std::regex find(R"(^Word\.Selection\.Find\.Text put \(put=BSTR&:(.*)\)$)");
  static const std::regex cell(
      R"(^Word\.ActiveDocument\.Tables\.Item\((-?\d+)\)\.Columns\.Item\((-?\d+)\)\.Cells\.Item\((-?\d+)\)\.Range\.Text put \(put=BSTR&:(.*)\)$)");
  static const std::regex add(
      R"(^Word\.ActiveDocument\.Tables\.Item\((-?\d+)\)\.Rows\.Add method \(VARIANT&\(DISPATCH:.*\.Rows\.Item\((-?\d+)\)\)\)$)");
  static const std::regex call(
      R"(^Word(\.\w+)*\.(visible|Open|SaveAs|Close|Quit|Delete|InsertAfter|PrintPreview|Printout|Start) .*)");
  Lines operations;
  std::smatch m;
  // The first pattern that fits decides, and lines that fit none are dropped. A put of ###M1& into
  // Find.Text becomes "find ###M1&", and a write of r2c1 to table 1, column 2, cell 4 becomes
  // "cell T1 C2 R4 r2c1".
  for (const std::string& line : log) {
    if (std::regex_match(line, m, find)) {
      operations.push_back("find " + m[1].str());
    } else if (std::regex_match(line, m, cell)) {
      operations.push_back("cell T" + m[1].str() + " C" + m[2].str() + " R" + m[3].str() + " " +
                           m[4].str());
    } else if (std::regex_match(line, m, add)) {
      operations.push_back("add T" + m[1].str() + " R" + m[2].str());
    } else if (std::regex_match(line, m, call)) {
      // Cuts off the leading "Word." and keeps the rest with its arguments.
      operations.push_back(line.substr(line.find('.') + 1));
    }
  }
  return operations;
}

class WordComponents : public ::testing::Test {
 protected:
  void SetUp() override { StartDelivery(); }
  void TearDown() override {
    // The global application is released before the count, so an object still alive after this is
    // a reference that a component failed to give back.
    WordApp.Clear();
    EXPECT_EQ(DispatchObject::LiveCount(), 0u);
  }

  // Starts Word with a document whose markers sit where `markers` says.
  word_test::RecordingState& StartWord(std::map<std::string, FakeMarker> markers = {}) {
    EXPECT_TRUE(CreateWordApp());
    // Set after the start, on the state of the application just created. Each start also begins a
    // new log, which is why the loops below can call StartWord once per case and compare with the
    // operations of that case alone.
    word_.State()->markers = std::move(markers);
    return *word_.State();
  }
  // The operations of the application started last, in the order they were run.
  Lines Done() { return Operations(word_.State()->log); }

  FakeWordInstallation word_;
};

TEST_F(WordComponents, CreateMakesWordVisibleOnlyWhenAsked) {
  TZNCreateWord hidden;
  hidden.doCreate(EmptyData, 0);
  // Visible is off by default, and then the component does not even write false: the log stays
  // empty.
  EXPECT_TRUE(word_.State()->log.empty());
  TZNCreateWord visible;
  visible.Visible = true;
  TData ignored;
  MakeString(ignored, "not read");
  visible.doCreate(ignored, 5);
  EXPECT_EQ(word_.Created(), 2u) << "every doCreate starts another application";
  // -1 is the automation value for true.
  EXPECT_EQ(Done(), Lines{"visible put (put=BOOL:-1)"});
  // The event still holds its string, so doCreate neither consumed nor changed it.
  EXPECT_EQ(ignored.Kind, dtString);
}

TEST_F(WordComponents, CreateMakesNoVisibilityCallWhenWordCannotStart) {
  // With Word uninstalled the start fails, and doCreate has to return without reaching for an
  // application that is not there.
  word_.Uninstall();
  TZNCreateWord create;
  create.Visible = true;
  create.doCreate(EmptyData, 0);
  EXPECT_EQ(word_.Created(), 0u);
}

TEST_F(WordComponents, OpenAndSaveReadTheirFileNameInTheFixedOrder) {
  AnsiString linked = Ansi("C:\\каталог\\из связи.rtf");
  struct Case {
    const char* label;
    bool link;
    bool linkBreaks;
    const char* property;
    const char* incoming;  // nullptr: NULL
    std::string expected;
  };
  // The order is link, property, event value. A link that answers with a Break counts as no
  // answer, and an empty property hands over to the event.
  const Case cases[] = {
      {"the link wins", true, false, "C:\\pp.rtf", "event", "C:\\каталог\\из связи.rtf"},
      {"a Break answer falls back on the property", true, true, "C:\\pp.rtf", "event",
       "C:\\pp.rtf"},
      {"the property wins over the event", false, false, "C:\\pp.rtf", "event", "C:\\pp.rtf"},
      {"then the event value", false, false, "", "из события", "из события"},
      {"a NULL event gives an empty name", false, false, "", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StartWord();
    TZNOpenDocWord open;
    TZNSaveDocWord save;
    // Both components get the same settings, so one case checks that opening and saving choose
    // their name alike.
    open.FileName = save.FileName = Ansi(c.property);
    if (c.link) {
      open.FileNameLink = save.FileNameLink =
          c.linkBreaks ? MakeLink(0, &AnswerBreak, nullptr) : MakeLink(0, &AnswerText, &linked);
    }
    for (int i = 0; i < 2; ++i) {
      // A new event for each component, since reading a value can consume it and the second would
      // then see NULL.
      TData event;
      if (c.incoming != nullptr) MakeString(event, Ansi(c.incoming));
      if (i == 0) {
        open.doOpen(event, 3);
      } else {
        save.doSave(event, 3);
      }
    }
    // The name reaches Word unchanged, even when it is empty.
    EXPECT_EQ(Done(), (Lines{"Documents.Open method (BSTR&:" + c.expected + ")",
                             "ActiveDocument.SaveAs method (BSTR&:" + c.expected + ")"}));
  }
}

TEST_F(WordComponents, CloseActsOnlyWhenSetToAndQuitsEvenWhenCloseFails) {
  StartWord();
  TZNCloseWord keep;
  keep.doClose(EmptyData, 0);
  EXPECT_TRUE(word_.State()->log.empty());

  TZNCloseWord close;
  close.CloseAndQuit = true;
  // The number picks a library call by its position, so it has to be adjusted when doClose takes
  // more or fewer calls to reach Close.
  word_.State()->failCall = 4;  // the Invoke of Close
  close.doClose(EmptyData, 0);
  // The failed Close is in the log too, and Quit follows it, so Word does not stay open.
  EXPECT_EQ(Done(), (Lines{"ActiveDocument.Close method ()", "Quit method ()"}));
}

TEST_F(WordComponents, PasteReadsMarkerThenTextAndReplacesFromTheStart) {
  auto& word = StartWord({{"###Дата&", FakeMarker{}}});
  TZNPasteTextDoc paste;
  TData text;
  MakeString(text, Ansi("25июня2007"));
  TData event;
  MakeString(event, Ansi("###Дата&"));
  // The marker is the head of the list and the text follows it, the order in which doReplace reads
  // them.
  event.Next = &text;
  paste.doReplace(event, 0);
  // The selection goes back to position 0 before the search, so a marker above the last selection
  // is found too. The found marker is deleted before the text goes in at its place.
  EXPECT_EQ(Done(),
            (Lines{"Selection.Start put (put=I4:0)", "find ###Дата&", "Selection.Delete method ()",
                   "Selection.InsertAfter method (BSTR&:25июня2007)"}));
  EXPECT_EQ(event.Kind, dtNull) << "both values of the list were consumed";

  // Leaves only the operations of the second component to compare.
  word.log.clear();
  TZNPasteTextDoc empty;  // an empty marker is searched for like any other
  empty.Text = Ansi("x");
  empty.doReplace(EmptyData, 0);
  // The search finds nothing, so neither the delete nor the insertion runs.
  EXPECT_EQ(Done(), (Lines{"Selection.Start put (put=I4:0)", "find "}));
}

TEST_F(WordComponents, PasteUsesItsPropertiesAndLinks) {
  StartWord({{"###Вид платежа&", FakeMarker{}}});
  AnsiString linkedText = Ansi("Авансовый");
  TZNPasteTextDoc paste;
  paste.Marker = Ansi("###Вид платежа&");
  paste.Text = Ansi("не этот");
  // The link is asked before the Text property, whose value must not show up in the document.
  paste.TextLink = MakeLink(0, &AnswerText, &linkedText);
  paste.doReplace(EmptyData, 0);
  EXPECT_EQ(Done().back(), "Selection.InsertAfter method (BSTR&:Авансовый)");
}

TEST_F(WordComponents, PrintPassesTheCopiesAsRead) {
  struct Case {
    std::int32_t property;
    bool incomingNull;
    std::int32_t incoming;
    std::int32_t expected;
  };
  // A property other than 0 wins over the event. With 0 the event decides, a NULL event gives 0,
  // and neither 0 nor -2 is corrected on the way to Word.
  const Case cases[] = {{1, false, 7, 1}, {0, false, 3, 3}, {0, true, 0, 0}, {0, false, -2, -2}};
  for (const Case& c : cases) {
    StartWord();
    TZNPrint print;
    print.Copies = c.property;
    TData event;
    if (!c.incomingNull) MakeInteger(event, c.incoming);
    print.doPrint(event, 0);
    EXPECT_EQ(
        Done(),
        Lines{"ActiveDocument.Printout method (Copies=I4&:" + std::to_string(c.expected) + ")"});
  }
  std::int32_t linked = 4;
  TZNPrint print;
  // Property and link are both set here: the link's 4 beats the 1.
  print.Copies = 1;
  print.CopiesLink = MakeLink(0, &AnswerInteger, &linked);
  print.doPrint(EmptyData, 0);
  // This print goes to the Word of the last case, whose own Printout is still in the log, so only
  // the last line counts.
  EXPECT_EQ(Done().back(), "ActiveDocument.Printout method (Copies=I4&:4)");
}

TEST_F(WordComponents, PreviewAndPrintWithoutWordDoNothing) {
  TZNPrintPreview preview;
  preview.doPreview(EmptyData, 0);
  TZNPrint print;
  print.doPrint(EmptyData, 0);
  // The components use a running Word but do not start one themselves.
  EXPECT_EQ(word_.Created(), 0u);
  StartWord();
  // The same object now works, so it looks for the application at each call and not once when it
  // is made.
  preview.doPreview(EmptyData, 0);
  EXPECT_EQ(Done(), Lines{"ActiveDocument.PrintPreview method ()"});
}

class WordTableFill : public WordComponents {
 protected:
  // Links the grid to the table, runs the fill and returns the operations. The event defaults to
  // EmptyData, so settings left at 0 find nothing there.
  Lines Fill(TZNWordTable& table, Grid& grid, TData& event = EmptyData) {
    table.Matrix = MakeLink(0, &AnswerMatrix, &grid.matrix);
    table.doFill(event, 0);
    return Done();
  }
  static void Set(TZNWordTable& component, std::int32_t table, std::int32_t columns,
                  std::int32_t rows) {
    component.Table = table;
    component.Columns = columns;
    component.Rows = rows;
  }
};

// The search for each marker starts with this step, so the markers may stand in any order in the
// document.
const std::string kStart = "Selection.Start put (put=I4:0)";

TEST_F(WordTableFill, ThreeRowsTwoColumnsLastRowFirst) {
  // The marker values are whether it lies in a table, its column and its row.
  StartWord({{"###M1&", FakeMarker{true, 1, 4}}, {"###M2&", FakeMarker{true, 2, 4}}});
  Grid grid(2, 3);
  TZNWordTable table;
  Set(table, 1, 2, 3);
  // Writes go to the marker row, 4, each time, and a new row is added before it between two grid
  // rows. Each addition pushes the row just written down, so starting with the last grid row
  // leaves r0, r1 and r2 in rows 4, 5 and 6. Three rows need two additions.
  EXPECT_EQ(Fill(table, grid),
            (Lines{kStart, "find ###M1&", kStart, "find ###M2&",  //
                   "cell T1 C1 R4 r2c0", "cell T1 C2 R4 r2c1", "add T1 R4", "cell T1 C1 R4 r1c0",
                   "cell T1 C2 R4 r1c1", "add T1 R4", "cell T1 C1 R4 r0c0", "cell T1 C2 R4 r0c1"}));
}

TEST_F(WordTableFill, MarkerPositionsDecideColumnsWhileMarkerOneDecidesTheRow) {
  // ###M2& sits in another row, ###M3& outside any table and ###M4& nowhere;
  // the grid has more columns than the template has markers.
  StartWord({{"###M1&", FakeMarker{true, 2, 6}},
             {"###M2&", FakeMarker{true, 5, 9}},
             {"###M3&", FakeMarker{false, 0, 0}}});
  Grid grid(4, 1);
  TZNWordTable table;
  Set(table, 2, 4, 1);
  // Columns 2 and 5 come from the markers' own positions, and a marker outside a table or not
  // found gives column 0. Row 9 of the second marker is not used: the writes go to row 6, that of
  // the first.
  EXPECT_EQ(Fill(table, grid),
            (Lines{kStart, "find ###M1&", kStart, "find ###M2&", kStart, "find ###M3&", kStart,
                   "find ###M4&", "cell T2 C2 R6 r0c0", "cell T2 C5 R6 r0c1", "cell T2 C0 R6 r0c2",
                   "cell T2 C0 R6 r0c3"}));
}

TEST_F(WordTableFill, WithoutMarkerOneEveryWriteAndInsertionNamesRowZero) {
  StartWord({{"###M2&", FakeMarker{true, 2, 3}}});
  Grid grid(2, 2);
  TZNWordTable table;
  Set(table, 1, 2, 2);
  const Lines done = Fill(table, grid);
  // Skips the four search lines, a start and a find for each of two markers. Column 2 is still
  // taken from the second marker, but its row 3 does not stand in for the missing first one.
  EXPECT_EQ(Lines(done.begin() + 4, done.end()),
            (Lines{"cell T1 C0 R0 r1c0", "cell T1 C2 R0 r1c1", "add T1 R0", "cell T1 C0 R0 r0c0",
                   "cell T1 C2 R0 r0c1"}));
}

TEST_F(WordTableFill, CountsAreReadColumnsRowsTableFromTheIncomingList) {
  StartWord({{"###M1&", FakeMarker{true, 1, 2}}});
  Grid grid(1, 2);
  TZNWordTable table;  // every setting 0, so all three come from the event
  TData columns, rows, number;
  MakeInteger(columns, 1);
  MakeInteger(rows, 2);
  MakeInteger(number, 3);
  // The list is read front to back, so its order fixes the meaning: 1 column, 2 rows, table 3.
  columns.Next = &rows;
  rows.Next = &number;
  EXPECT_EQ(Fill(table, grid, columns), (Lines{kStart, "find ###M1&", "cell T3 C1 R2 r1c0",
                                               "add T3 R2", "cell T3 C1 R2 r0c0"}));
}

TEST_F(WordTableFill, EmptyGridCellsAreWrittenAsEmptyTexts) {
  StartWord({{"###M1&", FakeMarker{true, 1, 1}}});
  Grid grid(1, 1);  // row 1 of the requested two is outside the grid
  TZNWordTable table;
  Set(table, 1, 1, 2);
  // The NULL from outside the grid becomes an empty text, and the cell is still written, which
  // clears what the template had there. The expected line ends in a space because no text follows
  // the row number.
  EXPECT_EQ(Fill(table, grid),
            (Lines{kStart, "find ###M1&", "cell T1 C1 R1 ", "add T1 R1", "cell T1 C1 R1 r0c0"}));
}

TEST_F(WordTableFill, NoRowsOrNoColumns) {
  auto& word = StartWord({{"###M1&", FakeMarker{true, 1, 1}}});
  Grid grid(1, 1);
  TZNWordTable noRows;
  Set(noRows, 1, 1, 0);
  EXPECT_EQ(Fill(noRows, grid), (Lines{kStart, "find ###M1&"}))
      << "markers searched, nothing written";
  // The next expectation is an empty list, so the searches of the first fill have to go.
  word.log.clear();
  TZNWordTable noColumns;
  Set(noColumns, 1, 0, 3);
  // The searches follow the column count, so with no columns not even one marker is looked for.
  EXPECT_EQ(Fill(noColumns, grid), Lines{}) << "no target row: the document stays as it is";
  TZNWordTable negative;
  Set(negative, 1, -1, 3);
  // A negative column count ends like zero, although three rows were asked for.
  EXPECT_EQ(Fill(negative, grid), Lines{});
}

TEST_F(WordTableFill, WithoutAMatrixNothingIsReadAndWordIsNotCalled) {
  StartWord({{"###M1&", FakeMarker{true, 1, 1}}});
  std::int32_t reads = 0;
  TZNWordTable table;
  Set(table, 1, 1, 1);
  // The columns are read through a counting link, so a read that happens before the matrix is
  // checked shows up in reads.
  table.ColumnsLink = MakeLink(
      0,
      [](void* counter, TData& value, std::uint16_t) {
        ++*static_cast<std::int32_t*>(counter);
        MakeInteger(value, 1);
      },
      &reads);
  // No Matrix link is set at this point.
  table.doFill(EmptyData, 0);
  AnsiString notAMatrix = "text";
  // A link that answers with a text is treated like a missing matrix.
  table.Matrix = MakeLink(0, &AnswerText, &notAMatrix);
  table.doFill(EmptyData, 0);
  EXPECT_EQ(reads, 0);
  EXPECT_TRUE(word_.State()->log.empty());
}

}  // namespace
