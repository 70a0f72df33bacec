// An RTF document held as the bytes it was read from and edited in place.
//
// The source is kept in segments: each top-level table row is one segment,
// the text between rows is cut into pieces of bounded size. An edit rebuilds
// only the segments it touches, so writing a cell or inserting a row costs
// the same whatever the size of the table, and every byte an edit does not
// touch is written back exactly as it was read.
//
// Positions are characters of the main story as a word processor counts
// them: every visible UTF-16 unit, and one for each paragraph, cell and row
// mark. Tables, rows and cells are numbered from 0 here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "docserver/rtf/ChunkedSequence.h"
#include "docserver/rtf/RtfError.h"
#include "docserver/rtf/RtfInterpreter.h"

namespace zn::rtf {

struct Table;
struct SpliceResult;

// A number no other segment content of this process has had: readers that
// keep results per segment tell by it whether the bytes are still the same.
std::uint64_t NewSegmentRevision();

struct Segment {
  std::string_view bytes;  // into the document's source or into `owned`
  std::unique_ptr<std::string> owned;
  Table* table = nullptr;  // rows only
  GroupState entry;        // rows: the state the row starts in
  std::int32_t cells = 0;  // rows: top-level cells
  bool selfContained = true;
  bool afterBareWord = false;  // the segment before it ends with a bare control word
  std::uint64_t revision = NewSegmentRevision();  // changes with every Replace

  bool IsRow() const { return table != nullptr; }
  void Replace(std::string bytes);
};

using SegmentList = std::list<Segment>;
using SegmentRef = SegmentList::iterator;

struct Table {
  ChunkedSequence<SegmentRef> rows;
};

// Where a selection sits in a table, numbered from 1 as automation clients
// see it; all -1 outside a table.
struct TablePlace {
  bool inTable = false;
  std::int32_t table = -1;
  std::int32_t row = -1;
  std::int32_t column = -1;
};

class Document {
 public:
  // Both throw RtfError with a message for the user.
  static Document FromBytes(std::string bytes);
  static Document Load(const std::string& path);

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document();

  std::string Bytes() const;
  // The source as it stands, in document order, for readers such as the
  // page layout; valid until the next edit.
  const SegmentList& Segments() const { return segments_; }
  // Writes to exactly `path` through a temporary file in the same folder
  // that replaces it; on failure the old file is left as it was.
  void SaveAs(const std::string& path) const;
  bool Modified() const { return version_ != 0; }

  // Main story.
  std::u16string Text() const;
  std::int32_t StoryLength() const;

  // Selection.
  std::int32_t SelectionStart() const { return selectionStart_; }
  std::int32_t SelectionEnd() const { return selectionEnd_; }
  void SetSelectionStart(std::int32_t position);
  void SetSelectionEnd(std::int32_t position);
  // Searches from the selection's end towards the end of the story, without
  // regard to case; selects the first occurrence. An empty text is never found.
  bool Find(std::u16string_view text);
  // Removes the selected characters, keeping paragraph, cell and row marks;
  // the selection collapses to where they were.
  void DeleteSelection();
  // Inserts literal text after the selection, in the formatting found there;
  // the selection grows over it.
  void InsertAfterSelection(std::u16string_view text);
  TablePlace SelectionPlace() const;

  // Tables.
  std::size_t TableCount() const { return tables_.size(); }
  std::size_t RowCount(std::size_t table) const;
  std::size_t CellCount(std::size_t table, std::size_t row) const;
  std::u16string CellText(std::size_t table, std::size_t row, std::size_t cell) const;
  // Replaces the whole content of the cell with literal text.
  void SetCellText(std::size_t table, std::size_t row, std::size_t cell, std::u16string_view text);
  // Inserts, before `row`, a copy of it with its row and cell formatting and
  // empty cells.
  void InsertRowBefore(std::size_t table, std::size_t row);
  // The segment of a row, which stays the same row while rows are inserted.
  SegmentRef RowSegment(std::size_t table, std::size_t row) const;
  // The current index of the row `segment` in its table.
  std::size_t RowIndexOf(SegmentRef segment, std::size_t hint) const;

 private:
  struct Located;
  struct Caret;
  struct RowStarts;

  Document() = default;
  template <class Visit>
  void WalkStory(Visit&& visit) const;
  std::vector<Located> CharsInRange(std::int32_t begin, std::int32_t end) const;
  bool LocateInsertionPoint(Caret& caret) const;
  const Table& TableAt(std::size_t table) const;
  Segment& EditableRow(std::size_t table, std::size_t row) const;
  RowStarts& StartsOf(const Segment& row) const;
  // Reads the row for one cell, from the start of the nearest cell before it
  // that an earlier reading kept, and hands `use` the read error and what
  // the reading found.
  template <class Use>
  auto ReadCell(const Segment& row, std::size_t cell, Use&& use) const;
  // False when the edit moved the segment's first byte to the segment before it.
  bool StoreEdit(SegmentRef segment, SpliceResult& result);
  void Touch() { ++version_; }

  std::unique_ptr<std::string> source_;
  // Mutable: reading hands out references through which later edits go.
  mutable SegmentList segments_;
  std::vector<std::unique_ptr<Table>> tables_;
  FontTable fonts_;
  std::uint64_t version_ = 0;
  std::int32_t selectionStart_ = 0;
  std::int32_t selectionEnd_ = 0;
  // What the last search or edit learned about the selection, valid while
  // the document is at `selectionVersion_`.
  std::unique_ptr<std::vector<Located>> selectionChars_;
  std::unique_ptr<Caret> caret_;
  std::uint64_t selectionVersion_ = static_cast<std::uint64_t>(-1);
  // Where the last row read for one cell had its cells start.
  mutable std::unique_ptr<RowStarts> rowStarts_;
};

}  // namespace zn::rtf
