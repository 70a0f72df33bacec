/*
 * Checks how a table's contents are built from text settings, how rows are added and cells lent to
 * other components, and what the contents ask of their window. A test sets the public fields first
 * and then calls InitContent, because that is when the column lines are turned into grid columns
 * and written back in normal form. Rows follow through AddRowText, and the grid is compared as one
 * string per row with "|" between the cells. Small TableView classes take the place of a window,
 * either recording the calls or supplying a text that is still being edited.
 */
#include <gtest/gtest.h>

#include "tests/table/TableTestSupport.h"

using namespace stringtable;
using namespace tabletest;

namespace {

struct ColumnCase {
  const char* line;
  std::int32_t width;
  std::int32_t align;
  // The line as it reads in Columns after the build, with missing fields filled in.
  const char* written;
};

// Reads the grid's columns, which can be fewer than the lines in Columns because lines without a
// caption create none.
std::vector<std::int32_t> WidthsOf(const TableContent& table) {
  std::vector<std::int32_t> widths;
  for (std::int32_t c = 0; c < table.Grid().ColumnCount(); ++c)
    widths.push_back(table.Grid().Column(c)->width);
  return widths;
}

// Records what the contents ask of their window.
struct RecordingView : TableView {
  // Kept in order of arrival, so a test can check both the pairing and the number of the calls.
  std::vector<std::string> calls;
  void BeginUpdate() override { calls.push_back("begin"); }
  void EndUpdate() override { calls.push_back("end"); }
  void ApplyColours() override { calls.push_back("colours"); }
  void Repaint() override { calls.push_back("repaint"); }
  void CommitEdits() override { calls.push_back("commit"); }
};

gui::IconImage SolidIcon(int size, std::uint32_t argb) {
  return gui::IconImage{size, size, std::vector<std::uint32_t>(size * size, argb)};
}

}  // namespace

class TableContentTest : public TableTest {};

TEST_F(TableContentTest, GoodsTableColumnsAreBuiltAndWrittenBackInFull) {
  TableContent table;
  ConfigureGoodsTable(table);
  InitContent(table);
  EXPECT_EQ(CaptionsOf(table), (std::vector<std::string>{"Наименование товара ", "Ед. изм",
                                                         "Кол-во", "Цена", "Стоимость"}));
  EXPECT_EQ(WidthsOf(table), (std::vector<std::int32_t>{130, 60, 50, 50, 70}));
  TData count;
  table.ColCount(count, 3);
  // Counts the lines of Columns and not the grid's columns, hence 12 although only five columns
  // exist. The seven others are blank lines, which the resize below adds to the expected text.
  EXPECT_EQ(ToInteger(count), 12);
  std::vector<std::string> expected = {"Наименование товара =130==0", "Ед. изм=60==0",
                                       "Кол-во=50==0", "Цена=50==0", "Стоимость=70==0"};
  expected.resize(12);
  EXPECT_EQ(LinesOf(table.Columns), expected);
}

TEST_F(TableContentTest, TheComponentsInitSetsUpTheContents) {
  TznStringTable table(nullptr);
  ConfigureGoodsTable(table);
  table.DropDownMax = -1;
  table.SmallIcons = true;
  table.IconSize = 0;
  table.Delimiter = "";
  table.AddStrings = true;
  table.SetStrings("a b");
  table.Init();
  // A negative limit turns into the largest signed 32-bit value, so the list is in effect
  // unlimited.
  EXPECT_EQ(table.DropDownMax, 2147483647);
  EXPECT_EQ(table.IconSize, 32);  // the system's icon width
  ASSERT_NE(table.Icons(), nullptr);
  EXPECT_EQ(table.Icons()->IconSize(), 32);
  EXPECT_EQ(table.Icons()->BackgroundColour(), 0xFF000004u);
  EXPECT_EQ(table.CellSeparator(), ' ');
  EXPECT_EQ(table.Grid().ColumnCount(), 5);
  // The icon list takes the first field as the row's image index.
  EXPECT_EQ(RowsOf(table), (std::vector<std::string>{"b||||"}));
}

