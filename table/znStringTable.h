#pragma once

// The string table: an editable grid of text cells shown in a list view, with its columns built
// from a specification text, rows parsed from delimited texts, and its contents loaded from and
// saved to a delimited text file or a stream.
//
// TableContent is everything of the table that does not need its window: the settings and
// points that concern the contents, the cell grid, the icon list and the text and stream
// formats. The component with the window is built on it and reports through TableView what the
// list view has to show.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Share.h"
#include "forms/Win.h"
#include "platform/gui/Canvas.h"
#include "platform/gui/DropDownList.h"
#include "platform/gui/ImageList.h"
#include "platform/gui/ListView.h"
#include "table/ListEdit.h"
#include "table/Stream.h"
#include "table/znStringTableGrid.h"
#include "table/znStringTableIcons.h"
#include "table/znStringTablePaint.h"

namespace stringtable {

// Which file a path named when it was opened (device and inode), whatever name reaches it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What the contents ask of the window that shows them.
class TableView {
 public:
  // Painting is suppressed between these two, then the whole table is repainted once.
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  // TextColor, TextBkColor and BackColor have changed.
  virtual void ApplyColours() = 0;
  virtual void Repaint() = 0;
  // Texts typed into cells that are still being edited go into the grid now, so that whoever
  // saves the table or reads its cells gets what the screen shows.
  virtual void CommitEdits() = 0;

  // The grid changed. A view that shows no rows or columns has nothing to do.
  // The columns were rebuilt: captions, widths, alignments or images may differ, and there
  // may be more or fewer of them.
  virtual void ColumnsChanged() {}
  // A row was added at `row`; the rows from there on moved down by one.
  virtual void RowInserted(std::int32_t /*row*/) {}
  // The texts, image or colour value of one row changed.
  virtual void RowChanged(std::int32_t /*row*/) {}
  // Every row was replaced: whatever the view knew of the old ones no longer applies.
  virtual void RowsReplaced() {}
  // The icons of the icon list were replaced.
  virtual void IconsChanged() {}

  virtual ~TableView() = default;
};

// What a change of a row's state word means. The words are compared whole: bit 0 focused,
// bit 1 selected, bits 12..15 the state image (1 a cleared, 2 a set check box), so with check
// boxes a focus change never reads as Focused.
enum class StateChange { None, Focused, Checked, Unchecked };
StateChange ClassifyStateChange(std::uint32_t oldState, std::uint32_t newState);

class TableContent {
 public:
  TableContent();
  TableContent(const TableContent&) = delete;
  TableContent& operator=(const TableContent&) = delete;
  ~TableContent();

  // ---- Settings ----
  std::vector<AnsiString> Columns;  // column specifications, one per line
  std::vector<AnsiString> Strings;  // initial rows, one row text per line
  bool AddStrings = false;
  AnsiString FileName;
  AnsiString Delimiter;
  AnsiString ColorDelimiter;
  std::int32_t ColumnWidth = 0;
  std::uint8_t ColumnAlign = 0;
  bool ColumnImages = false;
  std::uint32_t TextColor = 0;
  std::uint32_t TextBkColor = 0;
  std::uint32_t BackColor = 0;
  std::uint32_t ExtraColor = 0;
  bool ItemColors = false;
  bool SmallIcons = false;
  std::uint8_t IconSize = 0;
  std::uint32_t ImageBkColor = 0;
  bool NoHeader = false;
  bool HeaderSpec = false;
  bool SaveColors = false;
  bool SaveWidths = false;
  bool SaveImages = false;
  bool SaveItemColors = false;

  // Both split the text into lines at CR LF or CR.
  void SetColumns(std::string_view text);
  void SetStrings(std::string_view text);

  // ---- Points ----
  void doAdd(TData& value, std::uint16_t index);
  // Index 0: the stream container from `Stream`; any other index: the table file.
  void doLoad(TData& value, std::uint16_t index);
  void doSave(TData& value, std::uint16_t index);
  TLink FileNameLink;  // data input FileName; the FileName setting is its default
  TLink RowText;
  TLink Stream;
  void Count(TData& value, std::uint16_t index);
  void ColCount(TData& value, std::uint16_t index);
  void Matrix(TData& value, std::uint16_t index);
  TLink onChange;
  TLink onIconsLoaded;
  TLink onFileExists;  // read back: a non-zero integer left in the value cancels the save
  TLink onFileNotFound;

