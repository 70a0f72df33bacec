// Documents with absurd values: the layout clamps them and still draws pages.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "docserver/layout/DocumentLayout.h"

namespace zn::layout {
namespace {

std::string Repeat(const std::string& text, std::size_t count) {
  std::string out;
  // Some cases ask for 100000 copies, so the room is reserved once instead of growing step by
  // step.
  out.reserve(text.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += text;
  return out;
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // Read as unsigned char, because a byte such as 0x89 could otherwise be negative and index
  // before the digits. It gives "89".
  for (const unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// A PNG signature and header claiming 40000 x 25000 pixels, without data.
std::string HugePngHeader() {
  std::string png = "\x89PNG\r\n\x1a\n";
  // The lengths are given because these literals hold NUL bytes, at which a string made from the
  // bare literal would end. The last byte of the length field, 0x0d, announces the 13 bytes of
  // header data appended next.
  png += std::string("\0\0\0\x0dIHDR", 8);
  // Width and height are big-endian: 0x9c40 is 40000 and 0x61a8 is 25000.
  png += std::string("\0\0\x9c\x40\0\0\x61\xa8\x08\x06\0\0\0", 13);
  png += std::string("\0\0\0\0", 4);
  return png;
}

struct Hostile {
  const char* name;
  std::string rtf;
  double minWidth, maxWidth;  // of the first page, points
};

// GoogleTest finds this function by argument-dependent lookup and shows a case by its name,
// instead of dumping the bytes of the struct.
void PrintTo(const Hostile& hostile, std::ostream* out) {
  *out << hostile.name;
}

// The minimum and maximum width are equal in each case, so the first page's width is checked
// exactly. Twenty twips make a point: \paperw2000 is 100 points and stays as given, while zero
// paper is raised to 72 points and huge paper cut to 14400. Cases that set no paper get 612
// points, the RTF default of 12240 twips.
std::vector<Hostile> Cases() {
  // The outer group is left open here, so each case closes it itself, except the unbalanced one,
  // which is meant to end early.
  const std::string head = "{\\rtf1\\ansi{\\fonttbl{\\f0 Times New Roman;}}";
  return {
      {"zero paper", head + "\\paperw0\\paperh0 Text\\par}", 72, 72},
      {"huge paper", head + "\\paperw1000000000\\paperh1000000000 Text\\par}", 14400, 14400},
      {"margins wider than the paper",
       head + "\\paperw2000\\margl5000\\margr5000 " + Repeat("word ", 200) + "\\par}", 100, 100},
      {"font size zero", head + "\\fs0 " + Repeat("tiny ", 500) + "\\par}", 612, 612},
      {"font size a million", head + "\\fs1000000 Big words here\\par}", 612, 612},
      {"100000 cells in a row",
       head + "\\trowd" + Repeat("\\cellx100", 100000) + "\\pard\\intbl" +
           Repeat("x\\cell ", 100000) + "\\row}",
       612, 612},
      {"cells of negative width",
       head + "\\trowd\\cellx5000\\cellx-5000\\cellx0\\pard\\intbl a\\cell b\\cell c\\cell\\row}",
       612, 612},
      {"groups nested 100000 deep", head + Repeat("{", 100000) + "deep" + Repeat("}", 100000) + "}",
       612, 612},
      {"tables nested 1000 deep",
       head + "\\pard\\intbl outer\\cell" + Repeat("\\pard\\itap1000 inner\\nestcell", 10) +
           "{\\*\\nesttableprops\\trowd\\cellx1000\\nestrow}" +
           Repeat("\\itap1000\\nestrow", 1000) + "\\trowd\\cellx2000\\row}",
       612, 612},
      {"picture claiming 10^9 pixels",
       head + "{\\pict\\pngblip\\picw40000\\pich25000\\picwgoal1000000000\\pichgoal1000000000 " +
           Hex(HugePngHeader()) + "}\\par}",
       612, 612},
      {"picture with broken data", head + "{\\pict\\jpegblip\\picwgoal1440\\pichgoal1440 zz}\\par}",
       612, 612},
      // A JPEG whose header is whole and whose data ends early: the image is
      // made, then decoding fails.
      {"truncated JPEG",
       head +
           "{\\pict\\jpegblip\\picwgoal1440\\pichgoal1440 "
           "ffd8ffdb00430006040506050406060506070706080a100a0a09090a140e0f0c1017141818171416161a1d"
           "251f1a1b231c1616202c20232627292a29191f2d302d283025282928ffdb0043010707070a080a130a0a13"
           "281a161a282828282828282828282828282828282828282828282828282828282828282828282828282828"
           "2828282828282828ffc00011080050007803012200021101031101ffda000c03010002110311008eb5ffaf}"
           "\\par}",
       612, 612},
      {"endless row definitions without rows", head + Repeat("\\trowd\\cellx1000", 20000) + "}",
       612, 612},
      {"tab stops by the thousand", head + Repeat("\\tx100", 5000) + Repeat("\\tab x", 2000) + "}",
       612, 612},
      {"unbalanced and truncated", head + "{{{\\b text \\par\\trowd\\cellx100\\pard\\intbl a\\cell",
       612, 612},
      {"field inside field",
       head + Repeat("{\\field{\\*\\fldinst PAGE}{\\fldrslt ", 500) + "1" + Repeat("}}", 500) + "}",
       612, 612},
      {"a page break per character", head + Repeat("a\\page ", 3000) + "}", 612, 612},
      {"list levels beyond nine, lists pointing nowhere, absurd starts",
       head + "{\\*\\listtable{\\list" +
           Repeat("{\\listlevel\\levelnfc3\\levelstartat2147483647{\\leveltext\\'09" +
                      Repeat("\\'00\\'05\\'08", 100) + ";}}",
                  20) +
           "\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}"
           "{\\listoverride\\listid5\\ls2}}" +
           Repeat("\\pard\\ls1\\ilvl100 a\\par\\pard\\ls1 b\\par\\pard\\ls2 c\\par"
                  "\\pard\\ls-7\\ilvl-3 d\\par",
                  2000) +
           Repeat("{\\*\\pn\\pnlvl99\\pnucrm\\pnstart-5{\\pntxtb " + Repeat("x", 500) + "}}e\\par",
                  500) +
           "}",
       612, 612},
      {"shapes nested 2000 deep with absurd rectangles",
       head +
           Repeat("{\\shp{\\*\\shpinst\\shpleft-2000000000\\shptop2000000000"
                  "\\shpright2000000000\\shpbottom-5{\\sp{\\sn pib}{\\sv ",
                  2000) +
           "{\\pict\\pngblip\\picwgoal1000000000 " + Hex(HugePngHeader()) + "}" +
           Repeat("}}}}", 2000) + "text\\par}",
       612, 612},
      {"a shape picture claiming 10^9 pixels",
       head +
           "{\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright2000000000\\shpbottom2000000000"
           "{\\sp{\\sn pib}{\\sv {\\pict\\pngblip\\picw40000\\pich25000 " +
           Hex(HugePngHeader()) + "}}}}}text\\par}",
       612, 612},
      {"a soft hyphen between every letter", head + "\\fs200 " + Repeat("a\\-", 20000) + "\\par}",
       612, 612},
      {"a wavy underline a page wide in a tiny font",
       head + "\\fs1\\ulwave " + Repeat("w", 20000) + "\\par}", 612, 612},
      {"right to left nested in embeddings",
       head + "\\rtlpar " + Repeat("\\u1488?\\u8235?a\\u8238?1 ", 3000) + "\\par}", 612, 612},
      {"a continuous two-column section per line, and per empty paragraph",
       head + Repeat("\\sect\\sectd\\sbknone\\cols2 x\\par ", 2000) +
           Repeat("\\sect\\sectd\\sbknone\\cols2\\fs1\\par ", 2000) + "}",
       612, 612},
      {"a vertical merge over 3000 rows",
       head + "\\trowd\\clvmgf\\cellx1000\\pard\\intbl " + Repeat("tall\\par ", 500) +
           "\\cell\\row" + Repeat("\\trowd\\clvmrg\\cellx1000\\pard\\intbl\\cell\\row", 3000) + "}",
       612, 612},
  };
}

// One test per case, so that the slow ones run beside the others.
class AbsurdValues : public testing::TestWithParam<Hostile> {};

// A case passes if the document is laid out into a bounded number of pages and drawn without a
// cairo error. Refusal by the parser with RtfError counts as skipped; any other exception fails
// the test.
TEST_P(AbsurdValues, AreClampedAndPagesStillDrawn) {
  const Hostile& hostile = GetParam();
  // Declared outside the try block because the layout below needs it, hence the minimal document
  // as a first value.
  rtf::Document doc = rtf::Document::FromBytes("{\\rtf1}");
  try {
    doc = rtf::Document::FromBytes(hostile.rtf);
  } catch (const rtf::RtfError&) {
    GTEST_SKIP() << "refused by the engine, so it never reaches the layout";
  }
  DocumentLayout layout(doc);
  const std::size_t pages = layout.PageCount();
  ASSERT_GE(pages, 1u);
  // An upper bound as well, so that a layout which keeps producing nearly empty pages is noticed.
  ASSERT_LE(pages, 100000u);
  const PageSize size = layout.PageSizeOf(0);
  EXPECT_GE(size.width, hostile.minWidth);
  EXPECT_LE(size.width, hostile.maxWidth);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 64);
  cairo_t* cr = cairo_create(surface);
  // At this scale a 612 point page is about 31 pixels wide and fits the small surface, which keeps
  // drawing cheap.
  cairo_scale(cr, 0.05, 0.05);
  layout.DrawPage(cr, 0);
  layout.DrawPage(cr, pages - 1);
  layout.DrawPage(cr, pages + 10);  // past the end: blank paper
  // A cairo context keeps its first error and ignores later drawing, so one check covers all three
  // pages. It also shows that a broken or oversized picture did not put the context into an error
  // state.
  EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// Test names from the cases' names: letters and digits only.
std::string CaseName(const testing::TestParamInfo<Hostile>& info) {
  std::string name;
  // True at the start of each word, whose first letter becomes a capital: "zero paper" gives
  // "ZeroPaper". Other characters are dropped, so "10^9" becomes "109". Two cases must not come
  // out with the same name, as GoogleTest requires them to be unique.
  bool upper = true;
  for (const char c : std::string(info.param.name)) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      upper = false;
    } else {
      upper = true;
    }
  }
  return name;
}

// CaseName supplies the last part of each test's name, as in
// LayoutHostileTest/AbsurdValues.AreClampedAndPagesStillDrawn/ZeroPaper, which can be used to run
// one case alone.
INSTANTIATE_TEST_SUITE_P(LayoutHostileTest, AbsurdValues, testing::ValuesIn(Cases()), CaseName);

TEST(LayoutHostileTest, AHugeFontStillBreaksIntoPages) {
  // \fs counts half points, so this asks for 500000 pt and the layout cuts it to 1638. The 50
  // letters have no space between them, so lines have to break inside the word.
  rtf::Document doc = rtf::Document::FromBytes(
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Times New Roman;}}\\fs1000000 " + Repeat("W", 50) + "\\par}");
  DocumentLayout layout(doc);
  // 1638 pt letters: one per line, one line per page.
  EXPECT_EQ(layout.PageCount(), 50u);
  const auto texts = layout.TextsOf(0);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_DOUBLE_EQ(texts[0].size, 1638);
}

TEST(LayoutHostileTest, CellsBeyondTheLimitKeepTheirText) {
  // 300 cells are defined and 300 filled, 299 with "c" and the final one with "last", so the text
  // looked for sits in the cell furthest past the limit.
  const std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Times New Roman;}}\\trowd" +
                          Repeat("\\cellx20", 300) + "\\pard\\intbl" + Repeat("c\\cell ", 299) +
                          "last\\cell\\row}";
  rtf::Document doc = rtf::Document::FromBytes(rtf);
  DocumentLayout layout(doc);
  bool found = false;
  for (std::size_t page = 0; page < layout.PageCount(); ++page) {
    // The page is left open, but the text must come out as a box of its own: the comparison is
    // with the whole box, not a part of it.
    for (const TextBox& box : layout.TextsOf(page)) found = found || box.text == "last";
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace zn::layout