// A column line reads caption=width=image=alignment, and anything after the fourth field is
// dropped. Empty width and alignment fields take the defaults, while fields that hold text stay as
// written even if only part of them is a number. So "A==3=1" becomes "A=80=3=1", and "A=12px"
// gives a width of 12 but keeps "12px" in the line.
TEST_F(TableContentTest, ColumnLinesAreNormalisedFieldByField) {
  const ColumnCase cases[] = {
      {"A", 80, 0, "A=80==0"},
      {"A=70", 70, 0, "A=70==0"},
      {"A=-5", -2, 0, "A=-5==0"},  // below -2 counts as -2; the text stays as written
      {"A=-1==2", -1, 2, "A=-1==2"},
      {"A=-2=", -2, 0, "A=-2==0"},
      {"A==3=1", 80, 1, "A=80=3=1"},
      {"A=50=x=", 50, 0, "A=50=x=0"},
      {"A=12px", 12, 0, "A=12px==0"},
      {"A =+9", 9, 0, "A =+9==0"},
      {"A=1=2=1=extra", 1, 1, "A=1=2=1"},
  };
  for (const ColumnCase& c : cases) {
    TableContent table;
    table.ColumnWidth = 80;
    table.SetColumns(c.line);
    InitContent(table);
    ASSERT_EQ(table.Grid().ColumnCount(), 1) << c.line;
    EXPECT_EQ(table.Grid().Column(0)->width, c.width) << c.line;
    EXPECT_EQ(table.Grid().Column(0)->align, c.align) << c.line;
    EXPECT_EQ(table.Columns[0], c.written) << c.line;
  }
}

TEST_F(TableContentTest, ColumnAlignIsTheDefaultAlignmentAndIsWrittenBack) {
  TableContent table;
  table.ColumnWidth = 40;
  // Applies only where a line names no alignment: B takes the 2, while C keeps its own 1.
  table.ColumnAlign = 2;
  table.SetColumns("B\r\nC=10==1");
  InitContent(table);
  EXPECT_EQ(LinesOf(table.Columns), (std::vector<std::string>{"B=40==2", "C=10==1"}));
  EXPECT_EQ(table.Grid().Column(0)->align, 2);
  EXPECT_EQ(table.Grid().Column(1)->align, 1);
}

TEST_F(TableContentTest, LinesWithoutCaptionAddNoColumnAndShiftLaterSettings) {
  TableContent table;
  table.ColumnWidth = 80;
  // Columns are created for lines with a caption, but widths are applied by line index. After the
  // blank line the two counts differ: C is grid column 1 and line index 2, so its 70 reaches no
  // column and it keeps the default 80.
  table.SetColumns("A=50\r\n\r\nC=70");
  InitContent(table);
  EXPECT_EQ(CaptionsOf(table), (std::vector<std::string>{"A", "C"}));
  // Line 3's width belongs to list-view column 2, which does not exist.
  EXPECT_EQ(WidthsOf(table), (std::vector<std::int32_t>{50, 80}));
  EXPECT_EQ(LinesOf(table.Columns), (std::vector<std::string>{"A=50==0", "", "C=70==0"}));
  TData count;
  table.ColCount(count, 0);
  EXPECT_EQ(ToInteger(count), 3);
}

TEST_F(TableContentTest, HeaderImagesNeedColumnImagesAndAnIcon) {
  for (const bool withIcon : {false, true}) {
    TableContent table;
    table.SmallIcons = true;
    table.ColumnImages = true;
    table.IconSize = 16;
    table.SetColumns("A=50=2=0");
    // The set-up runs step by step here because the icon has to be added after CreateIconList has
    // made the list and before BuildInitialContent decides about the header images.
    table.FixSeparators();
    table.CreateIconList(32);
    if (withIcon) table.Icons()->Add(SolidIcon(16, 0xFF112233));
    table.BuildInitialContent();
    // The list only has to be non-empty. Image 2 is accepted although the single icon has index 0.
    EXPECT_EQ(table.Grid().Column(0)->image, withIcon ? 2 : -1);
  }
}

