/*
 * Fills a grid of cells from set-up lines, single row texts, a table file or a stream, and turns
 * it back into such text. The grid holds the cells, `Columns` holds the column lines in text form,
 * and the view, which may be absent, is told of a change once the grid has it. FixSeparators has
 * to run before text is split or joined. Loading goes through LoadText, which builds the columns
 * before the rows; saving first commits open edits, then joins header and rows. HeaderLine and
 * TakeHeaderColours have to agree on the header's layout.
 */
#include "table/znStringTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/gui/Colour.h"
#include "platform/gui/Screen.h"
#include "platform/os/CodePage.h"
#include "platform/os/FileSave.h"
#include "table/znStringTableText.h"

namespace stringtable {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr mode_t kNewFileMode = 0666;  // less the umask, as any new file the user makes

// The view points at the caller's char, so it must not be kept longer than that char lives.
std::string_view OneChar(const char& c) {
  return std::string_view(&c, 1);
}

// The whole of a table file, or the empty text when it cannot be read completely. Only regular
// files are read, and opening does not wait, so a named pipe or a device never blocks.
void ReadTableFile(const std::string& path, std::string& text) {
  text.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  // The size only sets the room reserved; the loop below reads to the end of the file, even if it
  // has grown since.
  if (ok) text.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  while (ok) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0)
      ok = false;
    else
      text.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  if (!ok) text = std::string();
}

// The first line of a text that has one, and where the next line starts.
std::string_view FirstLine(std::string_view text, std::size_t& next) {
  const std::size_t end = std::min(text.find('\r'), text.size());
  // Only a CR ends the line, and an LF right after it is skipped: "a\r\nb" gives end 1 and next 3,
  // "a\rb" gives next 2. Without a CR the whole text is the line and next is its size.
  next = end + 1 < text.size() && text[end + 1] == '\n' ? end + 2 : std::min(end + 1, text.size());
  return text.substr(0, end);
}

}  // namespace

// Compares whole values, not single bits. The two check results need both states to match: 0x2000
// to 0x1000 is Unchecked, but 0 to 0x1000 is None.
StateChange ClassifyStateChange(std::uint32_t oldState, std::uint32_t newState) {
  if (newState == 1 || newState == 3) return StateChange::Focused;
  if (newState == 0x2000 && oldState == 0x1000) return StateChange::Checked;
  if (newState == 0x1000 && oldState == 0x2000) return StateChange::Unchecked;
  return StateChange::None;
}

TableContent::TableContent() = default;
TableContent::~TableContent() = default;

void TableContent::SetColumns(std::string_view text) {
  Columns = SplitLines(text);
}

void TableContent::SetStrings(std::string_view text) {
  Strings = SplitLines(text);
}

// ---------------------------------------------------------------------------
// Set-up

void TableContent::FixSeparators() {
  // Only the first character of each setting is used. An empty one is replaced in the setting
  // itself, so the separators are defined from here on.
  if (Delimiter.empty()) Delimiter = " ";
  cellSeparator_ = Delimiter[0];
  if (ColorDelimiter.empty()) ColorDelimiter = "#";
  colourSeparator_ = ColorDelimiter[0];
}

void TableContent::CreateIconList(int systemIconWidth) {
  if (!SmallIcons || icons_) return;
  // A size of 0 takes the system's width, limited to what the one-byte IconSize can hold: 300
  // becomes 255. The result stays in IconSize.
  if (IconSize == 0) IconSize = static_cast<std::uint8_t>(std::clamp(systemIconWidth, 1, 255));
  icons_ = std::make_unique<IconList>(IconSize, ImageBkColor);
}

void TableContent::BuildInitialContent() {
  BuildColumns(Columns, 0);
  if (!AddStrings) return;
  for (const AnsiString& line : Strings) AddRowText(line, -1, false);
}

// ---------------------------------------------------------------------------
// Columns and rows

