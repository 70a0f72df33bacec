/*
 * Converts between the table's text forms and plain values without holding state: lines are found
 * by ForEachLine alone, and both halves of a colour field go through DecimalValue, so malformed or
 * oversized numbers give a value, not an error.
 */
#include "table/znStringTableText.h"

#include <string>

namespace stringtable {

std::size_t CountLines(std::string_view text) {
  std::size_t count = 0;
  ForEachLine(text, [&count](std::string_view, std::size_t) { ++count; });
  return count;
}

std::vector<AnsiString> SplitLines(std::string_view text) {
  std::vector<AnsiString> lines;
  lines.reserve(CountLines(text));
  ForEachLine(text, [&lines](std::string_view line, std::size_t) { lines.emplace_back(line); });
  return lines;
}

std::int32_t DecimalValue(std::string_view field) {
  std::size_t i = 0;
  bool negative = false;
  if (!field.empty() && (field[0] == '-' || field[0] == '+')) {
    negative = field[0] == '-';
    i = 1;
  }
  // Unsigned arithmetic wraps at 32 bits without undefined behaviour.
  std::uint32_t value = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i)
    value = value * 10u + static_cast<std::uint32_t>(field[i] - '0');
  // Subtracting from 0u negates modulo 2^32: "-5" becomes 0xFFFFFFFB, which the cast turns into
  // -5.
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}

AnsiString DecimalText(std::int64_t value) {
  return AnsiString(std::to_string(value));
}

std::uint32_t ColourValueOf(std::string_view field, char colourSeparator) {
  const std::size_t sep = field.find(colourSeparator);
  const std::string_view index = field.substr(0, sep);
  const std::string_view background =
      sep == std::string_view::npos ? std::string_view() : field.substr(sep + 1);
  // With '#' as the separator, "9#255" gives 0x09000000 + 0xFF = 0x090000FF. Without a separator
  // the whole field is the index and the background is 0.
  return (static_cast<std::uint32_t>(DecimalValue(index)) << 24) +
         static_cast<std::uint32_t>(DecimalValue(background));
}

AnsiString ColourValueText(std::uint32_t value, char colourSeparator) {
  // Bits 28..31 are dropped: 0xF90000FF is written with index 9.
  std::string text = std::to_string((value >> 24) & 0x0F);
  text += colourSeparator;
  text += std::to_string(value & 0x00FFFFFF);
  return AnsiString(text);
}

}  // namespace stringtable