TEST_F(TableContentTest, ModeOneRecaptionsExistingColumns) {
  TableContent table;
  table.ColumnWidth = 80;
  table.SetColumns("A=10\r\nB=20");
  InitContent(table);
  std::vector<AnsiString> lines = {"X", "", "Z=5"};
  // Mode 1 changes captions by position and adds no columns. X replaces A, the blank line leaves
  // B, and Z has no third column to go to. The grid's widths stay at 10 and 20, even though the
  // lines are written back with widths of their own.
  table.BuildColumns(lines, 1);
  EXPECT_EQ(CaptionsOf(table), (std::vector<std::string>{"X", "B"}));
  EXPECT_EQ(WidthsOf(table), (std::vector<std::int32_t>{10, 20}));
  EXPECT_EQ(LinesOf(lines), (std::vector<std::string>{"X=80==0", "", "Z=5==0"}));
}

TEST_F(TableContentTest, BuildingColumnsIsOneBatchUpdate) {
  TableContent table;
  RecordingView view;
  table.SetView(&view);
  table.SetColumns("A\r\nB\r\nC");
  InitContent(table);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"begin", "end"}));
  std::vector<AnsiString> none;
  table.BuildColumns(none, 0);
  // The count stays at two because an empty list of lines does not open a batch.
  EXPECT_EQ(view.calls.size(), 2u);
}

