/*
 * Holds the cell texts of a table in one byte arena and reads, edits, bulk-loads and compacts
 * them. A row records where its bytes start in `arena_` and its offsets in `ends_`; these count
 * from the row's start, so cell k runs from end k-1 (0 for the first) to end k. Edits append the
 * row's new bytes and book the old ones as garbage until CompactIfWasteful rebuilds the buffers.
 * SetRowText, and SetCell past the kept cells, assemble the row in `rowText_` and `rowEnds_`
 * before CommitRow stores it.
 */
#include "table/znStringTableGrid.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace stringtable {

namespace {
// Below this much unused arena a compaction would cost more than the bytes it gives back.
constexpr std::size_t kCompactionThreshold = 64 * 1024;

bool PointsInto(std::string_view text, const std::string& arena) {
  return !text.empty() && text.data() >= arena.data() && text.data() < arena.data() + arena.size();
}

// At most one end offset per cell the text holds: one per line, one per cell separator.
std::size_t MostCells(std::string_view text, char separator, std::size_t lines) {
  std::size_t separators = 0;
  for (const char c : text) separators += c == separator;
  return lines + separators;
}
}  // namespace

// ---------------------------------------------------------------------------
// Columns

const GridColumn* CellGrid::Column(std::int32_t index) const {
  return index >= 0 && index < ColumnCount() ? &columns_[static_cast<std::size_t>(index)] : nullptr;
}

GridColumn* CellGrid::Column(std::int32_t index) {
  return index >= 0 && index < ColumnCount() ? &columns_[static_cast<std::size_t>(index)] : nullptr;
}

void CellGrid::AddColumn(const AnsiString& caption, std::int32_t align, std::int32_t width) {
  // Rows keep no offsets for the empty cells at their end, so existing rows need no change.
  columns_.push_back(GridColumn{caption, width, align, -1});
}

void CellGrid::ClearColumns() {
  columns_.clear();
  // The rows survive with their image and data word but lose their texts; zeroed offsets and cell
  // counts keep them valid against the emptied arena and offset list.
  for (Row& row : rows_) row = Row{0, 0, 0, row.image, row.data};
  ends_.clear();
  arena_ = std::string();
  garbage_ = 0;
  endsGarbage_ = 0;
}

// ---------------------------------------------------------------------------
// Rows

void CellGrid::ClearRows() {
  rows_ = std::vector<Row>();
  ends_ = std::vector<std::uint32_t>();
  arena_ = std::string();
  garbage_ = 0;
  endsGarbage_ = 0;
}

bool CellGrid::CanAddRow() const {
  return rows_.size() < static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
}

std::int32_t CellGrid::AppendRow() {
  return InsertRow(RowCount());
}

std::int32_t CellGrid::InsertRow(std::int32_t position) {
  if (position < 0 || position > RowCount() || !CanAddRow()) return -1;
  const auto at = static_cast<std::size_t>(position);
  // An empty row needs no offsets, but its start must not lie past the arena's end: compaction
  // passes it to std::string::append, which throws for such a position even when no bytes are
  // copied.
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), Row{arena_.size(), 0, 0, 0, 0});
  return position;
}

std::size_t CellGrid::RowBytes(std::size_t row) const {
  const std::uint32_t cells = rows_[row].cells;
  return cells ? EndsOf(row)[cells - 1] : 0;
}

std::string_view CellGrid::Cell(std::int32_t row, std::int32_t column) const {
  if (!HasCell(row, column)) return {};
  const auto r = static_cast<std::size_t>(row);
  const auto c = static_cast<std::size_t>(column);
  if (c >= rows_[r].cells) return {};
  const std::uint32_t* ends = EndsOf(r);
  // With ends {3, 3, 8}, cell 1 is empty and cell 2 covers bytes 3 to 7 of the row.
  const std::size_t start = c ? ends[c - 1] : 0;
  return std::string_view(arena_).substr(rows_[r].begin + start, ends[c] - start);
}

