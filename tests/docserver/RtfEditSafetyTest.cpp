// Edits in documents written in unusual but accepted ways: whatever an edit does, the text
// around it reads as it did, the tables keep their shape, and a re-read of the saved bytes
// shows exactly what the edited document shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docserver/rtf/RtfDocument.h"
#include "tests/docserver/DocTestSupport.h"

namespace zn::rtf {
namespace {

using doctest::U16;
using doctest::U8;

// The edited document's text, checked to be what a fresh reading of its bytes gives.
std::string Reread(const Document& document) {
  const std::string text = U8(document.Text());
  const Document again = Document::FromBytes(document.Bytes());
  EXPECT_EQ(U8(again.Text()), text) << "in memory and re-read differ: " << document.Bytes();
  EXPECT_EQ(again.TableCount(), document.TableCount()) << document.Bytes();
  return U8(again.Text());
}

TEST(RtfEditSafetyTest, ReplacedMarkersNeverRunIntoTheControlWordBeforeThem) {
  struct Case {
    const char* rtf;
    const char* marker;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"{\\rtf1 a\\tab-###SUM&\\par}", "###SUM&", "5 ", "a\t-5 \r"},
      {"{\\rtf1 a\\tab-###SUM&\\par}", "###SUM&", "x", "a\t-x\r"},
      {"{\\rtf1 a\\b###X&\\par}", "###X&", "5", "a5\r"},
      {"{\\rtf1 a\\b###X&\\par}", "###X&", " b", "a b\r"},
      {"{\\rtf1 a\\f1###X&\\par}", "###X&", "2", "a2\r"},
      {"{\\rtf1 a\\tab-###X&7\\par}", "###X&", "", "a\t-7\r"},
      {"{\\rtf1 a\\tab###X&-7\\par}", "###X&", "", "a\t-7\r"},
      // A broken escape stays broken: the hex digits written after it stay text.
      {"{\\rtf1 \\'4###X&\\par}", "###X&", "b", "4b\r"},
      {"{\\rtf1 \\'4###X&\\par}", "###X&", "", "4\r"},
      {"{\\rtf1 \\'4###X&5\\par}", "###X&", "", "45\r"},
      {"{\\rtf1 \\'###X&41\\par}", "###X&", "", "41\r"},
      {"{\\rtf1 \\'###X&\\par}", "###X&", "4f", "4f\r"},
      // The first text of a group keeps what follows it from becoming a destination.
      {"{\\rtf1 {###X&\\*\\unknown kept}\\par}", "###X&", "", "kept\r"},
      {"{\\rtf1 {###X&\\header kept}\\par}", "###X&", "", "kept\r"},
      {"{\\rtf1 {###X&\\fonttbl kept}\\par}", "###X&", "", "kept\r"},
      {"{\\rtf1 {###X&{\\header gone}kept}\\par}", "###X&", "", "kept\r"},
  };
  for (const Case& c : cases) {
    Document document = Document::FromBytes(c.rtf);
    ASSERT_TRUE(doctest::ReplaceFirst(document, U16(c.marker), U16(c.text))) << c.rtf;
    EXPECT_EQ(Reread(document), c.expected) << c.rtf << " became " << document.Bytes();
  }
}

TEST(RtfEditSafetyTest, RowsFilledAfterABareControlWordKeepTheirText) {
  const char* sources[] = {
      "{\\rtf1 \\trowd\\cellx1000\\cellx2000\\intbl\\par###M1&\\cell\\par###M2&\\cell\\row"
      "\\pard after\\par}",
      // The row starts right behind the paragraph mark.
      "{\\rtf1 before\\par###M1&\\cell###M2&\\cell\\row\\pard after\\par}",
  };
  for (const char* rtf : sources) {
    Document document = Document::FromBytes(rtf);
    doctest::FillTable(document, 0, {{u"r0c0", u"r0c1"}, {u"r1c0", u"r1c1"}}, 2);
    const std::string text = Reread(document);
    EXPECT_NE(text.find("r0c0\ar0c1\a\ar1c0\ar1c1\a\aafter\r"), std::string::npos)
        << rtf << " became " << document.Bytes();
    ASSERT_EQ(document.TableCount(), 1u);
    EXPECT_EQ(document.RowCount(0), 2u);
  }
}

TEST(RtfEditSafetyTest, ACopiedRowLeavesTheStateOfTheRowItCopiesAsItWas) {
  // The row sets its own skip count and font outside any group; the copy must not hand
  // those settings to the original, which was read without them.
  const char* rtf =
      "{\\rtf1{\\fonttbl{\\f0 A;}{\\f1\\fcharset204 B;}}"
      "\\trowd\\cellx1000\\intbl \\u1055\\'cfab\\uc2\\f1\\'e0\\cell\\row\\pard\\par}";
  Document document = Document::FromBytes(rtf);
  const std::string before = U8(document.CellText(0, 0, 0));
  EXPECT_EQ(before, "Пabа");
  document.InsertRowBefore(0, 0);
  EXPECT_EQ(U8(document.CellText(0, 1, 0)), before);
  EXPECT_EQ(U8(document.CellText(0, 0, 0)), "");
  EXPECT_EQ(Reread(document), "\a\aПabа\a\a\r");
  document.SetCellText(0, 0, 0, u"Щ");
  EXPECT_EQ(Reread(document), "Щ\a\aПabа\a\a\r");
}

TEST(RtfEditSafetyTest, ALineBreakInACellOfARowWithoutIntblKeepsOneTable) {
  const char* rtf =
      "{\\rtf1 \\trowd\\cellx1000\\cellx2000 ###M1&\\cell ###M2&\\cell\\row\\pard end\\par}";
  Document document = Document::FromBytes(rtf);
  doctest::FillTable(document, 0, {{u"a\nb", u"c"}, {u"d\ne", u"f\ng"}}, 2);
  EXPECT_EQ(Reread(document), "a\rb\ac\a\ad\re\af\rg\a\aend\r");
  const Document again = Document::FromBytes(document.Bytes());
  for (const Document* d : {static_cast<const Document*>(&document), &again}) {
    ASSERT_EQ(d->TableCount(), 1u);
    ASSERT_EQ(d->RowCount(0), 2u);
    EXPECT_EQ(U8(d->CellText(0, 0, 0)), "a\rb");
    EXPECT_EQ(U8(d->CellText(0, 1, 0)), "d\re");
    EXPECT_EQ(U8(d->CellText(0, 1, 1)), "f\rg");
  }
}

TEST(RtfEditSafetyTest, ParagraphsAfterARowMarkStayInTheTableUntilPard) {
  // As LibreOffice reads them: the paragraph properties of a row go on until \pard.
  struct Case {
    const char* rtf;
    std::size_t tables;
  };
  const Case cases[] = {
      {"{\\rtf1 \\trowd\\cellx1000 a\\cell\\row d\\par e\\cell\\row\\pard end\\par}", 1},
      {"{\\rtf1 \\trowd\\cellx1000 a\\cell\\row\\par b\\par\\trowd\\cellx1000 c\\cell\\row\\pard "
       "x\\par}",
       1},
      {"{\\rtf1 \\trowd\\cellx1000 a\\cell\\row{\\par}\\pard b\\par\\trowd\\cellx1000 "
       "c\\cell\\row}",
       2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Document::FromBytes(c.rtf).TableCount(), c.tables) << c.rtf;
  }
  // A line break written into the first cell of a row that has no row definition of its own.
  Document document = Document::FromBytes(
      "{\\rtf1 \\trowd\\cellx1000\\cellx2000 a\\cell b\\cell\\row ###M1&\\cell ###M2&\\cell\\row"
      "\\pard end\\par}");
  doctest::FillTable(document, 0, {{u"c\nd", u"e"}, {u"f\ng", u"h"}}, 2);
  EXPECT_EQ(Reread(document), "a\ab\a\ac\rd\ae\a\af\rg\ah\a\aend\r");
  EXPECT_EQ(Document::FromBytes(document.Bytes()).RowCount(0), 3u);

  // A cell whose paragraph was reset by \pard: the line break says it is in the table.
  Document reset = Document::FromBytes(
      "{\\rtf1 \\trowd\\cellx1000 a\\cell\\row\\pard b\\cell\\row\\pard end\\par}");
  reset.SetCellText(0, 1, 0, u"x\ny");
  EXPECT_EQ(Reread(reset), "a\a\ax\ry\a\aend\r");
  EXPECT_EQ(Document::FromBytes(reset.Bytes()).RowCount(0), 2u);
  ASSERT_TRUE(reset.Find(u"x"));
  reset.InsertAfterSelection(u"\n");
  EXPECT_EQ(Reread(reset), "a\a\ax\r\ry\a\aend\r");
  EXPECT_EQ(Document::FromBytes(reset.Bytes()).RowCount(0), 2u);
}

TEST(RtfEditSafetyTest, ARowDefinitionEndsWithTheGroupItWasMadeIn) {
  // The paragraph after the group is not in a row, so the row starts behind it, and a copy of
  // the row changes nothing about that.
  Document document =
      Document::FromBytes("{\\rtf1 {\\trowd\\cellx1000} x\\par y\\uc2\\cell\\row\\pard end\\par}");
  ASSERT_EQ(document.TableCount(), 1u);
  EXPECT_EQ(U8(document.CellText(0, 0, 0)), "y");
  document.InsertRowBefore(0, 0);
  EXPECT_EQ(Reread(document), " x\r\a\ay\a\aend\r");
  EXPECT_EQ(Document::FromBytes(document.Bytes()).RowCount(0), 2u);
}

TEST(RtfEditSafetyTest, RowsThatCannotBeCopiedSafelyAreRefused) {
  const char* sources[] = {
      "{\\rtf{\\field\\row}}",  // the row would take the document's own brace
      // The row holds the font table and code page, which a copy would set anew.
      "{\\rtf1 \\'e0{\\trowd{\\fonttbl{\\f0 A;}}\\ansicpg1251 x\\cell\\row}}",
  };
  for (const char* rtf : sources) {
    Document document = Document::FromBytes(rtf);
    ASSERT_EQ(document.TableCount(), 1u) << rtf;
    EXPECT_THROW(document.InsertRowBefore(0, 0), RtfError) << rtf;
    EXPECT_EQ(document.Bytes(), rtf);
  }
}

TEST(RtfEditSafetyTest, AFieldThatHoldsTheRowMarkStaysInTheCopy) {
  Document document = Document::FromBytes("{\\rtf1 a\\par{\\field x\\cell\\row}}");
  ASSERT_EQ(document.TableCount(), 1u);
  document.InsertRowBefore(0, 0);
  EXPECT_EQ(document.RowCount(0), 2u);
  EXPECT_EQ(Reread(document), "a\rx\a\ax\a\a");
  EXPECT_EQ(Document::FromBytes(document.Bytes()).RowCount(0), 2u);
}

TEST(RtfEditSafetyTest, TextRightBehindABareRowIsWhereTheSavedFileHasIt) {
  const char* rtf = "{\\rtf1 \\trowd\\cellx1000\\intbl a\\cell\\row###X&\\par}";
  Document document = Document::FromBytes(rtf);
  ASSERT_TRUE(doctest::ReplaceFirst(document, u"###X&", u"b"));
  EXPECT_EQ(Reread(document), "a\a\ab\r");
  ASSERT_TRUE(doctest::ReplaceFirst(document, u"b", u"cd"));
  EXPECT_EQ(Reread(document), "a\a\acd\r");
  EXPECT_EQ(document.StoryLength(), 6);
}

TEST(RtfEditSafetyTest, ASelectionMovedAfterASearchDeletesWhatItNowCovers) {
  Document document = Document::FromBytes("{\\rtf1 a b c\\par}");
  ASSERT_TRUE(document.Find(u" "));
  document.SetSelectionEnd(4);
  document.SetSelectionStart(3);
  document.DeleteSelection();
  EXPECT_EQ(Reread(document), "a bc\r");
}

}  // namespace
}  // namespace zn::rtf