TEST_F(TableContentTest, RowTextsFillColumnsFromTheLeft) {
  const std::pair<const char*, const char*> cases[] = {
      {"a;b;c;d;e;f", "a|b|c|d|e"}, {"a;;c", "a||c||"}, {"", "||||"}, {";;;;", "||||"},
      {"Ed 10", "Ed 10||||"},
  };
  TableContent table;
  ConfigureGoodsTable(table);
  InitContent(table);
  // Fields beyond the fifth are dropped and missing ones leave blank cells. An empty text still
  // adds a row, which is why the row count is checked first.
  for (auto [text, row] : cases) table.AddRowText(text, -1, false);
  ASSERT_EQ(RowsOf(table).size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(RowsOf(table)[i], cases[i].second);
}

TEST_F(TableContentTest, AnEmptyDelimiterMakesTheSpaceTheSeparator) {
  TableContent table;
  table.SetColumns("A\r\nB");
  InitContent(table);
  // InitContent fills in both empty separators, so they can be read back from the settings
  // afterwards.
  EXPECT_EQ(table.Delimiter, " ");
  EXPECT_EQ(table.ColorDelimiter, "#");
  table.AddRowText("Ed 10", -1, false);
  EXPECT_EQ(RowsOf(table), (std::vector<std::string>{"Ed|10"}));
}

TEST_F(TableContentTest, RowTextsCarryImageAndColourFieldsFirst) {
  TableContent table;
  table.SetColumns("A\r\nB");
  table.Delimiter = ";";
  table.SmallIcons = true;
  table.ItemColors = true;
  InitContent(table);
  ASSERT_NE(table.Icons(), nullptr);
  EXPECT_EQ(table.IconSize, 32);  // the system's icon width
  // With icons and item colours on, the first two fields are taken off before the cells: image 3,
  // then colour 9#65535, then x and y. The colour is packed as 9 in the top byte and 65535 below
  // it, giving 0x0900FFFF.
  table.AddRowText("3;9#65535;x;y", -1, false);
  table.AddRowText("-2;1#0;p", -1, false);  // image -2 leaves the image as it is
  EXPECT_EQ(RowsOf(table), (std::vector<std::string>{"x|y", "p|"}));
  EXPECT_EQ(table.Grid().RowImage(0), 3);
  EXPECT_EQ(table.Grid().RowData(0), 0x0900FFFFu);
  EXPECT_EQ(table.Grid().RowImage(1), 0);
  EXPECT_EQ(table.ColorToText(table.Grid().RowData(0)), "9#65535");
  EXPECT_EQ(table.ColorToText(table.Grid().RowData(1)), "1#0");
}

TEST_F(TableContentTest, RowsAreInsertedOrReplacedAtAPosition) {
  TableContent table;
  table.Delimiter = ";";
  table.SetColumns("A\r\nB\r\nC");
  InitContent(table);
  table.AddRowText("a;b;c", -1, false);
  table.AddRowText("d;e;f", -1, false);
  // Inserts before row 0 and moves the others down, so the replacement at position 1 hits the
  // former first row, a;b;c. Position -1 appends, while other positions outside the grid, such as
  // 7 and -3 below, change nothing.
  table.AddRowText("new", 0, false);
  table.AddRowText("x;y", 1, true);  // the third cell keeps its text
  table.AddRowText("lost", 7, true);
  table.AddRowText("lost", -3, false);
  EXPECT_EQ(RowsOf(table), (std::vector<std::string>{"new||", "x|y|c", "d|e|f"}));
}

TEST_F(TableContentTest, InitialStringsAreAddedOnlyWithAddStrings) {
  for (const bool add : {false, true}) {
    TableContent table;
    table.Delimiter = ";";
    table.SetColumns("A\r\nB");
    // The line end after "3" does not start another, empty row.
    table.SetStrings("1;2\r\n3\r\n");
    table.AddStrings = add;
    InitContent(table);
    EXPECT_EQ(RowsOf(table),
              (add ? std::vector<std::string>{"1|2", "3|"} : std::vector<std::string>{}));
  }
}

TEST_F(TableContentTest, AddAppendsTheRowTextAndReportsTheChange) {
  TableContent table;
  ConfigureGoodsTable(table);
  InitContent(table);
  Receiver changes;
  table.onChange = changes.Link();
  table.doAdd(EmptyData, 0);  // the add button's NULL click, RowText unconnected
  TData count;
  table.Count(count, 0);
  EXPECT_EQ(ToInteger(count), 1);
  EXPECT_EQ(RowsOf(table), (std::vector<std::string>{"||||"}));
  EXPECT_EQ(changes.calls, (std::vector<std::vector<std::string>>{{"NULL"}}));

  struct Source : TObj {
    void Text(TData& value, std::uint16_t) { MakeString(value, "a;b"); }
  } source;
  // Once RowText is connected, doAdd takes the row from it. Two fields fill the first two cells
  // and the other three stay blank.
  table.RowText = MakeLink<&Source::Text>(0, &source);
  table.doAdd(EmptyData, 0);
  table.Count(count, 0);
  EXPECT_EQ(ToInteger(count), 2);
  EXPECT_EQ(RowsOf(table)[1], "a|b|||");
}

TEST_F(TableContentTest, MatrixLendsTheCellsWithinTheGridOnly) {
  TableContent table;
  ConfigureGoodsTable(table);
  InitContent(table);
  table.AddRowText(AnsiBytes("Стол;шт;2;1500;3000"), -1, false);
  table.AddRowText("b", -1, false);
  TData first, second;
  table.Matrix(first, 2);
  table.Matrix(second, 0);
  ASSERT_EQ(first.Kind, dtMatrix);
  // The matrix travels as an address in the integer field and has to be cast back before use.
  TMatrix* matrix = reinterpret_cast<TMatrix*>(first.IntValue);
  EXPECT_EQ(second.IntValue, first.IntValue);  // one record for every read

  const struct {
    std::int32_t column, row;
    const char* text;  // nullptr: NULL
  } cases[] = {{0, 0, "Стол"},  {4, 0, "3000"},   {0, 1, "b"},
               {4, 1, ""},      {5, 0, nullptr},  {11, 0, nullptr},
               {0, 2, nullptr}, {-1, 0, nullptr}, {0, -1, nullptr}};
  for (const auto& c : cases) {
    TData cell;
    // A value that is neither text nor NULL, so the checks below show that GetCell has overwritten
    // it.
    MakeInteger(cell, 99);
    matrix->GetCell(c.column, c.row, cell);
    if (c.text) {
      EXPECT_EQ(cell.Kind, dtString) << c.column << "," << c.row;
      EXPECT_EQ(Utf8(cell.StrValue), c.text);
    } else {
      EXPECT_EQ(cell.Kind, dtNull) << c.column << "," << c.row;
    }
  }

  TData value;
  MakeInteger(value, 1250);
  // Only this call hits a cell, and the integer is stored as the text "1250". The three after it
  // lie outside the grid and must neither add a row or column nor fail.
  matrix->PutCell(3, 1, value);
  matrix->PutCell(5, 1, value);
  matrix->PutCell(0, 2, value);
  MakeString(value, "x");
  matrix->PutCell(-1, 0, value);
  EXPECT_EQ(RowsOf(table)[1], "b|||1250|");
  EXPECT_EQ(RowsOf(table).size(), 2u);
}

// The old and new state words are compared whole, not bit by bit. Bit 0 is focus, bit 1 is
// selection, and the bits from 0x1000 up carry the check box image: 0x1000 is unchecked and 0x2000
// is checked. Hence 0 to 3 counts as Focused, while 0 to 2 is only a selection and counts as
// nothing.
TEST(StateChanges, OnlyWholeStateWordsCount) {
  const struct {
    std::uint32_t oldState, newState;
    StateChange change;
  } cases[] = {
      {0, 1, StateChange::Focused},
      {0, 3, StateChange::Focused},
      {1, 3, StateChange::Focused},
      {3, 0, StateChange::None},
      {0, 2, StateChange::None},
      // With check boxes every word carries the state image, so focus never reads as Focused.
      {0x1000, 0x1003, StateChange::None},
      {0x1000, 0x2000, StateChange::Checked},
      {0x2000, 0x1000, StateChange::Unchecked},
      {0x1003, 0x2003, StateChange::None},  // toggled on the focused row: not exactly 0x2000
      {0x1000, 0x1000, StateChange::None},
      {0x2000, 0x2000, StateChange::None},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ClassifyStateChange(c.oldState, c.newState), c.change)
        << std::hex << c.oldState << " -> " << c.newState;
}

// An editor with texts typed into row 0 that the grid does not have yet.
struct OpenEditor : TableView {
  TableContent* table = nullptr;
  int commits = 0;
  void BeginUpdate() override {}
  void EndUpdate() override {}
  void ApplyColours() override {}
  void Repaint() override {}
  void CommitEdits() override {
    ++commits;
    table->Grid().SetCell(0, 0, "typed");
  }
};

TEST_F(TableContentTest, SavingAndReadingCellsTakeTheTextsBeingEdited) {
  ScratchFolder folder;
  TableContent table;
  OpenEditor editor;
  editor.table = &table;
  table.SetView(&editor);
  table.Delimiter = ";";
  table.SetColumns("A");
  InitContent(table);
  table.AddRowText("old", -1, false);

  table.FileName = AnsiString(folder.File("t.txt"));
  table.doSave(EmptyData, 1);
  EXPECT_EQ(ReadBytes(folder.File("t.txt")), "A\r\ntyped\r\n");

  // Puts the old text back, so that the next check can pass only if another commit takes place.
  table.Grid().SetCell(0, 0, "old");
  TData matrixValue;
  table.Matrix(matrixValue, 0);
  EXPECT_EQ(table.Grid().Cell(0, 0), "typed");

  table.Grid().SetCell(0, 0, "old");
  TData cell;
  reinterpret_cast<TMatrix*>(matrixValue.IntValue)->GetCell(0, 0, cell);
  EXPECT_EQ(ToString(cell), "typed");
  // One commit each for the save, the Matrix read and the GetCell call. A matrix fetched earlier
  // therefore still picks up later typing.
  EXPECT_EQ(editor.commits, 3);
}
