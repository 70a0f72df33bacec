#pragma once

// The text syntax of the string table: lines, decimal fields and row texts. Shared by the
// table's settings, its row input and its file and stream formats.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/AnsiString.h"

namespace stringtable {

// Calls `line(text)` for every line of `text`. A line ends at CR, optionally followed by LF; a
// bare LF is an ordinary character of its line; text after the last line end is one more line,
// while a line end at the very end adds no empty line. `line` also gets the offset just past
// the line's end.
template <class LineFn>
void ForEachLine(std::string_view text, LineFn&& line) {
  std::size_t start = 0;
  while (start < text.size()) {
    const void* cr = std::memchr(text.data() + start, '\r', text.size() - start);
    if (!cr) {
      line(text.substr(start), text.size());
      return;
    }
    const auto end = static_cast<std::size_t>(static_cast<const char*>(cr) - text.data());
    std::size_t next = end + 1;
    if (next < text.size() && text[next] == '\n') ++next;
    line(text.substr(start, end - start), next);
    start = next;
  }
}

std::size_t CountLines(std::string_view text);
std::vector<AnsiString> SplitLines(std::string_view text);

// A decimal field: an optional "-" or "+" as the very first character, then the digits up to
// the first other character; no digits give 0, and the value wraps at 32 bits.
std::int32_t DecimalValue(std::string_view field);
AnsiString DecimalText(std::int64_t value);

// The leading fields a row text carries before its cells.
struct RowSyntax {
  char cellSeparator = ' ';
  char colourSeparator = '#';
  bool imageField = false;   // the table has an icon list
  bool colourField = false;  // the table's rows carry colour values
};

// Row colour value: bits 0..23 a background colour 0x00BBGGRR, bits 24..27 a palette index for
// the text colour. Written as the index, the colour separator and the background, in decimal.
std::uint32_t ColourValueOf(std::string_view field, char colourSeparator);
AnsiString ColourValueText(std::uint32_t value, char colourSeparator);

// The leading fields of one row text.
struct RowHead {
  std::int32_t image = kImageUnchanged;
  std::uint32_t colour = 0;
  static constexpr std::int32_t kImageUnchanged = -2;
};

// Splits a row text at the cell separator (no quoting, no escaping): the image field and the
// colour field when the syntax has them, then the cells, each passed to `cell(column, text)`.
// A text with n separators has n + 1 fields, and there is always at least one cell (the empty
// text is one empty cell).
template <class CellFn>
RowHead ParseRow(std::string_view text, const RowSyntax& syntax, CellFn&& cell) {
  RowHead head;
  std::size_t pos = 0;
  bool fieldsLeft = true;
  auto nextField = [&]() -> std::string_view {
    const std::size_t sep = text.find(syntax.cellSeparator, pos);
    const std::size_t end = sep == std::string_view::npos ? text.size() : sep;
    const std::string_view field = text.substr(pos, end - pos);
    fieldsLeft = sep != std::string_view::npos;
    pos = fieldsLeft ? sep + 1 : text.size();
    return field;
  };
  if (syntax.imageField) head.image = fieldsLeft ? DecimalValue(nextField()) : 0;
  if (syntax.colourField)
    head.colour = fieldsLeft ? ColourValueOf(nextField(), syntax.colourSeparator) : 0;
  std::int32_t column = 0;
  do {
    cell(column++, fieldsLeft ? nextField() : std::string_view());
  } while (fieldsLeft);
  return head;
}

}  // namespace stringtable