  // ---- Set-up, in the order the component's Init runs them ----
  // Fixes the cell and colour separators from Delimiter and ColorDelimiter.
  void FixSeparators();
  // Creates the icon list when SmallIcons is set; an IconSize of 0 becomes `systemIconWidth`.
  void CreateIconList(int systemIconWidth);
  // Builds the columns from Columns and, with AddStrings, adds the rows of Strings.
  void BuildInitialContent();

  // ---- Operations ----
  // Mode 0 adds a column per specification line, mode 1 re-captions the existing columns;
  // every line used is rewritten to its full form Caption=Width=Image=Align.
  void BuildColumns(std::vector<AnsiString>& lines, int mode);
  // Position -1 appends a row; otherwise the row at `position` is inserted or, with
  // `replace`, overwritten.
  void AddRowText(std::string_view text, std::int32_t position, bool replace);
  AnsiString ColorToText(std::uint32_t colourValue) const;
  // The rows or cells changed since the table file was last loaded or written.
  bool Unsaved() const { return unsaved_; }

  char CellSeparator() const { return cellSeparator_; }
  char ColourSeparator() const { return colourSeparator_; }
  const CellGrid& Grid() const { return grid_; }
  CellGrid& Grid() { return grid_; }
  const IconList* Icons() const { return icons_.get(); }
  IconList* Icons() { return icons_.get(); }
  // The container the last doSave with index 0 wrote; none before the first.
  const TStream* SaveStream() const { return saveStream_.get(); }

  void SetView(TableView* view) { view_ = view; }

 private:
  static void GetCellOf(void* self, std::int32_t column, std::int32_t row, TData& value);
  static void PutCellOf(void* self, std::int32_t column, std::int32_t row, TData& value);

  RowSyntax Syntax() const;
  std::string SavedText();
  // Appends a text to a line of the file, its separators and line breaks made spaces.
  void AppendFileText(std::string_view text, bool isHeader, std::string& out) const;
  AnsiString HeaderLine() const;
  void AppendRowLine(std::int32_t row, std::string& out) const;
  void WriteCurrentWidthsIntoColumns();
  // False when the text was too large to hold and an empty table was loaded instead.
  bool LoadText(std::string text);
  void FillFromText(std::string text);
  void TakeHeaderColours(std::string_view header, AnsiString& columnText);
  bool ReadStreamContainer(TData& value, std::string& text);
  bool FileExists(const AnsiString& name) const;
  // Delivers (Integer code, String name) along `link` and answers the integer left in it.
  static std::int32_t AskAbout(const TLink& link, std::int32_t code, const AnsiString& name);
  void CommitEdits() {
    if (view_) view_->CommitEdits();
  }

  CellGrid grid_;
  std::unique_ptr<IconList> icons_;
  std::unique_ptr<TStream> saveStream_;
  std::unique_ptr<TMatrix> matrix_;
  bool unsaved_ = false;
  std::optional<FileIdentity> unreadFile_;

 protected:
  void MarkUnsaved() { unsaved_ = true; }

 private:
  TableView* view_ = nullptr;
  char cellSeparator_ = ' ';
  char colourSeparator_ = '#';
};

}  // namespace stringtable

