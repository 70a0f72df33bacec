// The goods table's stream container (text part and icon block) on any
// bytes: loading never fails badly, and what a save writes loads again into
// the same table and saves again to the very same text part and the same
// icon directory. (Icon pixels that are neither opaque nor clear may change
// by rounding, since icons are kept with premultiplied alpha.) The first
// byte chooses the table's settings, the rest is the container.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Share.h"
#include "fuzz/FuzzCheck.h"
#include "table/znStringTable.h"

namespace {

struct StreamSource : TObj {
  TStream* stream = nullptr;
  void Value(TData& value, std::uint16_t) { MakeStream(value, stream); }
};

void Configure(stringtable::TableContent& table, std::uint8_t settings) {
  table.Delimiter = (settings & 1) ? ";" : "";
  table.HeaderSpec = (settings & 2) != 0;
  table.SaveColors = (settings & 4) != 0;
  table.SmallIcons = (settings & 8) != 0;
  table.SaveImages = table.SmallIcons;
  table.ItemColors = (settings & 16) != 0;
  table.SaveItemColors = table.ItemColors;
  table.NoHeader = (settings & 32) != 0;
  table.IconSize = 16;
  table.SetColumns("A=50\r\nB\r\nC=20=0=1\r\n");
  table.FixSeparators();
  table.CreateIconList(16);
  table.BuildInitialContent();
}

void Load(stringtable::TableContent& table, std::string_view container) {
  TStream stream(container);
  StreamSource source;
  source.stream = &stream;
  table.Stream = MakeLink<&StreamSource::Value>(0, &source);
  table.doLoad(EmptyData, 0);
  table.Stream = TLink{};
}

std::string Saved(stringtable::TableContent& table) {
  table.doSave(EmptyData, 0);
  return std::string(table.SaveStream()->Memory());
}

// A cell as the file can hold it: the format has no escaping, so a save writes
// a cell separator or a carriage return inside a cell as a space.
std::string AsWritten(std::string cell, char separator) {
  std::replace_if(
      cell.begin(), cell.end(), [separator](char c) { return c == separator || c == '\r'; }, ' ');
  return cell;
}

// Every row comes back, even in a table without columns, whose rows have no
// cells to write.
bool SameCells(const stringtable::TableContent& a, const stringtable::TableContent& b) {
  const stringtable::CellGrid& x = a.Grid();
  const stringtable::CellGrid& y = b.Grid();
  if (x.ColumnCount() != y.ColumnCount()) return false;
  if (x.RowCount() != y.RowCount()) return false;
  for (std::int32_t r = 0; r < x.RowCount(); ++r) {
    for (std::int32_t c = 0; c < x.ColumnCount(); ++c) {
      if (AsWritten(std::string(x.Cell(r, c)), a.CellSeparator()) != y.Cell(r, c)) return false;
    }
  }
  return true;
}

// The text part, and the icon block's directory: count and entries.
std::string_view Comparable(std::string_view container) {
  if (container.size() < 4) return container;
  std::uint32_t textLength = 0;
  for (int i = 3; i >= 0; --i) {
    textLength =
        textLength << 8 | static_cast<unsigned char>(container[static_cast<std::size_t>(i)]);
  }
  std::size_t end = std::min<std::size_t>(container.size(), 8 + std::size_t{textLength});
  if (end + 6 <= container.size()) {
    const auto count = static_cast<unsigned char>(container[end + 4]) |
                       static_cast<unsigned char>(container[end + 5]) << 8;
    end = std::min<std::size_t>(container.size(), end + 6 + 16 * static_cast<std::size_t>(count));
  }
  return container.substr(0, end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const bool started = [] {
    StartDelivery();
    return true;
  }();
  (void)started;
  const std::uint8_t settings = data[0];
  const std::string_view container(reinterpret_cast<const char*>(data) + 1, size - 1);

  stringtable::TableContent first;
  Configure(first, settings);
  Load(first, container);
  const std::string written = Saved(first);

  stringtable::TableContent second;
  Configure(second, settings);
  Load(second, written);
  ZN_FUZZ_CHECK(SameCells(first, second));
  ZN_FUZZ_CHECK(Comparable(Saved(second)) == Comparable(written));
  return 0;
}