void TableContent::BuildColumns(std::vector<AnsiString>& lines, int mode) {
  if (lines.empty()) return;
  if (view_) view_->BeginUpdate();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto index = static_cast<std::int32_t>(i);
    AnsiString s = lines[i];
    // The added "=" gives the last field a closing separator too, so it can be taken like the
    // others.
    s.Append("=");
    AnsiString caption;
    TakeToken(s, '=', caption);
    // A line without a caption adds no column and stays in `lines` as it was.
    if (caption.empty()) continue;
    if (mode == 0) {
      grid_.AddColumn(caption, ColumnAlign, ColumnWidth);
    } else if (GridColumn* column = grid_.Column(index)) {
      column->caption = caption;
    }
    // Line i describes list-view column i, which after a line with an empty caption is not
    // the column just added (and may not exist at all).
    GridColumn* column = grid_.Column(index);

    AnsiString width;
    TakeToken(s, '=', width);
    AnsiString widthText = width;
    // A width below -2 is raised to -2 for the column, while the line keeps the number as given.
    // An empty width leaves the column's own alone and puts the default into the line.
    if (width.empty())
      widthText = DecimalText(ColumnWidth);
    else if (column)
      column->width = std::max(-2, DecimalValue(width));

    AnsiString image;
    TakeToken(s, '=', image);
    if (ColumnImages && icons_ && icons_->Count() >= 1 && column)
      column->image = DecimalValue(image);

    AnsiString align;
    TakeToken(s, '=', align);
    AnsiString alignText = align;
    if (!align.empty()) {
      if (column) column->align = DecimalValue(align);
    } else {
      if (column) column->align = ColumnAlign;
      alignText = DecimalText(column ? column->align : 0);
    }

    // The line is rewritten with all four fields, and anything after them is dropped. With a
    // default width of 50 and alignment 0, "Name" becomes "Name=50==0".
    AnsiString line = caption;
    for (const AnsiString* field : {&widthText, &image, &alignText}) {
      line.Append("=");
      line.Append(*field);
    }
    lines[i] = line;
  }
  if (view_) {
    view_->ColumnsChanged();
    view_->EndUpdate();
  }
}

RowSyntax TableContent::Syntax() const {
  return RowSyntax{cellSeparator_, colourSeparator_, icons_ != nullptr, ItemColors};
}

void TableContent::AddRowText(std::string_view text, std::int32_t position, bool replace) {
  std::int32_t row = position;
  if (position == -1)
    row = grid_.AppendRow();
  else if (!replace)
    row = grid_.InsertRow(position);
  // Stops a replacement aimed outside the grid as well as an append or insert that gave no valid
  // row.
  if (row < 0 || row >= grid_.RowCount()) return;
  const RowHead head = grid_.SetRowText(row, text, Syntax());
  if (head.image != RowHead::kImageUnchanged) grid_.SetRowImage(row, head.image);
  grid_.SetRowData(row, head.colour);
  if (!view_) return;
  // Position -1 has appended a row even when `replace` is set, so the view is told of an insertion
  // then.
  if (replace && position != -1)
    view_->RowChanged(row);
  else
    view_->RowInserted(row);
}

AnsiString TableContent::ColorToText(std::uint32_t colourValue) const {
  return ColourValueText(colourValue, colourSeparator_);
}

// ---------------------------------------------------------------------------
// Points

void TableContent::doAdd(TData& value, std::uint16_t) {
  const AnsiString text = ReadString(value, RowText);
  AddRowText(text, -1, false);
  // Raised here and not in AddRowText, so filling in the initial rows raises no event.
  FireNull(onChange);
}

void TableContent::Count(TData& value, std::uint16_t) {
  MakeInteger(value, grid_.RowCount());
}

// Counts the column lines, including those without a caption, which have no grid column of their
// own.
void TableContent::ColCount(TData& value, std::uint16_t) {
  MakeInteger(value, static_cast<std::int32_t>(Columns.size()));
}

void TableContent::Matrix(TData& value, std::uint16_t) {
  CommitEdits();
  if (!matrix_) {
    // Made on first use and then kept. It holds a plain pointer to this table, which owns it, so
    // its callbacks must not be used after the table is gone.
    matrix_ = std::make_unique<TMatrix>();
    matrix_->GetCell = {&TableContent::GetCellOf, this};
    matrix_->PutCell = {&TableContent::PutCellOf, this};
  }
  MakeMatrix(value, matrix_.get());
}

void TableContent::GetCellOf(void* self, std::int32_t column, std::int32_t row, TData& value) {
  auto* table = static_cast<TableContent*>(self);
  // Done on every read, because the matrix may still be in use when a later edit begins. Note that
  // the matrix passes column before row, while the grid takes row first.
  table->CommitEdits();
  const CellGrid& grid = table->grid_;
  if (grid.HasCell(row, column))
    MakeString(value, AnsiString(grid.Cell(row, column)));
  else
    MakeNull(value);
}

void TableContent::PutCellOf(void* self, std::int32_t column, std::int32_t row, TData& value) {
  auto* table = static_cast<TableContent*>(self);
  if (!table->grid_.HasCell(row, column)) return;
  table->grid_.SetCell(row, column, ToString(value));
  if (table->view_) table->view_->RowChanged(row);
}

std::int32_t TableContent::AskAbout(const TLink& link, std::int32_t code, const AnsiString& name) {
  TData second;
  MakeString(second, name);
  TData first;
  MakeInteger(first, code);
  // The handler is sent the code with the name linked behind it, and its answer is read from the
  // same value. `second` has to stay alive during the call, as it is linked by address.
  first.Next = &second;
  ReadRaw(first, link);
  return ToInteger(first);
}