void CellGrid::SetCell(std::int32_t row, std::int32_t column, std::string_view text) {
  if (!HasCell(row, column)) return;
  const auto r = static_cast<std::size_t>(row);
  const auto c = static_cast<std::size_t>(column);
  if (c >= rows_[r].cells) {
    if (!text.empty() && BuildRowWith(r, c, text)) CommitRow(r);
    return;
  }
  std::string own;
  if (PointsInto(text, arena_)) {  // the arena may move below
    own.assign(text);
    text = own;
  }
  Row& target = rows_[r];
  std::uint32_t* ends = ends_.data() + target.endsBegin;
  const std::size_t oldBytes = RowBytes(r);
  const std::size_t start = c ? ends[c - 1] : 0;
  const std::size_t oldLength = ends[c] - start;
  const std::size_t after = oldBytes - ends[c];
  if (text.size() > kMaxRowBytes - (oldBytes - oldLength)) return;

  // The row is written anew behind everything else; its old bytes become unused.
  ReserveForRow(oldBytes - oldLength + text.size());
  const std::size_t newBegin = arena_.size();
  arena_.resize(newBegin + oldBytes - oldLength + text.size());
  // Taken only after the resize, which may move the buffer; the old bytes keep their offsets, so
  // they can still be copied from `oldBegin`.
  char* base = arena_.data();
  const std::size_t oldBegin = target.begin;
  std::memcpy(base + newBegin, base + oldBegin, start);
  // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (!text.empty()) std::memcpy(base + newBegin + start, text.data(), text.size());
  std::memcpy(base + newBegin + start + text.size(), base + oldBegin + ends[c], after);

  const std::size_t shift = text.size() - oldLength;  // modulo arithmetic handles shrinking
  // Replacing 5 bytes by 2 makes `shift` wrap to -3, and an end of 8 becomes 5. Offsets before
  // column c are unaffected.
  for (std::size_t k = c; k < target.cells; ++k) {
    ends[k] = static_cast<std::uint32_t>(ends[k] + shift);
  }
  // Empty cells at the end of the row are not kept.
  const std::uint32_t cells = target.cells;
  // Emptying the last cell of ends {3, 8} gives {3, 3}, which shrinks to {3}; an empty cell with
  // text after it keeps its offset.
  while (target.cells > 0 &&
         ends[target.cells - 1] == (target.cells > 1 ? ends[target.cells - 2] : 0u)) {
    --target.cells;
  }
  endsGarbage_ += cells - target.cells;
  // Both the start and the garbage count must be current before the compaction below, which copies
  // each row from its recorded start and sizes the new arena by the count.
  target.begin = newBegin;
  garbage_ += oldBytes;
  CompactIfWasteful();
}

bool CellGrid::BuildRowWith(std::size_t row, std::size_t column, std::string_view text) {
  rowText_.clear();
  rowEnds_.clear();
  // Cells between the last kept one and `column` are stored as empty: with 2 kept cells and column
  // 4, offsets 2 and 3 repeat the end of cell 1.
  const std::size_t cells = std::max<std::size_t>(rows_[row].cells, column + 1);
  for (std::size_t k = 0; k < cells; ++k) {
    const std::string_view cell =
        k == column ? text : Cell(static_cast<std::int32_t>(row), static_cast<std::int32_t>(k));
    if (cell.size() > kMaxRowBytes - rowText_.size()) return false;
    rowText_.append(cell);
    rowEnds_.push_back(static_cast<std::uint32_t>(rowText_.size()));
  }
  return true;
}

void CellGrid::CommitRow(std::size_t row) {
  while (!rowEnds_.empty() &&
         rowEnds_.back() == (rowEnds_.size() > 1 ? rowEnds_[rowEnds_.size() - 2] : 0u)) {
    rowEnds_.pop_back();
  }
  Row& target = rows_[row];
  // Must come before the offsets and the cell count change, since RowBytes needs the old ones.
  garbage_ += RowBytes(row);
  ReserveForRow(rowText_.size());
  target.begin = arena_.size();
  arena_.append(rowText_);
  // A run that fits overwrites the old one in place and the leftover offsets become garbage; a
  // longer one goes to the end and the whole old run is garbage.
  if (rowEnds_.size() <= target.cells) {
    std::copy(rowEnds_.begin(), rowEnds_.end(),
              ends_.begin() + static_cast<std::ptrdiff_t>(target.endsBegin));
    endsGarbage_ += target.cells - rowEnds_.size();
  } else {
    endsGarbage_ += target.cells;
    target.endsBegin = ends_.size();
    ends_.insert(ends_.end(), rowEnds_.begin(), rowEnds_.end());
  }
  target.cells = static_cast<std::uint32_t>(rowEnds_.size());
  CompactIfWasteful();
}

RowHead CellGrid::SetRowText(std::int32_t row, std::string_view text, const RowSyntax& syntax) {
  if (row < 0 || row >= RowCount())
    return ParseRow(text, syntax, [](std::int32_t, std::string_view) {});
  const auto r = static_cast<std::size_t>(row);
  const std::size_t columns = columns_.size();
  // The row is built apart from the arena, so `text` may be one of the grid's own cells.
  rowText_.clear();
  rowEnds_.clear();
  auto append = [&](std::string_view cell) {
    // A cell that would overflow the row becomes empty but still gets its offset, so later cells
    // stay in their columns.
    if (cell.size() <= kMaxRowBytes - rowText_.size()) rowText_.append(cell);
    rowEnds_.push_back(static_cast<std::uint32_t>(rowText_.size()));
  };
  const RowHead head = ParseRow(text, syntax, [&](std::int32_t column, std::string_view cell) {
    if (static_cast<std::size_t>(column) < columns) append(cell);
  });
  // Kept cells beyond the text's last one are read from the old row, which CommitRow has not
  // replaced yet.
  for (std::size_t k = rowEnds_.size(); k < rows_[r].cells; ++k) {
    append(Cell(row, static_cast<std::int32_t>(k)));
  }
  CommitRow(r);
  return head;
}

