// The bytes a table fill writes. A fill through the library's calls must give
// exactly the document it gave when these figures were taken: the hashes
// below are of the saved files. And a cell written in a row that was read
// before must come out as it would in a document read afresh from the same
// bytes, however the row writes its cells.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "docserver/objects/WordObjects.h"
#include "docserver/rtf/RtfDocument.h"
#include "platform/automation/Automation.h"
#include "tests/docserver/DocTestSupport.h"
#include "tests/docserver/WordLibrary.h"

namespace zn::doctest {
namespace {

using namespace automation;

std::uint64_t Fnv1a(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// Texts that meet the edge cases of writing: digits and letters right after
// a control word, characters RTF escapes, tabs, paragraph breaks, letters
// outside the code page, an empty text.
const std::vector<std::u16string>& Samples() {
  static const std::vector<std::u16string> samples = {
      U16("Товар номер"), u"",           u"5 pcs",     U16("a\\b{c}"), u" leading",
      u"tab\there",       u"two\rlines", U16("€ и ё"), u"-12",         U16("Сумма, руб."),
  };
  return samples;
}

std::u16string CellOf(std::size_t row, std::size_t column) {
  const std::u16string& sample = Samples()[(row * 7 + column * 3) % Samples().size()];
  if (sample.empty()) return sample;
  std::u16string text = sample;
  for (const char digit : std::to_string(row)) text += static_cast<char16_t>(digit);
  return text;
}

// The table filler's calls: the column markers found from the start, then
// the grid written last row first, a row inserted above after each but the
// last.
void FillThroughTheLibrary(IDispatch* app, std::int32_t columns, std::int32_t rows) {
  std::vector<std::int32_t> column(static_cast<std::size_t>(columns));
  std::int32_t markerRow = 0;
  for (std::int32_t k = 1; k <= columns; ++k) {
    ASSERT_TRUE(SelectionToStart(app));
    const std::u16string marker = U16("###M" + std::to_string(k) + "&");
    std::int32_t row = 0;
    if (FindForward(app, marker) && SelectionInTable(app)) {
      ASSERT_TRUE(GetSelectionCell(app, column[static_cast<std::size_t>(k - 1)], row));
    }
    if (k == 1) markerRow = row;
  }
  for (std::int32_t j = 1; j <= rows; ++j) {
    const auto g = static_cast<std::size_t>(rows - j);
    for (std::int32_t k = 0; k < columns; ++k) {
      SetCellText(app, 1, markerRow, column[static_cast<std::size_t>(k)],
                  CellOf(g, static_cast<std::size_t>(k)));
    }
    if (j != rows) InsertRowBefore(app, 1, markerRow);
  }
}

struct FillCase {
  const char* document;  // a fixture, or the invoice template
  std::int32_t columns;
  std::int32_t rows;
  std::uint64_t hash;
};

class TableFillBytesTest : public testing::TestWithParam<FillCase> {};

TEST_P(TableFillBytesTest, TheFilledDocumentIsTheOneItAlwaysWas) {
  const FillCase& fill = GetParam();
  ScratchFolder folder;
  const std::string source = std::string(fill.document) == "sf.rtf"
                                 ? std::string(ZN_TEMPLATES_DIR) + "/invoice_filler/sf.rtf"
                                 : FixturePath(fill.document);
  WriteFile(folder.File("template.rtf"), ReadFile(source));
  IDispatch* app = docserver::NewApplication(nullptr);
  ASSERT_TRUE(OpenDoc(app, U16(folder.File("template.rtf"))));
  FillThroughTheLibrary(app, fill.columns, fill.rows);
  ASSERT_TRUE(SaveDocAs(app, U16(folder.File("filled.rtf"))));
  ReleaseLibraryApplication();
  app->Release();
  const std::string filled = ReadFile(folder.File("filled.rtf"));
  EXPECT_EQ(Fnv1a(filled), fill.hash)
      << std::hex << "0x" << Fnv1a(filled) << ", " << std::dec << filled.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Fills, TableFillBytesTest,
                         testing::Values(FillCase{"sf.rtf", 12, 1000, 0xeee8a9f647f0df88ULL},
                                         FillCase{"word.rtf", 3, 40, 0xaba6bf2a8654d71cULL},
                                         FillCase{"libreoffice.rtf", 4, 40, 0xf378f47b70bc8779ULL},
                                         FillCase{"wordpad.rtf", 3, 40, 0x0c971acb19c38d52ULL},
                                         FillCase{"minimal.rtf", 3, 40, 0xaa7bf3152295725cULL},
                                         FillCase{"nested.rtf", 3, 40, 0xa69d3d6bf6d02cdcULL}));

// Rows written in the ways that meet at a cell's start: a cell mark without
// a delimiter before text, a code-page escape, a Unicode character with its
// fallback, a group, a field, or the next cell mark.
constexpr const char* kRows[] = {
    "\\trowd\\cellx1000\\cellx2000\\cellx3000 A\\cell\\'c1\\cell\\u1058?x\\cell\\row",
    "\\trowd\\cellx1000\\cellx2000\\cellx3000 \\cell\\cell\\cell\\row",
    "\\trowd\\cellx1000\\cellx2000\\cellx3000 {\\b one}\\cell{\\i}\\cell{\\field{\\*\\fldinst "
    "PAGE}{\\fldrslt 1}}\\cell\\row",
    "\\trowd\\cellx1000\\cellx2000\\cellx3000\\pard\\intbl 1\\cell\\pard\\intbl "
    "2\\cell\\pard\\intbl 3\\cell\\row",
    "\\trowd\\cellx1000\\cellx2000\\cellx3000 {\\uc0 a\\cell}\\u1058 b\\cell c\\cell\\row",
};

TEST(TableCellWriteTest, WritesInARowReadBeforeMatchAFreshReading) {
  const std::vector<std::u16string> texts = {u"b",     u"5", u"",     u" x", u"-1",
                                             U16("ё"), u"{", u"a\rb", u"\t", U16("Щ9")};
  for (const char* row : kRows) {
    const std::string bytes =
        std::string("{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0 Times;}}\n") + row +
        "\n\\pard\\par}";
    rtf::Document kept = rtf::Document::FromBytes(bytes);
    // Every text into every cell in turn, then each cell again, from first
    // to last and from last to first.
    std::vector<std::size_t> order;
    for (std::size_t round = 0; round < 3; ++round) {
      for (std::size_t cell = 0; cell < 3; ++cell) order.push_back(round == 2 ? 2 - cell : cell);
    }
    for (const std::u16string& text : texts) {
      for (const std::size_t cell : order) {
        rtf::Document fresh = rtf::Document::FromBytes(kept.Bytes());
        fresh.SetCellText(0, 0, cell, text);
        kept.SetCellText(0, 0, cell, text);
        ASSERT_EQ(kept.Bytes(), fresh.Bytes()) << row << " cell " << cell << " text " << U8(text);
        const rtf::Document reread = rtf::Document::FromBytes(kept.Bytes());
        for (std::size_t read = 0; read < 3; ++read) {
          ASSERT_EQ(kept.CellText(0, 0, read), reread.CellText(0, 0, read))
              << row << " cell " << read << " after writing cell " << cell;
        }
      }
      kept.InsertRowBefore(0, 0);
      rtf::Document fresh = rtf::Document::FromBytes(kept.Bytes());
      for (std::size_t cell = 0; cell < 3; ++cell) {
        ASSERT_EQ(kept.CellText(0, 1, cell), fresh.CellText(0, 1, cell)) << row;
      }
    }
  }
}

}  // namespace
}  // namespace zn::doctest