bool TableContent::FileExists(const AnsiString& name) const {
  struct stat info {};
  // A directory or an empty name counts as missing. Other kinds, such as a pipe, count as present,
  // though ReadTableFile then gives an empty text for them.
  return !name.empty() && stat(os::AnsiToUtf8(name).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// ---------------------------------------------------------------------------
// Saving

void TableContent::doSave(TData& value, std::uint16_t index) {
  CommitEdits();
  // Replaces the stream of the previous save, which is destroyed here, so pointers to it end with
  // this call. After a save to a file the new one stays empty.
  saveStream_ = std::make_unique<TStream>();
  AnsiString name;
  if (index != 0) {
    name = ReadString(value, FileNameLink, FileName);
    if (FileExists(name) && AskAbout(onFileExists, 1, name) != 0) return;
  }
  // Has to come before SavedText, since a full header is written from the lines in `Columns`.
  if (SaveWidths) WriteCurrentWidthsIntoColumns();
  const std::string text = SavedText();

  if (index != 0) {
    // Whole or not at all, and only where the file's permissions allow: a failed save (a
    // read-only file, a full disk, a crash) leaves the previous table in place. The user is
    // told nothing either way.
    os::SaveFile(os::AnsiToUtf8(name), text, kNewFileMode);
    return;
  }
  std::string icons;
  // Icons that cannot be written become an empty part. Its length of 0 makes a later load keep the
  // icons it has.
  if (icons_ && !icons_->WriteIconFile(icons)) icons.clear();
  constexpr std::size_t kMaxPart = std::numeric_limits<std::uint32_t>::max();
  if (text.size() > kMaxPart || icons.size() > kMaxPart) return;  // the lengths cannot say it
  // Each part follows its own length, and both lengths are always written: 10 bytes of text
  // without icons make 4 + 10 + 4 = 18 bytes.
  saveStream_->WriteUInt32(static_cast<std::uint32_t>(text.size()));
  saveStream_->Write(text);
  saveStream_->WriteUInt32(static_cast<std::uint32_t>(icons.size()));
  saveStream_->Write(icons);
}

// Relies on the form BuildColumns leaves: with a current width of 80, "Name=50==0" splits into
// "Name", "50" and "=0" and becomes "Name=80==0". A line with no grid column gets width 0.
void TableContent::WriteCurrentWidthsIntoColumns() {
  for (std::size_t i = 0; i < Columns.size(); ++i) {
    AnsiString rest = Columns[i];
    AnsiString caption;
    AnsiString oldWidth;
    TakeToken(rest, '=', caption);
    TakeToken(rest, '=', oldWidth);
    const GridColumn* column = grid_.Column(static_cast<std::int32_t>(i));
    AnsiString line = caption;
    line.Append("=");
    line.Append(DecimalText(column ? column->width : 0));
    line.Append("=");
    line.Append(rest);
    Columns[i] = line;
  }
}

AnsiString TableContent::HeaderLine() const {
  std::string header;
  // The short header has captions only, with separators between them, so widths, images and
  // alignments are not saved, and neither are the four colours.
  if (!HeaderSpec) {
    for (std::int32_t c = 0; c < grid_.ColumnCount(); ++c) {
      if (c) header += cellSeparator_;
      header += grid_.Column(c)->caption.view();
    }
    return AnsiString(header);
  }
  // TakeHeaderColours takes these back in the same order, each ended by the colour separator:
  // "1#2#3#4#" and then the columns.
  if (SaveColors) {
    for (std::uint32_t colour : {TextColor, TextBkColor, BackColor, ExtraColor}) {
      header += std::to_string(gui::ResolveColour(colour));
      header += colourSeparator_;
    }
  }
  for (const AnsiString& line : Columns) {
    header += line.view();
    header += cellSeparator_;
  }
  return AnsiString(header);
}

void TableContent::AppendRowLine(std::int32_t row, std::string& out) const {
  // Image first, then colour, then the cells; each leading field is present only when its setting
  // is on.
  if (SaveImages) {
    out += std::to_string(grid_.RowImage(row));
    out += cellSeparator_;
  }
  if (SaveItemColors) {
    out += ColorToText(grid_.RowData(row)).view();
    out += cellSeparator_;
  }
  for (std::int32_t c = 0; c < grid_.ColumnCount(); ++c) {
    if (c) out += cellSeparator_;
    out += grid_.Cell(row, c);
  }
}

std::string TableContent::SavedText() {
  std::string text;
  if (!NoHeader) {
    text += HeaderLine().view();
    text += kLineEnd;
  }
  if (grid_.RowCount() == 0 || grid_.ColumnCount() == 0) return text;
  // Room for every text and one separator or line end after each cell: usually the exact size.
  const std::size_t cells =
      static_cast<std::size_t>(grid_.RowCount()) * static_cast<std::size_t>(grid_.ColumnCount());
  // A row of 2 cells needs 1 separator and 2 bytes of line end, which is its 2 cells plus 1. Image
  // and colour fields are not counted, so the text may still grow.
  const std::size_t bytes = text.size() + grid_.TextBytes() + cells + grid_.RowCount();
  text.reserve(bytes);
  for (std::int32_t r = 0; r < grid_.RowCount(); ++r) {
    AppendRowLine(r, text);
    text += kLineEnd;
  }
  return text;
}

// ---------------------------------------------------------------------------
// Loading

void TableContent::doLoad(TData& value, std::uint16_t index) {
  std::string text;
  if (index != 0) {
    const AnsiString name = ReadString(value, FileNameLink, FileName);
    if (!FileExists(name)) {
      // The answer is not used: the handler is only told, and the table keeps its contents.
      AskAbout(onFileNotFound, 0, name);
      return;
    }
    ReadTableFile(os::AnsiToUtf8(name), text);
  } else if (!ReadStreamContainer(value, text)) {
    return;
  }
  LoadText(std::move(text));
}

bool TableContent::ReadStreamContainer(TData& value, std::string& text) {
  TStream* source = ReadStream(value, Stream);
  if (!source) return false;
  // Reads from the start wherever the position was; after a save it is at the end.
  source->Seek(0);
  // A length field the stream ends inside counts as 0, and a part is never taken from beyond
  // the end of the stream, whatever its length field says.
  auto readPart = [source](std::uint32_t& length, std::string& part) {
    // ReadUInt32 leaves its argument alone when it fails, so the 0 has to be set first.
    length = 0;
    source->ReadUInt32(length);
    part.resize(std::min<std::size_t>(length, source->Size() - source->Position()));
    source->Read(part.data(), part.size());
  };
  std::uint32_t textLength = 0;
  std::uint32_t iconLength = 0;
  std::string icons;
  readPart(textLength, text);
  readPart(iconLength, icons);
  if (iconLength != 0 && icons_) {
    icons_->Clear();
    icons_->ReadIconFile(icons);
    if (view_) {
      view_->IconsChanged();
      view_->Repaint();
    }
    FireNull(onIconsLoaded);
  }
  // With no text the caller leaves the grid as it is, although the icons may already have been
  // replaced above.
  return textLength != 0;
}

void TableContent::TakeHeaderColours(std::string_view header, AnsiString& columnText) {
  AnsiString s(header);
  s.Append(OneChar(colourSeparator_));
  AnsiString c1, c2, c3, c4;
  TakeToken(s, colourSeparator_, c1);
  TakeToken(s, colourSeparator_, c2);
  // "Name=50" with the added separator gives c1 "Name=50" and an empty c2. The original header is
  // returned, without that separator.
  if (!c1.empty() && c2.empty()) {  // no colour part
    columnText = AnsiString(header);
    return;
  }
  TakeToken(s, colourSeparator_, c3);
  TakeToken(s, colourSeparator_, c4);
  // The colours are set together or not at all, so one empty field leaves all four as they were.
  if (!c1.empty() && !c2.empty() && !c3.empty() && !c4.empty()) {
    TextColor = static_cast<std::uint32_t>(DecimalValue(c1));
    TextBkColor = static_cast<std::uint32_t>(DecimalValue(c2));
    BackColor = static_cast<std::uint32_t>(DecimalValue(c3));
    ExtraColor = static_cast<std::uint32_t>(DecimalValue(c4));
    if (view_) view_->ApplyColours();
  }
  // What is left still ends in the separator added above; LoadText removes it.
  columnText = s;
}

void TableContent::LoadText(std::string text) {
  // Noted now, because the text is moved into the grid before this is needed again.
  const bool anyLine = !text.empty();
  grid_.ClearRows();
  std::size_t firstRow = 0;
  if (!NoHeader) {
    grid_.ClearColumns();
    AnsiString columnText;
    if (anyLine) {
      TakeHeaderColours(FirstLine(text, firstRow), columnText);
    }
    ReplaceAll(columnText, OneChar(colourSeparator_), "");
    // Cell separators become line ends, so "A=50;B=60" gives one line per column, the form
    // BuildColumns takes.
    ReplaceAll(columnText, OneChar(cellSeparator_), kLineEnd);
    Columns = SplitLines(columnText);
    BuildColumns(Columns, 0);
    // BuildColumns tells the view only when there are lines to build from.
    if (Columns.empty() && view_) view_->ColumnsChanged();
  }
  // Comes after the header is used up, as that was a view into this text. `firstRow` is still 0
  // when there is no header, so the first line is then a row.
  grid_.ReplaceRowsWithLines(std::move(text), firstRow, Syntax());
  if (view_) view_->RowsReplaced();
  if (anyLine && view_) view_->Repaint();
  FireNull(onChange);
}

}  // namespace stringtable
