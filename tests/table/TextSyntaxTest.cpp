/*
 * Checks the text rules of the string table: how a text splits into lines, how a row splits into
 * its head and cells, and how decimal and colour values are read and written. Lines and Cells
 * gather what the parser hands to its callbacks, so that a case is just an input beside its
 * expected result. The rules are literal: quotes and spaces get no special care, and numbers too
 * large for 32 bits wrap around.
 */
#include <gtest/gtest.h>

#include "table/znStringTableText.h"
#include "tests/table/TableTestSupport.h"

using namespace stringtable;

namespace {
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  // The views are copied into strings, so the result does not depend on the life of the parsed
  // text.
  ForEachLine(text, [&](std::string_view line, std::size_t) { lines.emplace_back(line); });
  return lines;
}

std::vector<std::string> Cells(std::string_view text, const RowSyntax& syntax, RowHead* head) {
  std::vector<std::string> cells;
  *head = ParseRow(text, syntax, [&](std::int32_t column, std::string_view cell) {
    // The column passed in has to equal the number of cells so far, which proves that columns
    // count up from 0 without gaps.
    EXPECT_EQ(column, static_cast<std::int32_t>(cells.size()));
    cells.emplace_back(cell);
  });
  return cells;
}
}  // namespace

// A line end closes a line and does not open another: "a\r\n" is one line, "a\r\n\r\n" is two, and
// an empty text has none.
TEST(TextSyntax, LinesEndAtCrWithOptionalLf) {
  const struct {
    std::string_view text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\r\n", {""}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\nb\r\nc", {"a\nb", "c"}},  // a bare LF belongs to its line
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\n\r\n", {"a\n"}},
      {"\r\r", {"", ""}},
      {"a\r\n\r\n", {"a", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Lines(c.text), c.lines) << testing::PrintToString(std::string(c.text));
    // CountLines has to agree with the number of callbacks ForEachLine makes.
    EXPECT_EQ(CountLines(c.text), c.lines.size());
  }
}

TEST(TextSyntax, DecimalFieldsReadSignDigitsAndWrap) {
  // Reading stops at the first character that is not a digit. Values wrap at 32 bits: 4294967297
  // is 2^32 + 1 and gives 1. The lowest value is written as a subtraction because 2147483648 does
  // not fit an int literal.
  const std::pair<std::string_view, std::int32_t> cases[] = {
      {"", 0},
      {"-", 0},
      {"+7", 7},
      {"-5", -5},
      {"130", 130},
      {"007", 7},
      {"12abc", 12},
      {" 12", 0},  // no spaces skipped
      {"1 2", 1},
      {"--1", 0},
      {"4294967297", 1},
      {"2147483648", -2147483647 - 1},
      {"-2147483649", 2147483647},
  };
  for (auto [field, value] : cases) EXPECT_EQ(DecimalValue(field), value) << field;
}

TEST(TextSyntax, RowTextsSplitIntoFieldsWithoutQuoting) {
  // The fields are the cell separator, the separator inside a colour value, and whether a row
  // starts with an image index and with a colour value.
  const RowSyntax plain{';', '#', false, false};
  const RowSyntax images{';', '#', true, false};
  const RowSyntax colours{';', '#', false, true};
  const RowSyntax both{';', '#', true, true};
  const struct {
    std::string_view text;
    RowSyntax syntax;
    std::vector<std::string> cells;
    // -2 means that the syntax has no image field; an image field that is present but empty gives
    // 0.
    std::int32_t image;
    // The index sits above the 24 bits of the background: 9#65535 is 9 << 24 plus 0xFFFF, or
    // 0x0900FFFF. When both head fields are used the image comes first.
    std::uint32_t colour;
  } cases[] = {
      {"a;b;c;d;e;f", plain, {"a", "b", "c", "d", "e", "f"}, -2, 0},
      {"a;;c", plain, {"a", "", "c"}, -2, 0},
      {"", plain, {""}, -2, 0},
      {"a;", plain, {"a", ""}, -2, 0},
      {"\"a;b\"", plain, {"\"a", "b\""}, -2, 0},
      {"3;x;y", images, {"x", "y"}, 3, 0},
      {"3", images, {""}, 3, 0},
      {"", images, {""}, 0, 0},
      {"9#65535;x", colours, {"x"}, -2, 0x0900FFFF},
      {"5;x", colours, {"x"}, -2, 0x05000000},
      {"#255;x", colours, {"x"}, -2, 255},
      {"2;9#65535;x;y", both, {"x", "y"}, 2, 0x0900FFFF},
      {"2", both, {""}, 2, 0},
  };
  for (const auto& c : cases) {
    RowHead head;
    EXPECT_EQ(Cells(c.text, c.syntax, &head), c.cells) << c.text;
    EXPECT_EQ(head.image, c.image) << c.text;
    EXPECT_EQ(head.colour, c.colour) << c.text;
  }
}

TEST(TextSyntax, SpaceSeparatorSplitsAtEverySpace) {
  RowHead head;
  EXPECT_EQ(Cells("Ed 10", RowSyntax{' ', '#', false, false}, &head),
            (std::vector<std::string>{"Ed", "10"}));
  // Two spaces in a row enclose an empty cell; they are not merged.
  EXPECT_EQ(Cells("a  b", RowSyntax{' ', '#', false, false}, &head),
            (std::vector<std::string>{"a", "", "b"}));
}

TEST(TextSyntax, ColourValuesReadAndWriteIndexAndBackground) {
  EXPECT_EQ(ColourValueText(0x0900FFFF, '#'), "9#65535");
  EXPECT_EQ(ColourValueText(0, '#'), "0#0");
  // 0xF5123456 loses its top four bits: the index is 5 and the background 0x123456, which is
  // 1193046.
  EXPECT_EQ(ColourValueText(0xF5123456, '/'), "5/1193046");  // only bits 24..27 are the index
  EXPECT_EQ(ColourValueOf("9#65535", '#'), 0x0900FFFFu);
  EXPECT_EQ(ColourValueOf("9/65535", '/'), 0x0900FFFFu);
  // 300 is 256 + 44, so the 32-bit shift keeps 44 and the value is 0x2C000001.
  EXPECT_EQ(ColourValueOf("300#1", '#'), (300u << 24) + 1);  // wraps as the shift does
  EXPECT_EQ(ColourValueOf("", '#'), 0u);
}
