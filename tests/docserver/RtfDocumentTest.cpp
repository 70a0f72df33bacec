/*
 * Runs the RTF document editor through reading, searching, replacing and table work, on fixture
 * files from several writers and on small literal sources. A typical test loads a document, moves
 * the selection with Find or the setters, edits at that selection or through a table, row and cell
 * index, and then looks at the text, the saved bytes, or both. The selection is state held by the
 * document: Find continues from it, and deleting and inserting act on it, so the order of calls
 * matters. Many tests parse the saved bytes again, because a badly joined control word may only
 * show up on a second reading.
 */
#include "docserver/rtf/RtfDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/docserver/DocTestSupport.h"

namespace zn::rtf {
namespace {

using doctest::FixturePath;
using doctest::ReadFile;
using doctest::ReplaceFirst;
using doctest::U16;
using doctest::U8;

Document Parse(std::string_view rtf) {
  return Document::FromBytes(std::string(rtf));
}

std::string TextOf(const Document& document) {
  return U8(document.Text());
}

class FixtureTest : public testing::TestWithParam<const char*> {};

// Guards the base case for the edit tests: loading and saving alone must not normalise anything,
// or a difference in bytes after an edit could no longer be put down to that edit.
TEST_P(FixtureTest, UntouchedDocumentIsWrittenBackByteForByte) {
  const std::string original = ReadFile(FixturePath(GetParam()));
  Document document = Document::FromBytes(original);
  EXPECT_EQ(document.Bytes(), original);
  EXPECT_FALSE(document.Modified());
}

TEST_P(FixtureTest, EveryMarkerOfTheGoodsTableIsInTable1) {
  Document document = Document::Load(FixturePath(GetParam()));
  ASSERT_GE(document.TableCount(), 1u);
  for (const char* marker : {"###M1&", "###M2&"}) {
    // Find continues from the current selection, so it goes back to the start for each marker and
    // their order in the file does not matter. Setting the end to 0 already pulls the start along
    // with it.
    document.SetSelectionEnd(0);
    document.SetSelectionStart(0);
    ASSERT_TRUE(document.Find(U16(marker))) << marker;
    const TablePlace place = document.SelectionPlace();
    EXPECT_TRUE(place.inTable) << marker;
    // SelectionPlace counts tables, rows and columns from 1, while RowCount, CellText and the
    // other table calls take indexes from 0. Table 1 here is the one addressed as 0 elsewhere.
    EXPECT_EQ(place.table, 1) << marker;
  }
}

// The TEST_P bodies run only for the names listed here. A fixture added to the list must hold
// ###M1& and ###M2& in its first table, or the marker test fails for it.
INSTANTIATE_TEST_SUITE_P(Dialects, FixtureTest,
                         testing::Values("minimal.rtf", "word.rtf", "libreoffice.rtf",
                                         "wordpad.rtf", "nested.rtf"));

TEST(RtfTextTest, VisibleTextDecodesEveryDialectOfCyrillic) {
  struct Case {
    const char* fixture;
    const char* expected;
  };
  const Case cases[] = {
      {"minimal.rtf", "###ДАТА& and ###Дата&"},              // \'hh and \uN
      {"word.rtf", "Счёт-фактура № ###НОМЕР& от ###ДАТА&"},  // split over rsid runs
      {"libreoffice.rtf", "Счёт № ###НОМЕР& от ###Дата&"},   // \uN with '?' fallbacks
      {"wordpad.rtf", "Amount: ###Сумма прописью&"},         // font switch inside a line
      {"wordpad.rtf", "Zażółć gęślą"},                       // a Central European font
      {"word.rtf", "Страница 1 номер№"},                     // field result, \u with fallback
  };
  for (const Case& c : cases) {
    Document document = Document::Load(FixturePath(c.fixture));
    // Each expected string is looked for as a piece of the whole text, so it has to come out
    // unbroken even where the file splits it over runs, escapes or fonts.
    EXPECT_NE(TextOf(document).find(c.expected), std::string::npos)
        << c.fixture << ": " << c.expected;
  }
}

// Font names, styles, field instructions, picture data and the like sit in groups that a reader
// must skip. If one leaked into the text, a search could match inside it and selection offsets
// would shift.
TEST(RtfTextTest, SkippedDestinationsAreNotText) {
  const std::string text = TextOf(Document::Load(FixturePath("word.rtf")));
  for (const char* hidden : {"Times New Roman", "Normal", "PAGE", "MERGEFORMAT", "89504e47",
                             "Бухгалтерия", "shapeType", "http://"}) {
    EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
  }
}

TEST(RtfFindTest, FindsMarkersAcrossRunsEscapesAndCase) {
  struct Case {
    const char* fixture;
    const char* marker;
  };
  const Case cases[] = {
      {"word.rtf", "###НОМЕР&"},    // ###, НОМ, ЕР, & in four runs
      {"word.rtf", "###Дата&"},     // written ###ДАТА& in bold
      {"word.rtf", "###м1&"},       // "M1" split by a revision id, Cyrillic м is not M
      {"minimal.rtf", "###дата&"},  // \'hh capitals, search in small letters
      {"libreoffice.rtf", "###инн_продавца&"},
      {"wordpad.rtf", "###№ П.П.&"},
      {"wordpad.rtf", "###вид ПЛАТЕЖА&"},
  };
  for (const Case& c : cases) {
    Document document = Document::Load(FixturePath(c.fixture));
    // Wrapped in std::string so that the characters are compared, since == on two const char
    // pointers compares addresses. This one case expects Find to fail: folding joins capital and
    // small letters of one alphabet, not letters that merely look alike.
    const bool cyrillicM = std::string(c.marker) == "###м1&";
    EXPECT_EQ(document.Find(U16(c.marker)), !cyrillicM) << c.fixture << ": " << c.marker;
  }
}

TEST(RtfFindTest, SelectsTheFirstOccurrenceAfterTheSelection) {
  Document document = Document::Load(FixturePath("minimal.rtf"));
  ASSERT_TRUE(document.Find(u"###A&"));
  const std::int32_t first = document.SelectionStart();
  EXPECT_EQ(document.SelectionEnd(), first + 5);
  ASSERT_TRUE(document.Find(u"###A&"));
  // The two markers stand back to back. The marker has 5 characters, so the second match starts
  // exactly where the first ended, which shows that the search resumes at the end of the selection
  // and neither skips a character nor finds the same place again.
  EXPECT_EQ(document.SelectionStart(), first + 5);
  EXPECT_FALSE(document.Find(u"###A&"));
  EXPECT_EQ(document.SelectionStart(), first + 5) << "a failed search keeps the selection";
}

// The closing & is part of the marker and keeps the numbers apart: ###M1& cannot match in ###M10&
// or ###M11&, because a digit stands where the & is wanted.
TEST(RtfFindTest, ShortMarkerIsNotFoundInsideALongerOne) {
  Document document = Parse("{\\rtf1 ###M10& ###M11&\\par}");
  EXPECT_FALSE(document.Find(u"###M1&"));
  EXPECT_TRUE(document.Find(u"###M11&"));
}

TEST(RtfFindTest, EmptyTextIsNeverFound) {
  Document document = Parse("{\\rtf1 abc\\par}");
  EXPECT_FALSE(document.Find(u""));
}

TEST(RtfFindTest, CaseFoldingCoversCyrillicAndLatinLetters) {
  Document document = Parse(
      "{\\rtf1\\uc1 \\u1025?\\u1046?\\u1049?\\u1068? \\u1168?\\u1030? \\u201?\\u352?\\u377? "
      "QWERTY\\par}");
  EXPECT_TRUE(document.Find(U16("ёжйь ґі éšź qwerty")));
}

TEST(RtfReplaceTest, ReplacementKeepsTheFormattingFoundThere) {
  Document document = Document::Load(FixturePath("word.rtf"));
  ASSERT_TRUE(ReplaceFirst(document, u"###Дата&", u"12.03.2007"));
  const std::string bytes = document.Bytes();
  // The new text has to land inside the bold run that held the marker. The space before it only
  // ends the control word \insrsid1118475 and is not part of the text.
  EXPECT_NE(bytes.find("\\b\\insrsid1118475 12.03.2007}"), std::string::npos);
  EXPECT_NE(TextOf(document).find(" от 12.03.2007"), std::string::npos);
}

TEST(RtfReplaceTest, ReplacesOnlyTheFirstOccurrence) {
  Document document = Document::Load(FixturePath("word.rtf"));
  ASSERT_TRUE(ReplaceFirst(document, u"###ПРОДАВЕЦ&", U16("ЗАО Сокол")));
  EXPECT_NE(TextOf(document).find("Продавец: ЗАО Сокол и снова ###ПРОДАВЕЦ&"), std::string::npos);
}

TEST(RtfReplaceTest, SelectionCoversTheInsertedText) {
  Document document = Document::Load(FixturePath("minimal.rtf"));
  ASSERT_TRUE(document.Find(u"###A&"));
  const std::int32_t start = document.SelectionStart();
  document.DeleteSelection();
  EXPECT_EQ(document.SelectionStart(), start);
  // Deleting leaves an empty selection where the marker began, and that is what lets a following
  // InsertAfterSelection put the new text in the same spot.
  EXPECT_EQ(document.SelectionEnd(), start);
  document.InsertAfterSelection(U16("Дата №1"));
  EXPECT_EQ(document.SelectionStart(), start);
  // Inserting widens the selection over the new text, here by 7 UTF-16 units: four letters, a
  // space, № and 1.
  EXPECT_EQ(document.SelectionEnd(), start + 7);
  EXPECT_EQ(document.Text().substr(static_cast<std::size_t>(start), 7), U16("Дата №1"));
}

TEST(RtfReplaceTest, InsertedTextIsAlwaysLiteral) {
  const char* texts[] = {"}{\\b x}",
                         "\\par",
                         "\\\\",
                         "{\\*\\fldinst INCLUDETEXT x}",
                         "\\'41\\u1044?",
                         "545\\77",
                         "'Одна тысяча сто",
                         "Sm\xC3\xB6rg\xC3\xA5s 😀"};
  for (const char* text : texts) {
    Document document = Document::Load(FixturePath("word.rtf"));
    ASSERT_TRUE(ReplaceFirst(document, u"###НОМЕР&", U16(text))) << text;
    Document reread = Document::FromBytes(document.Bytes());
    const std::string visible = TextOf(reread);
    EXPECT_NE(visible.find(std::string("Счёт-фактура № ") + text + " от"), std::string::npos)
        << text << " became: " << visible.substr(0, 80);
    // A brace that got through unescaped could close a group early and change the structure around
    // it, so the table count is checked along with the text.
    EXPECT_EQ(reread.TableCount(), 1u) << text;
  }
}

TEST(RtfReplaceTest, LineBreaksAndTabsBecomeMarksNotControlCharacters) {
  Document document = Parse("{\\rtf1 a###X&b\\par}");
  ASSERT_TRUE(ReplaceFirst(document, u"###X&", u"1\r\n2\t3\x01"));
  // The pair \r\n becomes a single paragraph mark, the tab stays a tab, and the control character
  // 1 is dropped.
  EXPECT_EQ(document.Text(), u"a1\r2\t3b\r");
}

TEST(RtfReplaceTest, EmptyReplacementRemovesTheMarker) {
  Document document = Document::Load(FixturePath("wordpad.rtf"));
  ASSERT_TRUE(ReplaceFirst(document, u"###Дата&", u""));
  EXPECT_NE(TextOf(document).find("Дата: \r"), std::string::npos);
}

TEST(RtfReplaceTest, ControlWordsWrittenWithoutDelimiterStayIntact) {
  struct Case {
    const char* source;
    const char* marker;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"{\\rtf1\\b###X&5\\b0\\par}", "###X&", "", "5\r"},
      {"{\\rtf1\\b###X&5\\b0\\par}", "###X&", "7", "75\r"},
      {"{\\rtf1\\b###X&\\b0\\par}", "###X&", " a", " a\r"},
      {"{\\rtf1\\uc0\\u1044###X&\\par}", "###X&", "9", "Д9\r"},
      {"{\\rtf1\\f0\\'23\\'23\\'23X&-1\\par}", "###X&", "", "-1\r"},
  };
  for (const Case& c : cases) {
    Document document = Parse(c.source);
    ASSERT_TRUE(ReplaceFirst(document, U16(c.marker), U16(c.text))) << c.source;
    EXPECT_EQ(TextOf(Document::FromBytes(document.Bytes())), c.expected) << document.Bytes();
  }
}

TEST(RtfReplaceTest, ControlWordAtTheEndOfALongTextStaysIntact) {
  // The text is long enough to be held in more than one piece; the \par
  // written without a delimiter ends the first one.
  const std::string rtf = "{\\rtf1 " + std::string(40'000, 'x') + "\\par###X&5\\par}";
  Document document = Document::FromBytes(rtf);
  // With the marker gone the 5 directly follows \par, and \par5 would read as one control word
  // with a parameter. The next replacement edits at the same join again.
  ASSERT_TRUE(ReplaceFirst(document, u"###X&", u""));
  ASSERT_TRUE(ReplaceFirst(document, u"5", u"7"));
  EXPECT_EQ(Document::FromBytes(document.Bytes()).Text(), U16(std::string(40'000, 'x') + "\r7\r"));
}

TEST(RtfReplaceTest, UnicodeFallbackFollowsTheCountInForce) {
  for (const char* uc : {"\\uc0", "\\uc1", "\\uc2", "\\uc7"}) {
    Document document = Parse(std::string("{\\rtf1\\ansicpg1251") + uc + " x###X&y\\par}");
    ASSERT_TRUE(ReplaceFirst(document, u"###X&", U16("Щё1")));
    EXPECT_EQ(TextOf(Document::FromBytes(document.Bytes())), "xЩё1y\r") << document.Bytes();
  }
}

TEST(RtfReplaceTest, EditsChangeOnlyTheBytesTheyTouch) {
  const std::string original = ReadFile(FixturePath("word.rtf"));
  Document document = Document::FromBytes(original);
  // Marker and replacement are both 7 bytes long, so the file keeps its size, which the two loops
  // below rely on. They also differ in their first and last characters; a shared one would be
  // counted into the prefix or suffix and shorten the middle part.
  ASSERT_TRUE(ReplaceFirst(document, u"###SS9&", u"1152,19"));
  const std::string edited = document.Bytes();
  std::size_t prefix = 0;
  while (prefix < edited.size() && edited[prefix] == original[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < edited.size() &&
         edited[edited.size() - 1 - suffix] == original[original.size() - 1 - suffix]) {
    ++suffix;
  }
  // What lies between the common prefix and suffix is all that changed, so the old middle must be
  // the marker and the new one the replacement, with no byte altered elsewhere.
  EXPECT_EQ(original.substr(prefix, original.size() - prefix - suffix), "###SS9&");
  EXPECT_EQ(edited.substr(prefix, edited.size() - prefix - suffix), "1152,19");
}

TEST(RtfReplaceTest, PicturesBinaryDataAndFieldsSurviveEdits) {
  const std::string original = ReadFile(FixturePath("word.rtf"));
  Document document = Document::FromBytes(original);
  ASSERT_TRUE(ReplaceFirst(document, u"###НОМЕР&", u"123"));
  // A cell write and a row copy follow the replacement, so the parts checked below have to outlive
  // all three kinds of edit on one document.
  document.SetCellText(0, 1, 0, u"x");
  document.InsertRowBefore(0, 1);
  const std::string edited = document.Bytes();
  for (const char* kept :
       {"{\\*\\fldinst {\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1118475  PAGE }}",
        "\\pngblip\\bliptag-1 {\\*\\blipuid 5d3d5a0b8f1f2a9b}89504e47", "{\\*\\themedata 504b03"}) {
    EXPECT_NE(edited.find(kept), std::string::npos) << kept;
  }
  // The binary picture holds braces, backslashes, NUL and line ends.
  const std::string bin = "\\pngblip\\picw1\\pich1\\bin";
  const std::size_t at = original.find(bin);
  ASSERT_NE(at, std::string::npos);
  // \bin is followed by a decimal byte count, and that many raw bytes come after it. They can be
  // delimited only by the count, as braces among them mean nothing.
  const std::size_t length = std::stoul(original.substr(at + bin.size()));
  // The 4 leaves room for the digits of the count and the space that ends them.
  const std::string picture = original.substr(at, bin.size() + 4 + length);
  // Makes sure the fixture's picture really contains bytes that look like RTF; otherwise the check
  // after it would prove little.
  EXPECT_NE(picture.find("}{\\b x}"), std::string::npos);
  EXPECT_NE(edited.find(picture), std::string::npos);
}

TEST(RtfTableTest, InformationAnswersForTheStartOfTheSelection) {
  Document document = Document::Load(FixturePath("word.rtf"));
  struct Case {
    const char* marker;
    bool inTable;
    std::int32_t row;
    std::int32_t column;
  };
  // Rows and columns count from 1, so ###M3& in row 2, column 3 is in the cell with indexes 1 and
  // 2. Outside a table both are -1.
  const Case cases[] = {{"###M3&", true, 2, 3},
                        {"###SS9&", true, 3, 3},
                        {"###M2&", true, 2, 2},
                        {"###НОМЕР&", false, -1, -1},
                        {"###M10&", false, -1, -1}};
  for (const Case& c : cases) {
    document.SetSelectionEnd(0);
    document.SetSelectionStart(0);
    ASSERT_TRUE(document.Find(U16(c.marker))) << c.marker;
    const TablePlace place = document.SelectionPlace();
    EXPECT_EQ(place.inTable, c.inTable) << c.marker;
    EXPECT_EQ(place.row, c.row) << c.marker;
    EXPECT_EQ(place.column, c.column) << c.marker;
  }
}

TEST(RtfTableTest, MarkerOutsideTheTableComesFirstForTheSecondOccurrence) {
  Document document =
      Parse("{\\rtf1 ###M1&\\par\\trowd\\cellx1000\\pard\\intbl ###M1&\\cell\\row\\pard\\par}");
  ASSERT_TRUE(document.Find(u"###M1&"));
  EXPECT_FALSE(document.SelectionPlace().inTable);
  ASSERT_TRUE(document.Find(u"###M1&"));
  EXPECT_TRUE(document.SelectionPlace().inTable);
}

TEST(RtfTableTest, NestedTablesStayInsideTheirCell) {
  Document document = Document::Load(FixturePath("nested.rtf"));
  // The inner table adds nothing to the count: index 1 is already the next table at the outer
  // level. The inner cells' text belongs to the outer cell and is joined without marks between the
  // pieces.
  ASSERT_EQ(document.TableCount(), 2u);
  EXPECT_EQ(document.RowCount(0), 2u);
  EXPECT_EQ(document.CellCount(0, 0), 2u);
  EXPECT_EQ(U8(document.CellText(0, 0, 1)), "inner ainner bafter inner");
  EXPECT_EQ(U8(document.CellText(1, 0, 0)), "second table");
  ASSERT_TRUE(document.Find(u"###M2&"));
  const TablePlace place = document.SelectionPlace();
  EXPECT_EQ(place.row, 2);
  EXPECT_EQ(place.column, 2);
}

TEST(RtfTableTest, CellWriteReplacesTheWholeCellInItsFormatting) {
  Document document = Document::Load(FixturePath("minimal.rtf"));
  document.SetCellText(0, 1, 1, U16("Штука {шт.}"));
  EXPECT_EQ(U8(document.CellText(0, 1, 1)), "Штука {шт.}");
  // 1064 is Ш, the first letter written. Finding it right after {\b shows that the new text went
  // into the bold group of the old content.
  EXPECT_NE(document.Bytes().find("{\\b \\u1064"), std::string::npos) << "bold kept";
  document.SetCellText(0, 1, 2, u"");
  EXPECT_EQ(document.CellText(0, 1, 2), u"");
  // Row 1 has cells 0 to 2, the table has rows 0 to 2 and the document has only table 0, so each
  // call goes one past the end in a different index.
  EXPECT_THROW(document.SetCellText(0, 1, 3, u"x"), RtfError);
  EXPECT_THROW(document.SetCellText(0, 3, 0, u"x"), RtfError);
  EXPECT_THROW(document.SetCellText(1, 0, 0, u"x"), RtfError);
}

TEST(RtfTableTest, CellWriteRemovesFieldsAndPicturesOfTheCell) {
  Document document = Parse(
      "{\\rtf1\\trowd\\cellx1000\\cellx2000\\pard\\intbl a{\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}"
      "{\\pict\\pngblip 00}b\\par c\\cell keep{\\field{\\*\\fldinst PAGE}{\\fldrslt "
      "2}}\\cell\\row\\pard\\par}");
  // The whole content of the cell goes, including the field, the picture and the paragraph break,
  // but the field in the neighbouring cell must stay byte for byte.
  document.SetCellText(0, 0, 0, u"new");
  const std::string bytes = document.Bytes();
  EXPECT_EQ(U8(document.CellText(0, 0, 0)), "new");
  EXPECT_EQ(bytes.find("{\\pict"), std::string::npos);
  EXPECT_NE(bytes.find("keep{\\field{\\*\\fldinst PAGE}{\\fldrslt 2}}\\cell"), std::string::npos);
}

TEST(RtfTableTest, InsertedRowCopiesRowAndCellFormattingWithEmptyCells) {
  const std::string original = ReadFile(FixturePath("word.rtf"));
  Document document = Document::FromBytes(original);
  document.InsertRowBefore(0, 1);
  ASSERT_EQ(document.RowCount(0), 4u);
  // The copy takes the index given to InsertRowBefore and the source row moves to the next one, so
  // index 1 is now the empty row and index 2 holds the markers.
  for (std::size_t cell = 0; cell < 3; ++cell) EXPECT_EQ(document.CellText(0, 1, cell), u"");
  EXPECT_EQ(U8(document.CellText(0, 2, 0)), "###M1&") << "the original row moved down";
  document.SetCellText(0, 1, 1, u"bold");
  const std::string bytes = document.Bytes();
  EXPECT_NE(bytes.find("\\b\\insrsid1118475 bold}"), std::string::npos) << "cell formatting kept";
  // One more row definition, each with its three cell borders and widths.
  auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // The copied row holds its definition twice, so one inserted row adds two of each cell width.
  // The same doubling turns two \irow1 definitions into four, since the copy keeps the row number
  // it was copied with.
  EXPECT_EQ(count(bytes, "\\cellx6272"), count(original, "\\cellx6272") + 2);
  EXPECT_EQ(count(bytes, "\\trowd \\irow1\\irowband1"), 4u);
  EXPECT_EQ(Document::FromBytes(bytes).RowCount(0), 4u);
}

// The table filling example: a grid of three rows and two columns goes into
// the marker row and two new rows above it; the template's next row follows.
TEST(RtfTableTest, GridOfThreeRowsLandsInOrderAtTheMarkerRow) {
  for (const char* fixture : {"minimal.rtf", "word.rtf", "libreoffice.rtf"}) {
    Document document = Document::Load(FixturePath(fixture));
    const std::size_t rowsBefore = document.RowCount(0);
    const std::vector<std::vector<std::u16string>> grid = {
        {U16("Стол"), u"1"}, {U16("Стул"), u"4"}, {U16("Шкаф"), u"2"}};
    doctest::FillTable(document, 0, grid, 12);
    Document reread = Document::FromBytes(document.Bytes());
    ASSERT_EQ(reread.RowCount(0), rowsBefore + 2) << fixture;
    for (std::size_t g = 0; g < 3; ++g) {
      EXPECT_EQ(reread.CellText(0, 1 + g, 0), grid[g][0]) << fixture << " row " << g;
      EXPECT_EQ(reread.CellText(0, 1 + g, 1), grid[g][1]) << fixture << " row " << g;
    }
    // The rows of the grid take indexes 1 to 3. The template's row after the marker row was at 2,
    // and the two inserted rows push it to 4.
    EXPECT_EQ(U8(reread.CellText(0, 4, 0)), "Итого") << fixture;
    EXPECT_EQ(reread.CellText(0, 0, 0), Document::Load(FixturePath(fixture)).CellText(0, 0, 0))
        << fixture << ": the header row stays first";
  }
}

TEST(RtfTableTest, EditsOfOneRowLeaveEveryOtherRowUntouched) {
  std::string rtf = "{\\rtf1\\ansi\n";
  for (int i = 0; i < 50; ++i) {
    rtf += "\\trowd\\cellx1000\\cellx2000\\pard\\intbl{\\i r" + std::to_string(i) +
           "}\\cell c\\cell\\row\n";
  }
  rtf += "\\pard\\par}";
  Document document = Document::FromBytes(rtf);
  document.SetCellText(0, 20, 0, u"changed");
  document.InsertRowBefore(0, 30);
  const std::string bytes = document.Bytes();
  // Row 20 is the first one edited and the new row goes in right before row 30, so the bytes up to
  // r20 and those from r30 on must be the original ones. The rows between are not compared here.
  const std::string before =
      rtf.substr(0, rtf.find("\\trowd\\cellx1000\\cellx2000\\pard\\intbl{\\i r20}"));
  EXPECT_EQ(bytes.substr(0, before.size()), before);
  const std::string after =
      rtf.substr(rtf.find("\\trowd\\cellx1000\\cellx2000\\pard\\intbl{\\i r30}"));
  EXPECT_EQ(bytes.substr(bytes.size() - after.size()), after);
}

TEST(RtfTableTest, RowsWithoutRowDefinitionOrIntblAreStillRows) {
  Document document =
      Parse("{\\rtf1 intro\\par \\trowd\\cellx1000 a\\cell\\row b\\cell\\row\\pard outro\\par}");
  ASSERT_EQ(document.TableCount(), 1u);
  EXPECT_EQ(document.RowCount(0), 2u);
  EXPECT_EQ(document.CellText(0, 1, 0), u"b");
  document.InsertRowBefore(0, 1);
  document.SetCellText(0, 1, 0, u"new");
  // Each row ends in two \a characters, one for its last cell and one for the row itself. Read
  // that way, the rows are a, new and b, and the second, which has neither \trowd nor \intbl,
  // still gave a usable copy.
  EXPECT_EQ(TextOf(Document::FromBytes(document.Bytes())), "intro\ra\a\anew\a\ab\a\aoutro\r");
}

TEST(RtfSelectionTest, StartAndEndFollowEachOtherAndStayInTheStory) {
  Document document = Parse("{\\rtf1 abcdef\\par}");
  document.SetSelectionEnd(4);
  document.SetSelectionStart(2);
  EXPECT_EQ(document.SelectionStart(), 2);
  EXPECT_EQ(document.SelectionEnd(), 4);
  // An end set before the start drags the start back with it, and a start set past the end pushes
  // the end forward, so the start never exceeds the end.
  document.SetSelectionEnd(1);
  EXPECT_EQ(document.SelectionStart(), 1);
  document.SetSelectionStart(100);
  // The story is 7 long, six letters and the paragraph mark, so 100 is cut to 7, and -5 below to
  // 0.
  EXPECT_EQ(document.SelectionStart(), 7);
  EXPECT_EQ(document.SelectionEnd(), 7);
  document.SetSelectionStart(-5);
  EXPECT_EQ(document.SelectionStart(), 0);
}

TEST(RtfSelectionTest, InsertAfterACollapsedSelectionGoesBeforeTheNextCharacter) {
  Document document = Parse("{\\rtf1 ab{\\b cd}\\par}");
  document.SetSelectionEnd(2);
  document.SetSelectionStart(2);
  document.InsertAfterSelection(u"X");
  // Position 2 is the edge between plain and bold text. The insertion goes inside the group, so X
  // takes the formatting of the c after it, not of the b before it.
  EXPECT_EQ(document.Bytes(), "{\\rtf1 ab{\\b Xcd}\\par}");
  EXPECT_EQ(document.SelectionEnd(), 3);
}

TEST(RtfSelectionTest, DeleteKeepsParagraphAndCellMarks) {
  Document document =
      Parse("{\\rtf1 ab\\par cd\\par\\trowd\\cellx100\\pard\\intbl e\\cell\\row\\pard\\par}");
  document.SetSelectionStart(1);
  document.SetSelectionEnd(9);
  document.DeleteSelection();
  // The text is ab, a mark, cd, a mark, e, the cell mark, the row mark and a last mark. Positions
  // 1 to 9 cover b up to the row mark, yet only b, c, d and e are removed. Taking the marks too
  // would merge paragraphs and break the table row.
  EXPECT_EQ(document.Text(), u"a\r\r\a\a\r");
  EXPECT_EQ(Document::FromBytes(document.Bytes()).RowCount(0), 1u);
}

}  // namespace
}  // namespace zn::rtf
