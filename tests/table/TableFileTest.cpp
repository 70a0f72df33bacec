/*
 * Checks loading and saving of the table's text file: its exact bytes, the events around it, the
 * choice of file name, and the behaviour on failures and missing permissions. The fixture class
 * works on the goods table in a scratch folder that is also the current folder, so the relative
 * name Table.txt ends up there. Tests save through doSave and read the bytes back, or write bytes
 * and call doLoad, then compare grid, column lines and recorded events. The TableFormat tests
 * build their own tables and vary the settings that shape the header and the leading fields of
 * rows.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <sstream>

#include "tests/platform/os/OtherUser.h"
#include "tests/table/TableTestSupport.h"

using namespace stringtable;
using namespace tabletest;

namespace {

using Calls = std::vector<std::vector<std::string>>;

// The goods table as the invoice filler configures it, started in a folder of its own.
class GoodsTableFile : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    ConfigureGoodsTable(table);
    InitContent(table);
    // Connected only after InitContent, so the receivers record just what a test does itself.
    table.onChange = changes.Link();
    table.onFileExists = exists.Link();
    table.onFileNotFound = notFound.Link();
  }
  // The event carries no data, so the file name comes from the FileName setting.
  void Load() { table.doLoad(EmptyData, 3); }
  void Save() { table.doSave(EmptyData, 4); }
  std::string Saved() const { return ReadBytes(folder.File("Table.txt")); }

  // Must be declared before current, which takes its path. Members are destroyed in reverse order,
  // so the current folder is released before the folder itself goes.
  ScratchFolder folder;
  CurrentFolder current{folder.path()};
  TableContent table;
  Receiver changes, exists, notFound;
};

std::vector<std::int32_t> WidthsOf(const TableContent& table) {
  std::vector<std::int32_t> widths;
  for (std::int32_t c = 0; c < table.Grid().ColumnCount(); ++c)
    widths.push_back(table.Grid().Column(c)->width);
  return widths;
}

// The number of lines in Columns, blank ones included. For the goods table it is 12 before a load
// and 5 after loading a file with five captions.
std::int32_t ColCount(TableContent& table) {
  TData count;
  table.ColCount(count, 0);
  return ToInteger(count);
}

// A table without a window whose contents are saved with `configure`'s settings.
std::string SavedBytes(void (*configure)(TableContent&)) {
  ScratchFolder folder;
  TableContent table;
  table.Delimiter = ";";
  table.ColumnWidth = 80;
  table.SetColumns("A=50\r\nB=60==1\r\n");
  // Four different values make their order in a saved header visible: 255, 65535, 1193046
  // (0x123456) and 0.
  table.TextColor = 0x0000FF;
  table.TextBkColor = 0x00FFFF;
  table.BackColor = 0x123456;
  table.ExtraColor = 0;
  // Runs after the defaults, so it can replace them, and before InitContent, so its settings
  // already count when the columns are built.
  configure(table);
  InitContent(table);
  table.AddRowText("1;2", -1, false);
  // The table has two columns, so the third field is lost here and never reaches the file.
  table.AddRowText(";x;dropped", -1, false);
  table.FileName = AnsiString(folder.File("t.txt"));
  table.doSave(EmptyData, 1);
  return ReadBytes(folder.File("t.txt"));
}

}  // namespace

TEST_F(GoodsTableFile, FirstStartWithoutTheFileKeepsTheColumns) {
  Load();
  EXPECT_EQ(notFound.calls, (Calls{{"0", "Table.txt"}}));
  EXPECT_TRUE(changes.calls.empty());
  EXPECT_EQ(WidthsOf(table), (std::vector<std::int32_t>{130, 60, 50, 50, 70}));
  EXPECT_EQ(ColCount(table), 12);

  table.onFileNotFound = TLink{};  // unconnected: nothing happens at all
  // The first load reported the missing file, and this one has nobody to tell. In both cases the
  // columns stay.
  Load();
  EXPECT_EQ(table.Grid().ColumnCount(), 5);
}

TEST_F(GoodsTableFile, SavedFileHoldsTheCaptionsAndRowsByteForByte) {
  table.AddRowText(AnsiBytes("Стол;шт;2;1500;3000"), -1, false);
  Save();
  EXPECT_TRUE(exists.calls.empty());  // there was no file yet
  EXPECT_EQ(Saved(), Fixture("invoice.txt"));
  EXPECT_TRUE(changes.calls.empty());
}

TEST_F(GoodsTableFile, NextStartRebuildsColumnsFromTheCaptions) {
  WriteBytes(folder.File("Table.txt"), Fixture("invoice.txt"));
  Load();
  EXPECT_EQ(CaptionsOf(table), (std::vector<std::string>{"Наименование товара ", "Ед. изм",
                                                         "Кол-во", "Цена", "Стоимость"}));
  // A plain header holds captions only. The widths from the settings are therefore replaced by the
  // default of 80, and the line count shrinks to the five captions.
  EXPECT_EQ(WidthsOf(table), (std::vector<std::int32_t>{80, 80, 80, 80, 80}));
  EXPECT_EQ(ColCount(table), 5);
  EXPECT_EQ(RowsOf(table), (std::vector<std::string>{"Стол|шт|2|1500|3000"}));
  EXPECT_EQ(changes.calls, (Calls{{"NULL"}}));
  EXPECT_TRUE(notFound.calls.empty());
}

TEST_F(GoodsTableFile, AnExistingFileIsReportedAndTheAnswerCanCancelTheSave) {
  table.AddRowText("a", -1, false);
  Save();
  const std::string first = Saved();
  table.AddRowText("b", -1, false);

  exists.answer = true;
  // The event arrives with the value 1, and whatever it holds afterwards decides: anything but 0
  // cancels the save. A receiver that leaves the value alone therefore cancels too.
  exists.answerValue = 1;
  Save();
  EXPECT_EQ(exists.calls, (Calls{{"1", "Table.txt"}}));
  EXPECT_EQ(Saved(), first);

  exists.answerValue = 0;
  Save();
  EXPECT_EQ(exists.calls.size(), 2u);
  EXPECT_NE(Saved(), first);

  table.onFileExists = TLink{};  // unconnected: the value turns Break, whose integer is 0
  table.AddRowText("c", -1, false);
  Save();
  EXPECT_EQ(RowsOf(table).size(), 3u);
  EXPECT_NE(Saved().find("c;;;;\r\n"), std::string::npos);
}

TEST_F(GoodsTableFile, TheFileNameIsRelativeToTheCurrentFolder) {
  table.AddRowText("kept", -1, false);
  Save();
  ScratchFolder elsewhere;
  {
    // Lasts until the end of the block. After that the fixture's folder is current again, so the
    // third table finds the file that the second one could not.
    CurrentFolder other(elsewhere.path());
    TableContent second;
    ConfigureGoodsTable(second);
    InitContent(second);
    Receiver missing;
    second.onFileNotFound = missing.Link();
    second.doLoad(EmptyData, 3);
    EXPECT_EQ(missing.calls.size(), 1u);
    EXPECT_TRUE(RowsOf(second).empty());
  }
  TableContent third;
  ConfigureGoodsTable(third);
  InitContent(third);
  third.doLoad(EmptyData, 3);
  EXPECT_EQ(RowsOf(third), (std::vector<std::string>{"kept||||"}));
}

// A connected FileNameLink comes first, then the FileName setting, then the text of the event.
// Each step below opens the way for one source and looks for the file of that name.
TEST_F(GoodsTableFile, TheNameComesFromTheInputTheSettingOrTheEvent) {
  struct Source : TObj {
    void Name(TData& value, std::uint16_t) { MakeString(value, "from-input.txt"); }
  } source;
  table.AddRowText("x", -1, false);

  TData event;
  MakeString(event, "from-event.txt");
  table.doSave(event, 4);  // the setting wins over the event
  EXPECT_TRUE(std::filesystem::exists(folder.File("Table.txt")));

  // With the setting emptied, the name in the event is used.
  table.FileName = "";
  MakeString(event, "from-event.txt");
  table.doSave(event, 4);
  EXPECT_TRUE(std::filesystem::exists(folder.File("from-event.txt")));

  table.FileNameLink = MakeLink<&Source::Name>(0, &source);
  table.doSave(EmptyData, 4);
  EXPECT_TRUE(std::filesystem::exists(folder.File("from-input.txt")));
}

TEST_F(GoodsTableFile, CyrillicFileNamesAreUtf8OnDisk) {
  // The table holds the name in its ANSI encoding, while the file is looked up by its UTF-8 name,
  // so saving has to convert it.
  table.FileName = AnsiString(AnsiBytes("Товары.txt"));
  table.AddRowText("x", -1, false);
  Save();
  EXPECT_TRUE(std::filesystem::exists(folder.File("Товары.txt")));
}

TEST_F(GoodsTableFile, AFolderOfThatNameIsNoFile) {
  std::filesystem::create_directory(folder.File("Table.txt"));
  Load();
  EXPECT_EQ(notFound.calls.size(), 1u);
  table.AddRowText("x", -1, false);
  Save();
  // The directory does not count as an existing file, so the receiver is not asked. The save then
  // fails without touching it.
  EXPECT_TRUE(exists.calls.empty());
  EXPECT_TRUE(std::filesystem::is_directory(folder.File("Table.txt")));
}

TEST_F(GoodsTableFile, AFileThatCannotBeReadLoadsAsAnEmptyText) {
  // A named pipe cannot be read as a table file; opening it must not wait for a writer.
  ASSERT_EQ(mkfifo(folder.File("Table.txt").c_str(), 0600), 0);
  table.AddRowText("x", -1, false);
  Load();
  // The pipe exists, so this is not a missing file. It is handled like an empty text: the empty
  // header removes the columns, the rows go as well, and the change is reported.
  EXPECT_TRUE(notFound.calls.empty());
  EXPECT_EQ(table.Grid().ColumnCount(), 0);
  EXPECT_EQ(table.Grid().RowCount(), 0);
  EXPECT_EQ(ColCount(table), 0);
  EXPECT_EQ(changes.calls.size(), 1u);
}

TEST_F(GoodsTableFile, AnEmptyFileRemovesColumnsAndRowsUnlessThereIsNoHeader) {
  WriteBytes(folder.File("Table.txt"), "");
  table.AddRowText("x", -1, false);
  Load();
  EXPECT_EQ(table.Grid().ColumnCount(), 0);
  EXPECT_EQ(table.Grid().RowCount(), 0);
  EXPECT_EQ(changes.calls.size(), 1u);

  TableContent plain;
  ConfigureGoodsTable(plain);
  // With NoHeader the first line is not read as captions, so an empty file clears the rows and has
  // no say over the columns.
  plain.NoHeader = true;
  InitContent(plain);
  plain.AddRowText("x", -1, false);
  plain.doLoad(EmptyData, 3);
  EXPECT_EQ(plain.Grid().ColumnCount(), 5);
  EXPECT_EQ(plain.Grid().RowCount(), 0);
}

TEST_F(GoodsTableFile, AFailedSaveLeavesTheOldFileWhole) {
  table.onFileExists = TLink{};  // a connected receiver that leaves the 1 would cancel
  table.AddRowText("old", -1, false);
  Save();
  const std::string before = Saved();
  // Each row takes 45 bytes: 39 characters, four separators and a line end of two. That makes
  // about 9000 bytes, far more than the limit of 1024.
  for (int r = 0; r < 200; ++r)
    table.AddRowText("a longer table than the file size limit", -1, false);

  // Writes beyond the limit fail as on a full disk.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  rlimit small = previous;
  // Only the soft limit is lowered, so the old value can be set again afterwards. That has to
  // happen before other tests write larger files.
  small.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Save();
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);

  // The old bytes must survive in full, so the save may not cut the existing file short before the
  // new text is complete.
  EXPECT_EQ(Saved(), before);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
    ++files;
  EXPECT_EQ(files, 1u);  // no half-written file left behind
}

TEST_F(GoodsTableFile, TheUsersPermissionsDecideWhetherTheFileIsWritten) {
  ZN_REQUIRE_OTHER_USER();
  table.onFileExists = TLink{};  // a connected receiver that leaves the 1 would cancel
  const std::string original = Fixture("invoice.txt");
  struct Case {
    // The file's permission bits, which must be the same after the save, and whether nobody owns
    // the folder and can create files in it. rowsLoaded is the row count seen inside the child
    // process.
    mode_t fileMode;
    bool folderWritable;
    std::int32_t rowsLoaded;
    bool written;
  };
  const Case cases[] = {
      {0644, true, 1, true},
      {0444, true, 1, false},
      {0000, true, 0, false},  // loads as an empty table; saving that would lose the only copy
      {0644, false, 1, true},  // written in place: no new file can go beside it
  };
  for (const Case& c : cases) {
    if (c.folderWritable) {
      os::test::GiveToNobody(folder.path(), 0755);
    } else {
      // Owned by root with mode 0755, the folder can be entered by nobody but not changed, so the
      // save cannot create a second file there.
      ASSERT_EQ(chown(folder.path().c_str(), 0, 0), 0);
      ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    }
    WriteBytes(folder.File("Table.txt"), original);
    os::test::GiveToNobody(folder.File("Table.txt"), c.fileMode);
    // Permission bits do not hold back root, so loading and saving run in a child process as
    // nobody. The child returns its row count as the exit code, and what it does to the table
    // stays in its own memory, so the next case starts from the same table.
    const os::test::ChildEnd end = os::test::RunAsNobody([&] {
      Load();
      const std::int32_t rows = table.Grid().RowCount();
      table.AddRowText("added", -1, false);
      Save();
      return rows;
    });
    std::ostringstream label;
    label << "mode " << std::oct << c.fileMode << (c.folderWritable ? "" : ", locked folder");
    const std::string mode = label.str();
    EXPECT_EQ(end.exitCode, c.rowsLoaded) << mode;
    struct stat info {};
    ASSERT_EQ(stat(folder.File("Table.txt").c_str(), &info), 0);
    // The mask removes the file type and keeps the permission bits. A save that puts a new file in
    // place of the old one has to carry the mode over.
    EXPECT_EQ(info.st_mode & 07777, c.fileMode) << mode;
    ::chmod(folder.File("Table.txt").c_str(), 0644);
    const std::string saved = Saved();
    EXPECT_EQ(saved != original, c.written) << mode;
    if (c.written) {
      EXPECT_NE(saved.find("added"), std::string::npos) << mode;
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
      ++files;
    EXPECT_EQ(files, 1u) << mode;
  }
}

TEST_F(GoodsTableFile, LinesEndAtCrAndABareLfStaysInTheCell) {
  WriteBytes(folder.File("Table.txt"), Fixture("line_ends.txt"));
  Load();
  EXPECT_EQ(CaptionsOf(table), (std::vector<std::string>{"Товар", "Цена"}));
  EXPECT_EQ(RowsOf(table), (std::vector<std::string>{"Стул\nвенский|700", "|", "|", "Лампа|"}));
}

// Plain captions are joined by the delimiter, while in a specification every column line is
// followed by one. The four colours come in front, each followed by "#", and only together with a
// specification.
TEST(TableFormat, HeaderFormsFollowTheSettings) {
  const struct {
    const char* name;
    void (*configure)(TableContent&);
    std::string_view bytes;
  } cases[] = {
      {"captions", [](TableContent&) {}, "A;B\r\n1;2\r\n;x\r\n"},
      {"specification", [](TableContent& t) { t.HeaderSpec = true; },
       "A=50==0;B=60==1;\r\n1;2\r\n;x\r\n"},
      {"colours and specification",
       [](TableContent& t) {
         t.HeaderSpec = true;
         t.SaveColors = true;
       },
       "255#65535#1193046#0#A=50==0;B=60==1;\r\n1;2\r\n;x\r\n"},
      {"colours need the column header", [](TableContent& t) { t.SaveColors = true; },
       "A;B\r\n1;2\r\n;x\r\n"},
      {"no header", [](TableContent& t) { t.NoHeader = true; }, "1;2\r\n;x\r\n"},
      {"image and colour fields",
       [](TableContent& t) {
         // Every row then starts with its image index and its colour, here 0 and 0#0 because
         // neither was set. The header has no entries for these two fields.
         t.SaveImages = true;
         t.SaveItemColors = true;
       },
       "A;B\r\n0;0#0;1;2\r\n0;0#0;;x\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(SavedBytes(c.configure), c.bytes) << c.name;
}

TEST(TableFormat, SystemColoursAreResolvedBeforeTheyAreWritten) {
  ScratchFolder folder;
  TznStringTable table(nullptr);
  ConfigureGoodsTable(table);
  table.HeaderSpec = true;
  table.SaveColors = true;
  table.SetColumns("A");
  table.Init();
  table.FileName = AnsiString(folder.File("t.txt"));
  // The colours are written with red in the low byte. 13160660 is 0xC8D0D4, meaning red 212, green
  // 208 and blue 200.
  table.doSave(EmptyData, 1);
  // Window text, window, window and button face of the classic palette.
  EXPECT_EQ(ReadBytes(folder.File("t.txt")), "0#16777215#16777215#13160660#A=80==0;\r\n");
}

TEST(TableFormat, EmptyTablesWriteTheHeaderOrNothing) {
  ScratchFolder folder;
  for (const bool noHeader : {false, true}) {
    TableContent table;
    table.Delimiter = ";";
    table.SetColumns("A\r\nB");
    table.NoHeader = noHeader;
    InitContent(table);
    table.FileName = AnsiString(folder.File("t.txt"));
    // Both passes use the same file. No onFileExists receiver is connected, so the second save
    // replaces the first, and without a header and rows it leaves an empty file.
    table.doSave(EmptyData, 1);
    EXPECT_EQ(ReadBytes(folder.File("t.txt")), noHeader ? "" : "A;B\r\n");
  }
}

TEST(TableFormat, WidthsAreWrittenIntoTheSpecificationBeforeSaving) {
  ScratchFolder folder;
  TableContent table;
  table.Delimiter = ";";
  table.ColumnWidth = 80;
  table.HeaderSpec = true;
  table.SaveWidths = true;
  table.SetColumns("A=50=3=1\r\n\r\nC");
  InitContent(table);
  table.Grid().Column(0)->width = 75;  // as the user dragged it
  table.FileName = AnsiString(folder.File("t.txt"));
  // Saving first copies the grid's widths into the lines by index and then writes the header from
  // them. The blank line has index 1 and so gets the 80 of grid column 1, which is C. The line of
  // C has index 2, where no column exists, and gets 0.
  table.doSave(EmptyData, 1);
  // Line 2 is empty and line 3 describes column 2, which does not exist.
  EXPECT_EQ(LinesOf(table.Columns), (std::vector<std::string>{"A=75=3=1", "=80=", "C=0==0"}));
  EXPECT_EQ(ReadBytes(folder.File("t.txt")), "A=75=3=1;=80=;C=0==0;\r\n");
}

TEST(TableFormat, ASpecificationHeaderKeepsWidthsAlignmentsAndEmptyLines) {
  ScratchFolder folder;
  const std::string path = folder.File("t.txt");
  TableContent saved;
  saved.Delimiter = ";";
  saved.ColumnWidth = 80;
  saved.HeaderSpec = true;
  // Four lines, the last two blank. In the header every line is followed by a delimiter, so the
  // blank ones at the end survive and are counted again after loading.
  saved.SetColumns("Name=130==2\r\nQty=-1==1\r\n\r\n\r\n");
  InitContent(saved);
  saved.AddRowText("a;1", -1, false);
  saved.FileName = AnsiString(path);
  saved.doSave(EmptyData, 1);

  TableContent loaded;
  loaded.Delimiter = ";";
  loaded.ColumnWidth = 80;
  // This table has no columns and no HeaderSpec of its own, so captions, widths and alignments all
  // come from the file, and a specification is recognised without the setting.
  InitContent(loaded);
  loaded.FileName = AnsiString(path);
  loaded.doLoad(EmptyData, 1);
  EXPECT_EQ(LinesOf(loaded.Columns), LinesOf(saved.Columns));
  EXPECT_EQ(ColCount(loaded), 4);
  EXPECT_EQ(WidthsOf(loaded), (std::vector<std::int32_t>{130, -1}));
  EXPECT_EQ(loaded.Grid().Column(0)->align, 2);
  EXPECT_EQ(loaded.Grid().Column(1)->align, 1);
  EXPECT_EQ(RowsOf(loaded), (std::vector<std::string>{"a|1"}));
}

// Colours are cut off the front of the header at each "#". With "1#2#3#A;B" three numbers are read
// and the remaining "A;B" is used up as the fourth, giving 0 and no captions. With four full
// colours, a later "#" merely drops out, so "A#x" becomes "Ax", and the empty field before B adds
// no column.
TEST(TableFormat, HeaderColourPartsAreReadOnlyWhenAllFourArePresent) {
  const struct {
    const char* header;
    std::vector<std::string> captions;
    bool coloursSet;
    std::uint32_t text, background, back, extra;
  } cases[] = {
      {"16711680#16777215#16777215#0#A;B", {"A", "B"}, true, 16711680, 16777215, 16777215, 0},
      {"A;B", {"A", "B"}, false, 0, 0, 0, 0},
      {"A;B#", {"A", "B"}, false, 0, 0, 0, 0},  // one colour separator at the very end
      {"A#;B", {}, false, 0, 0, 0, 0},          // the tokens consume the captions
      {"1#2#A;B", {}, false, 0, 0, 0, 0},
      {"1#2#3#A;B", {}, true, 1, 2, 3, 0},  // the fourth colour is read from the captions
      {"#A;B", {}, false, 0, 0, 0, 0},
      {"", {}, false, 0, 0, 0, 0},
      {"1#2#3#4#A#x;;B", {"Ax", "B"}, true, 1, 2, 3, 4},
  };
  for (const auto& c : cases) {
    ScratchFolder folder;
    // The second line shows that the rows are read whatever became of the header. The row counts
    // even when no column is left to show it.
    WriteBytes(folder.File("t.txt"), std::string(c.header) + "\r\nr1\r\n");
    struct Counter : TableView {
      // Counts how often the table asks for its colours to be applied: once when the header
      // supplied them, otherwise not at all.
      int applied = 0;
      void BeginUpdate() override {}
      void EndUpdate() override {}
      void ApplyColours() override { ++applied; }
      void Repaint() override {}
      void CommitEdits() override {}
    } view;
    TableContent table;
    table.SetView(&view);
    table.Delimiter = ";";
    // All four start at 0, so a colour that the header does not set compares as 0.
    table.TextColor = table.TextBkColor = table.BackColor = table.ExtraColor = 0;
    InitContent(table);
    table.FileName = AnsiString(folder.File("t.txt"));
    table.doLoad(EmptyData, 1);
    EXPECT_EQ(CaptionsOf(table), c.captions) << c.header;
    EXPECT_EQ(view.applied, c.coloursSet ? 1 : 0) << c.header;
    EXPECT_EQ(table.TextColor, c.text) << c.header;
    EXPECT_EQ(table.TextBkColor, c.background) << c.header;
    EXPECT_EQ(table.BackColor, c.back) << c.header;
    EXPECT_EQ(table.ExtraColor, c.extra) << c.header;
    EXPECT_EQ(table.Grid().RowCount(), 1) << c.header;
  }
}

TEST(TableFormat, LeadingFieldsAreReadOnlyWhenTheTableHasThem) {
  ScratchFolder folder;
  const std::string path = folder.File("t.txt");
  WriteBytes(path, Fixture("colours_spec.txt"));
  for (const bool itemColors : {true, false}) {
    TableContent table;
    table.Delimiter = ";";
    table.ItemColors = itemColors;
    InitContent(table);
    table.FileName = AnsiString(path);
    table.doLoad(EmptyData, 1);
    EXPECT_EQ(CaptionsOf(table), (std::vector<std::string>{"Наименование", "Цена"}));
    EXPECT_EQ(table.TextColor, 255u);
    EXPECT_EQ(table.ExtraColor, 12632256u);
    // The file is the same in both passes, and only the setting tells the colour from a cell.
    // Without it the colour takes the first of two columns, the name moves to the second and the
    // price is dropped.
    if (itemColors) {
      EXPECT_EQ(RowsOf(table), (std::vector<std::string>{"Стол|1500", "Стул|"}));
      EXPECT_EQ(table.Grid().RowData(0), 0x0900FFFFu);
    } else {
      // Without ItemColors the colour field is read back as the first cell.
      EXPECT_EQ(RowsOf(table), (std::vector<std::string>{"9#65535|Стол", "0#0|Стул"}));
      EXPECT_EQ(table.Grid().RowData(0), 0u);
    }
    // One more than the captions, because the header also holds a blank column line, which creates
    // no grid column.
    EXPECT_EQ(ColCount(table), 3);
  }
}

TEST(TableFormat, AnImageFieldWithoutIconListShiftsTheRowRight) {
  ScratchFolder folder;
  const std::string path = folder.File("t.txt");
  TableContent saved;
  saved.Delimiter = ";";
  saved.SaveImages = true;
  saved.SetColumns("A\r\nB\r\nC");
  InitContent(saved);
  saved.AddRowText("a;b;c", -1, false);
  saved.FileName = AnsiString(path);
  saved.doSave(EmptyData, 1);
  EXPECT_EQ(ReadBytes(path), "A;B;C\r\n0;a;b;c\r\n");

  TableContent loaded;
  loaded.Delimiter = ";";
  InitContent(loaded);
  loaded.FileName = AnsiString(path);
  // This table has no icon list, so the saved image index 0 counts as the first cell. The others
  // move one to the right, and c falls off the end.
  loaded.doLoad(EmptyData, 1);
  EXPECT_EQ(RowsOf(loaded), (std::vector<std::string>{"0|a|b"}));
}

TEST(TableFormat, SeparatorsAndLineEndsInCellsSplitThemWhenLoadedAgain) {
  ScratchFolder folder;
  const std::string path = folder.File("t.txt");
  TableContent table;
  table.Delimiter = ";";
  table.SetColumns("A\r\nB");
  InitContent(table);
  table.AddRowText("x", -1, false);
  // Set directly in the grid, because AddRowText would split the text at the delimiter. Saving
  // writes both cells as they are: "p;q;r", a line end, then "s". The load finds two rows in that,
  // and r is dropped as a third field.
  table.Grid().SetCell(0, 0, "p;q");
  table.Grid().SetCell(0, 1, "r\rs");
  table.FileName = AnsiString(path);
  table.doSave(EmptyData, 1);
  table.doLoad(EmptyData, 1);
  EXPECT_EQ(RowsOf(table), (std::vector<std::string>{"p|q", "s|"}));
}

TEST(TableFormat, NoHeaderKeepsTheColumnsAndReadsRowsFromTheFirstLine) {
  ScratchFolder folder;
  const std::string path = folder.File("t.txt");
  WriteBytes(path, "a;b\r\nc\r\n");
  TableContent table;
  table.Delimiter = ";";
  table.NoHeader = true;
  table.SetColumns("X=10\r\nY");
  InitContent(table);
  // The load replaces the rows instead of adding to them, so this one must be gone afterwards.
  table.AddRowText("old", -1, false);
  table.FileName = AnsiString(path);
  table.doLoad(EmptyData, 1);
  EXPECT_EQ(CaptionsOf(table), (std::vector<std::string>{"X", "Y"}));
  EXPECT_EQ(RowsOf(table), (std::vector<std::string>{"a|b", "c|"}));
  // The short row was filled up to two cells on loading, so it is written back with its separator,
  // as "c;".
  table.doSave(EmptyData, 1);
  EXPECT_EQ(ReadBytes(path), "a;b\r\nc;\r\n");
}
