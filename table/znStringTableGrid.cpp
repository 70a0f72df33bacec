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
  const std::size_t oldStride = Stride();
  if (!rows_.empty()) {
    // Every row gets one more end offset, equal to its last one: an empty cell.
    std::vector<std::uint32_t> ends;
    ends.reserve(rows_.size() * (oldStride + 1));
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      const std::uint32_t* rowEnds = EndsOf(r);
      ends.insert(ends.end(), rowEnds, rowEnds + oldStride);
      ends.push_back(oldStride ? rowEnds[oldStride - 1] : 0);
    }
    ends_.swap(ends);
  }
  columns_.push_back(GridColumn{caption, width, align, -1});
}

void CellGrid::ClearColumns() {
  columns_.clear();
  ends_.clear();
  arena_ = std::string();
  garbage_ = 0;
}

// ---------------------------------------------------------------------------
// Rows

void CellGrid::ClearRows() {
  rows_ = std::vector<Row>();
  ends_ = std::vector<std::uint32_t>();
  arena_ = std::string();
  garbage_ = 0;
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
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), Row{arena_.size(), 0, 0});
  ends_.insert(ends_.begin() + static_cast<std::ptrdiff_t>(at * Stride()), Stride(), 0u);
  return position;
}

std::size_t CellGrid::RowBytes(std::size_t row) const {
  return Stride() ? EndsOf(row)[Stride() - 1] : 0;
}

std::string_view CellGrid::Cell(std::int32_t row, std::int32_t column) const {
  if (!HasCell(row, column)) return {};
  const auto r = static_cast<std::size_t>(row);
  const auto c = static_cast<std::size_t>(column);
  const std::uint32_t* ends = EndsOf(r);
  const std::size_t start = c ? ends[c - 1] : 0;
  return std::string_view(arena_).substr(rows_[r].begin + start, ends[c] - start);
}

void CellGrid::SetCell(std::int32_t row, std::int32_t column, std::string_view text) {
  if (!HasCell(row, column)) return;
  std::string own;
  if (PointsInto(text, arena_)) {  // the arena may move below
    own.assign(text);
    text = own;
  }
  const auto r = static_cast<std::size_t>(row);
  const auto c = static_cast<std::size_t>(column);
  std::uint32_t* ends = EndsOf(r);
  const std::size_t oldBytes = RowBytes(r);
  const std::size_t start = c ? ends[c - 1] : 0;
  const std::size_t oldLength = ends[c] - start;
  const std::size_t after = oldBytes - ends[c];
  if (text.size() > kMaxRowBytes - (oldBytes - oldLength)) return;
  const std::size_t newBytes = oldBytes - oldLength + text.size();

  // The row is written anew behind everything else; its old bytes become unused.
  ReserveForRow(newBytes);
  const std::size_t newBegin = arena_.size();
  arena_.resize(newBegin + newBytes);
  char* base = arena_.data();
  const std::size_t oldBegin = rows_[r].begin;
  std::memcpy(base + newBegin, base + oldBegin, start);
  if (!text.empty()) std::memcpy(base + newBegin + start, text.data(), text.size());
  std::memcpy(base + newBegin + start + text.size(), base + oldBegin + ends[c], after);

  const std::size_t shift = text.size() - oldLength;  // modulo arithmetic handles shrinking
  for (std::size_t k = c; k < Stride(); ++k) ends[k] = static_cast<std::uint32_t>(ends[k] + shift);
  rows_[r].begin = newBegin;
  garbage_ += oldBytes;
  CompactIfWasteful();
}

RowHead CellGrid::SetRowText(std::int32_t row, std::string_view text, const RowSyntax& syntax) {
  if (row < 0 || row >= RowCount())
    return ParseRow(text, syntax, [](std::int32_t, std::string_view) {});
  std::string own;
  if (PointsInto(text, arena_)) {  // the arena may move below
    own.assign(text);
    text = own;
  }
  const auto r = static_cast<std::size_t>(row);
  const std::size_t stride = Stride();
  std::uint32_t* ends = EndsOf(r);
  const std::vector<std::uint32_t> oldEnds(ends, ends + stride);
  const std::size_t oldBytes = RowBytes(r);
  const std::size_t oldBegin = rows_[r].begin;

  // The new row never holds more than the old one plus the whole text.
  ReserveForRow(std::min(oldBytes + text.size(), kMaxRowBytes));
  const std::size_t newBegin = arena_.size();
  auto append = [&](std::size_t column, std::string_view cell) {
    const std::size_t length = arena_.size() - newBegin;
    if (cell.size() <= kMaxRowBytes - length) arena_.append(cell);
    ends[column] = static_cast<std::uint32_t>(arena_.size() - newBegin);
  };
  std::size_t given = 0;
  const RowHead head = ParseRow(text, syntax, [&](std::int32_t column, std::string_view cell) {
    if (static_cast<std::size_t>(column) >= stride) return;
    append(static_cast<std::size_t>(column), cell);
    given = static_cast<std::size_t>(column) + 1;
  });
  for (std::size_t k = given; k < stride; ++k) {
    // Room is reserved, so appending never moves the old bytes it copies.
    const std::size_t start = k ? oldEnds[k - 1] : 0;
    append(k, std::string_view(arena_).substr(oldBegin + start, oldEnds[k] - start));
  }
  rows_[r].begin = newBegin;
  garbage_ += oldBytes;
  CompactIfWasteful();
  return head;
}

void CellGrid::ReserveForRow(std::size_t bytes) {
  const std::size_t needed = arena_.size() + bytes;
  if (arena_.capacity() < needed) arena_.reserve(std::max(needed, arena_.capacity() * 2));
}

void CellGrid::CompactIfWasteful() {
  if (garbage_ < kCompactionThreshold || garbage_ < arena_.size() / 2) return;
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
  const std::size_t lineCount = CountLines(lines);
  const std::size_t stride = Stride();
  rows_.reserve(lineCount);
  ends_.reserve(lineCount * stride);

  // Cells are moved down within the text itself: every byte written has been read already
  // (separators and leading fields are dropped), so the write position never overtakes the
  // read position and the scan ahead always sees the original bytes.
  char* out = text.data();
  std::size_t written = 0;
  ForEachLine(lines, [&](std::string_view line, std::size_t) {
    if (!CanAddRow()) return;
    const std::size_t rowStart = written;
    std::size_t cells = 0;
    const RowHead head = ParseRow(line, syntax, [&](std::int32_t column, std::string_view cell) {
      if (static_cast<std::size_t>(column) >= stride) return;
      if (cell.size() > kMaxRowBytes - (written - rowStart)) cell = {};
      if (!cell.empty()) std::memmove(out + written, cell.data(), cell.size());
      written += cell.size();
      ends_.push_back(static_cast<std::uint32_t>(written - rowStart));
      ++cells;
    });
    ends_.insert(ends_.end(), stride - cells, static_cast<std::uint32_t>(written - rowStart));
    const std::int32_t image = head.image == RowHead::kImageUnchanged ? 0 : head.image;
    rows_.push_back(Row{rowStart, image, head.colour});
  });
  text.resize(written);
  arena_ = std::move(text);
}

}  // namespace stringtable