// The string table component. Its contents (settings, points, grid, formats) are TableContent;
// this adds the window: a list view in report style that shows the grid (it asks for the texts
// of the cells it paints), the table's own cell painting, the in-place row editor and the
// drop-down editor for one column.
class TznStringTable : public TZNWin,
                       public stringtable::TableContent,
                       private stringtable::TableView,
                       private TCellTexts {
 public:
  explicit TznStringTable(gui::Control* parent) : TZNWin(parent) {}
  ~TznStringTable() override;

  // Without a parent there is no window to make: the contents are set up all the same.
  void Init() override;

  // ---- Window settings ----
  std::uint8_t Style = 0;  // 0 large icons, 1 small icons, 2 list, 3 report, 4 report, no header
  bool GridLines = false;
  bool RowSelect = false;
  bool HeaderDragDrop = false;
  bool TrackSelect = false;
  bool FlatScrollBars = false;
  bool CheckBoxes = false;
  bool MultiSelect = false;
  bool InPlaceEdit = false;
  bool DropDownEdit = false;
  bool DropDownAdd = false;
  std::int32_t DropDownMax = 0;  // below 0 at Init: no limit
  bool DropDownColor = false;
  std::uint8_t ColumnClickMode = 0;
  bool CellDraw = false;
  bool Edge3D = false;
  std::uint8_t EdgeStyle = 0;
  bool TextShadow = false;
  bool StateIcons = false;
  bool SelectEvent = false;
  // The list view's state images when StateIcons is set; owned.
  std::unique_ptr<gui::ImageList> StateImageList;

  // ---- Outputs of the window ----
  TLink onSelect;
  TLink onColumnClick;
  TLink onCheck;
  TLink onBeginEdit;
  TLink onEndEdit;
  TLink onDropDownSelect;

  // The column the drop-down editor edits.
  static constexpr std::int32_t DropDownColumn = 0;

  // The list view; nullptr before Init, without a parent, and once the window is gone.
  gui::ListView* ListView() const;
  // The in-place editor (InPlaceEdit), while the list view exists.
  TCellEditor* ListEditor() const { return ListView() ? listEditor_.get() : nullptr; }
  // What a cell's box says when the cell separator is typed into it (ANSI).
  std::string SeparatorRefusedText() const;
  // The drop-down editor's list (drop-down active), while it exists.
  gui::DropDownList* DropDown() const;

 private:
  void CreateListView();
  void CreateDropDown();
  // Closing the form with unsaved changes asks whether to save them first.
  void WatchFormClose();
  void StopWatchingFormClose();
  // Asks, saves when told to; false keeps the form open.
  bool MayClose();
  void SyncImageList();
  stringtable::CellLook Look() const;

  // What the contents ask of the window.
  void BeginUpdate() override;
  void EndUpdate() override;
  void ApplyColours() override;
  void Repaint() override;
  void CommitEdits() override;
  void ColumnsChanged() override;
  void RowInserted(std::int32_t row) override;
  void RowChanged(std::int32_t row) override;
  void RowsReplaced() override;
  void IconsChanged() override;

  // What the editor reads and writes.
  std::string CellText(std::int32_t row, std::int32_t column) const override;
  void SetCellText(std::int32_t row, std::int32_t column, std::string_view text) override;

  // The list view's notifications.
  void ColumnClicked(int column);
  void ItemStateChanged(int row, unsigned oldState, unsigned newState);
  unsigned CustomDraw(unsigned stage, int row, int column, unsigned itemState,
                      gui::Colour& textColour, gui::Colour& backgroundColour, gui::Canvas& canvas);
  // Where column 0's label starts after the check box and the row image.
  int FirstColumnOffset() const;
  void PaintSubItem(int row, int column, unsigned itemState, gui::Colour textColour,
                    gui::Colour backgroundColour, gui::Canvas& canvas);

  // The drop-down editor.
  void DropDownTakesRow(std::int32_t row);
  void DropDownPicked();
  void CheckDropDown();
  void PlaceDropDown(gui::DropDownList& list, const gui::ListView& listView);

  // Measured at the start of every paint, for all its cells.
  stringtable::CellMetrics cellMetrics_;
  std::unique_ptr<TCellEditor> listEditor_;
  gui::Handle watchedForm_ = 0;
  gui::WindowProc previousFormProc_;
  // What the list view shows of the icon list.
  std::unique_ptr<gui::ImageList> images_;
  gui::Handle dropDown_ = 0;
  bool dropDownActive_ = false;
  std::int32_t dropDownRow_ = -1;
  std::int32_t dropDownTop_ = 0;
  bool dropDownPending_ = false;
};