void CellGrid::ReserveForRow(std::size_t bytes) {
  const std::size_t needed = arena_.size() + bytes;
  if (arena_.capacity() < needed) arena_.reserve(std::max(needed, arena_.capacity() * 2));
}

void CellGrid::CompactIfWasteful() {
  // A 100 KiB arena is compacted at 64 KiB of garbage, a 400 KiB one at 200 KiB, so small or
  // mostly used arenas are not copied over and over.
  if (garbage_ >= kCompactionThreshold && garbage_ >= arena_.size() / 2) {
    std::string compact;
    compact.reserve(arena_.size() - garbage_);
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      const std::size_t bytes = RowBytes(r);
      const std::size_t begin = compact.size();
      compact.append(arena_, rows_[r].begin, bytes);
      rows_[r].begin = begin;
    }
    arena_.swap(compact);
    garbage_ = 0;
  }
  // Offsets are judged on their own, from 16384 unused ones on, because edits that keep the cell
  // count waste text bytes but no offsets.
  if (endsGarbage_ >= kCompactionThreshold / sizeof(std::uint32_t) &&
      endsGarbage_ >= ends_.size() / 2) {
    std::vector<std::uint32_t> compact;
    compact.reserve(ends_.size() - endsGarbage_);
    for (Row& row : rows_) {
      const std::size_t begin = compact.size();
      compact.insert(compact.end(), ends_.begin() + static_cast<std::ptrdiff_t>(row.endsBegin),
                     ends_.begin() + static_cast<std::ptrdiff_t>(row.endsBegin + row.cells));
      row.endsBegin = begin;
    }
    ends_.swap(compact);
    endsGarbage_ = 0;
  }
}

std::int32_t CellGrid::RowImage(std::int32_t row) const {
  return row >= 0 && row < RowCount() ? rows_[static_cast<std::size_t>(row)].image : 0;
}

void CellGrid::SetRowImage(std::int32_t row, std::int32_t image) {
  if (row >= 0 && row < RowCount()) rows_[static_cast<std::size_t>(row)].image = image;
}

std::uint32_t CellGrid::RowData(std::int32_t row) const {
  return row >= 0 && row < RowCount() ? rows_[static_cast<std::size_t>(row)].data : 0;
}

void CellGrid::SetRowData(std::int32_t row, std::uint32_t data) {
  if (row >= 0 && row < RowCount()) rows_[static_cast<std::size_t>(row)].data = data;
}

void CellGrid::ReplaceRowsWithLines(std::string text, std::size_t offset, const RowSyntax& syntax) {
  ClearRows();
  offset = std::min(offset, text.size());
  const std::string_view lines = std::string_view(text).substr(offset);
  const std::size_t columns = columns_.size();
  const std::size_t lineCount = CountLines(lines);
  rows_.reserve(lineCount);
  if (columns > 0) {
    ends_.reserve(std::min(lineCount * columns, MostCells(lines, syntax.cellSeparator, lineCount)));
  }

  // Cells are moved down within the text itself: every byte written has been read already
  // (separators and leading fields are dropped), so the write position never overtakes the
  // read position and the scan ahead always sees the original bytes.
  char* out = text.data();
  // Starts at 0 even when `offset` does not, so a skipped beginning is overwritten as well. `text`
  // must not be resized before the loop ends, as `lines` views its buffer.
  std::size_t written = 0;
  ForEachLine(lines, [&](std::string_view line, std::size_t) {
    if (!CanAddRow()) return;
    const std::size_t rowStart = written;
    const std::size_t endsStart = ends_.size();
    const RowHead head = ParseRow(line, syntax, [&](std::int32_t column, std::string_view cell) {
      if (static_cast<std::size_t>(column) >= columns) return;
      if (cell.size() > kMaxRowBytes - (written - rowStart)) cell = {};
      // Source and target may overlap, hence memmove: in "ab;cd" the second cell moves from byte 3
      // to byte 2.
      if (!cell.empty()) std::memmove(out + written, cell.data(), cell.size());
      written += cell.size();
      ends_.push_back(static_cast<std::uint32_t>(written - rowStart));
    });
    // The end before the row's last one, or 0 when the row has just one; without the count check a
    // first cell would be compared with an offset of an earlier row.
    const auto lastEnd = [&] {
      return ends_.size() - endsStart > 1 ? ends_[ends_.size() - 2] : 0u;
    };
    while (ends_.size() > endsStart && ends_.back() == lastEnd()) ends_.pop_back();
    const std::int32_t image = head.image == RowHead::kImageUnchanged ? 0 : head.image;
    rows_.push_back(Row{rowStart, endsStart, static_cast<std::uint32_t>(ends_.size() - endsStart),
                        image, head.colour});
  });
  // Cells were packed without gaps, so both garbage counts stay at the 0 that ClearRows set, and
  // the row starts remain valid once the buffer becomes the arena.
  text.resize(written);
  arena_ = std::move(text);
}

}  // namespace stringtable
