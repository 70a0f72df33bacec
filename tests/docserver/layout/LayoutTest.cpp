#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "docserver/layout/DocumentLayout.h"
#include "docserver/layout/TextShaper.h"
#include "tests/docserver/DocTestSupport.h"
#include "tests/docserver/layout/InvoiceFixture.h"

namespace zn::layout {
namespace {

using doctest::U16;

constexpr const char* kHead =
    "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\froman\\fcharset204 Times New Roman;}"
    "{\\f1\\fswiss\\fcharset204 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
    "\\paperw12240\\paperh15840\\margl1440\\margr1440\\margt1440\\margb1440\n";

rtf::Document Doc(const std::string& body) {
  return rtf::Document::FromBytes(std::string(kHead) + body + "}");
}

std::string Words(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "word" + std::to_string(i) + " ";
  return text;
}

const TextBox* FindText(const std::vector<TextBox>& texts, const std::string& word) {
  for (const TextBox& box : texts) {
    if (box.text.find(word) != std::string::npos) return &box;
  }
  return nullptr;
}

// `count` one-line paragraphs of 12 pt, filling the page above what a test places.
std::string Fillers(int count) {
  std::string body;
  for (int i = 0; i < count; ++i) body += "\\pard\\plain\\fs24 Filler\\par\n";
  return body;
}

// 0 when `word` is drawn on the first page of the document `body`, else 1.
int PageOf(const std::string& body, const std::string& word) {
  rtf::Document doc = Doc(body);
  DocumentLayout layout(doc);
  return FindText(layout.TextsOf(0), word) ? 0 : 1;
}

// Distinct line tops, in order.
std::vector<double> LineTops(const std::vector<TextBox>& texts) {
  std::vector<double> tops;
  for (const TextBox& box : texts) {
    if (std::none_of(tops.begin(), tops.end(),
                     [&](double t) { return std::abs(t - box.top) < 0.01; }))
      tops.push_back(box.top);
  }
  std::sort(tops.begin(), tops.end());
  return tops;
}

TEST(DocumentLayoutTest, MirroredMarginsPutEvenPagesInnerMarginAtTheRight) {
  rtf::Document doc = rtf::Document::FromBytes(
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Times New Roman;}}\\margmirror\\paperw11906"
      "\\margl1701\\margr851\\gutter0 \\pard\\plain One\\page Two\\page Three\\par}");
  DocumentLayout layout(doc);
  ASSERT_EQ(layout.PageCount(), 3u);
  EXPECT_NEAR(layout.TextsOf(0)[0].x, 1701 / 20.0, 0.01);
  EXPECT_NEAR(layout.TextsOf(1)[0].x, 851 / 20.0, 0.01);
  EXPECT_NEAR(layout.TextsOf(2)[0].x, 1701 / 20.0, 0.01);
}

TEST(DocumentLayoutTest, PageSizeAndMarginsComeFromTheDocument) {
  rtf::Document doc = rtf::Document::FromBytes(
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Times New Roman;}}\\paperw16838\\paperh11906"
      "\\margl851\\margt567 \\pard\\plain\\fs20 Text\\par}");
  DocumentLayout layout(doc);
  EXPECT_EQ(layout.PageCount(), 1u);
  const PageSize size = layout.PageSizeOf(0);
  EXPECT_NEAR(size.width, 841.9, 0.01);
  EXPECT_NEAR(size.height, 595.3, 0.01);
  const auto texts = layout.TextsOf(0);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NEAR(texts[0].x, 851 / 20.0, 0.01);
  EXPECT_NEAR(texts[0].top, 567 / 20.0, 0.01);
  EXPECT_NEAR(texts[0].size, 10, 0.01);
}

TEST(DocumentLayoutTest, OfficeFontsUseTheirMetricCompatibleFaces) {
  EXPECT_EQ(TextShaper::ResolveFamily({"Times New Roman", "roman", false, false}),
            "Liberation Serif");
  EXPECT_EQ(TextShaper::ResolveFamily({"Arial", "swiss", false, false}), "Liberation Sans");
  EXPECT_EQ(TextShaper::ResolveFamily({"Courier New", "modern", false, false}), "Liberation Mono");
  EXPECT_EQ(TextShaper::ResolveFamily({"", "swiss", false, false}), "Liberation Sans");
  // The face loaded for the office name measures as the substitute does:
  // Liberation Serif's "Hello" is 4550 units of 2048 to the em wide.
  TextShaper shaper;
  const FontFace& times = shaper.Face({"Times New Roman", "roman", false, false});
  const FontFace& arial = shaper.Face({"Arial", "swiss", false, false});
  EXPECT_NEAR(shaper.Shape(times, "Hello").width, 4550.0 / 2048, 1e-6);
  EXPECT_GT(shaper.Shape(arial, "Hello").width, shaper.Shape(times, "Hello").width);
}

// Lines are spaced by the horizontal header's metrics, as office programs
// space them; the windows metrics of Carlito and Caladea are taller.
TEST(DocumentLayoutTest, LineMetricsComeFromTheHorizontalHeader) {
  struct Case {
    const char* family;
    double ascent, descent, gap, unitsPerEm;
  };
  const Case cases[] = {
      {"Times New Roman", 1825, 443, 87, 2048},  // header and windows values agree
      {"Courier New", 1705, 615, 0, 2048},
      {"Calibri", 1536, 512, 452, 2048},  // windows 1950/550
      {"Cambria", 900, 250, 0, 1000},     // windows 1050/250
  };
  TextShaper shaper;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    const FontFace& face = shaper.Face({c.family, "", false, false});
    EXPECT_NEAR(face.ascent, c.ascent / c.unitsPerEm, 1e-9);
    EXPECT_NEAR(face.descent, c.descent / c.unitsPerEm, 1e-9);
    EXPECT_NEAR(face.lineGap, c.gap / c.unitsPerEm, 1e-9);
  }
}

// A family fontconfig does not know takes fontconfig's replacement, whatever
// generic family the font table gives it, as LibreOffice takes it.
TEST(DocumentLayoutTest, UnknownFamiliesTakeFontconfigsReplacement) {
  struct Case {
    const char* family;
    const char* generic;
    const char* replacement;
  };
  const Case cases[] = {
      {"Tahoma", "swiss", "DejaVu Sans"},          {"Tahoma", "nil", "DejaVu Sans"},
      {"Verdana", "swiss", "DejaVu Sans"},         {"Consolas", "modern", "DejaVu Sans Mono"},
      {"Consolas", "nil", "DejaVu Sans Mono"},     {"Georgia", "roman", "DejaVu Serif"},
      {"Lucida Console", "modern", "DejaVu Sans"},
  };
  TextShaper shaper;
  const std::string word = "Wide words";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + c.generic);
    const FontFace& face = shaper.Face({c.family, c.generic, false, false});
    const FontFace& replacement = shaper.Face({c.replacement, "", false, false});
    EXPECT_NEAR(shaper.Shape(face, word).width, shaper.Shape(replacement, word).width, 1e-9);
    EXPECT_NEAR(face.ascent + face.descent + face.lineGap,
                replacement.ascent + replacement.descent + replacement.lineGap, 1e-9);
  }
}

// Without \\deff the first font of the table is not the default: text that
// names no font takes the office default face, as LibreOffice does.
TEST(DocumentLayoutTest, WithoutADefaultFontTextTakesTheDefaultFace) {
  const auto widthOf = [](const std::string& deff) {
    rtf::Document doc = rtf::Document::FromBytes("{\\rtf1\\ansi" + deff +
                                                 "{\\fonttbl{\\f0\\fswiss Arial;}}"
                                                 "\\pard\\plain Wide words\\par}");
    DocumentLayout layout(doc);
    return FindText(layout.TextsOf(0), "Wide")->width;
  };
  TextShaper shaper;
  const double serif =
      shaper.Shape(shaper.Face({"Times New Roman", "roman", false, false}), "Wide words").width;
  const double sans =
      shaper.Shape(shaper.Face({"Arial", "swiss", false, false}), "Wide words").width;
  // Words sit on a grid of twips and spaces take their kerning: a few
  // hundredths of a point, where the two faces differ by points.
  ASSERT_GT(std::abs(serif - sans) * 12, 2);
  EXPECT_NEAR(widthOf(""), serif * 12, 0.25);
  EXPECT_NEAR(widthOf("\\deff0"), sans * 12, 0.25);
}

TEST(DocumentLayoutTest, LongParagraphBreaksIntoLinesWithinTheColumn) {
  rtf::Document doc = Doc("\\pard\\plain\\fs24 " + Words(120) + "\\par");
  DocumentLayout layout(doc);
  const auto texts = layout.TextsOf(0);
  const auto tops = LineTops(texts);
  ASSERT_GT(tops.size(), 5u);
  for (const TextBox& box : texts) {
    EXPECT_NEAR(box.x, 72, 0.01) << box.text;  // every line starts at the margin
    EXPECT_LE(box.x + box.width, 72 + 468 + 1e-6) << box.text;
  }
  // Lines of 12 pt Liberation Serif are 13.8 pt apart (ascent, descent and gap).
  EXPECT_NEAR(tops[1] - tops[0], 12 * (1825 + 443 + 87) / 2048.0, 0.01);
  // Greedy filling: the first word of a line would not have fitted on the line before.
  for (std::size_t i = 0; i + 1 < texts.size(); ++i) {
    const std::string next = texts[i + 1].text.substr(0, texts[i + 1].text.find(' '));
    TextShaper shaper;
    const FontFace& face = shaper.Face({"Times New Roman", "roman", false, false});
    const double withNext =
        texts[i].width + (shaper.Shape(face, " ").width + shaper.Shape(face, next).width) * 12;
    EXPECT_GT(withNext, 468) << texts[i].text << " | " << next;
  }
}

TEST(DocumentLayoutTest, AlignmentAndIndentsPlaceLines) {
  struct Case {
    const char* format;
    double expectLeft;   // < 0: not checked
    double expectRight;  // < 0: not checked
  };
  const Case cases[] = {
      {"\\ql\\li720", 72 + 36, -1},
      {"\\ql\\fi720", 72 + 36, -1},
      {"\\qr", -1, 72 + 468},
      {"\\qr\\ri1440", -1, 72 + 468 - 72},
  };
  for (const Case& c : cases) {
    rtf::Document doc = Doc(std::string("\\pard\\plain ") + c.format + " Short line\\par");
    DocumentLayout layout(doc);
    const auto texts = layout.TextsOf(0);
    ASSERT_EQ(texts.size(), 1u) << c.format;
    if (c.expectLeft >= 0) {
      EXPECT_NEAR(texts[0].x, c.expectLeft, 0.01) << c.format;
    }
    if (c.expectRight >= 0) {
      EXPECT_NEAR(texts[0].x + texts[0].width, c.expectRight, 0.01) << c.format;
    }
  }
  rtf::Document centred = Doc("\\pard\\plain\\qc Centre\\par");
  DocumentLayout layout(centred);
  const auto texts = layout.TextsOf(0);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NEAR(texts[0].x + texts[0].width / 2, 72 + 234, 0.01);
}

TEST(DocumentLayoutTest, JustifiedLinesReachTheRightMarginExceptTheLast) {
  rtf::Document doc = Doc("\\pard\\plain\\qj " + Words(60) + "\\par");
  DocumentLayout layout(doc);
  auto texts = layout.TextsOf(0);
  ASSERT_GT(texts.size(), 2u);
  std::sort(texts.begin(), texts.end(), [](const TextBox& a, const TextBox& b) {
    return a.top < b.top || (a.top == b.top && a.x < b.x);
  });
  EXPECT_NEAR(texts[0].x + texts[0].width, 72 + 468, 0.01);
  EXPECT_LT(texts.back().x + texts.back().width, 72 + 468 - 10);
}

TEST(DocumentLayoutTest, SpacingAndLineRulesMoveFollowingLines) {
  auto secondTop = [](const std::string& format) {
    rtf::Document doc = Doc("\\pard\\plain" + format + " First\\par\\pard\\plain Second\\par");
    DocumentLayout layout(doc);
    const auto texts = layout.TextsOf(0);
    return FindText(texts, "Second")->top - FindText(texts, "First")->top;
  };
  const double single = secondTop("");
  EXPECT_NEAR(secondTop("\\sa240"), single + 12, 0.01);
  EXPECT_NEAR(secondTop("\\sl-480"), 24, 0.01);     // exactly 24 pt
  EXPECT_NEAR(secondTop("\\sl480"), 24, 0.01);      // at least 24 pt
  EXPECT_NEAR(secondTop("\\sl120"), single, 0.01);  // at least 6 pt: the text is taller
  EXPECT_NEAR(secondTop("\\sl480\\slmult1"), single * 2, 0.01);
}

TEST(DocumentLayoutTest, ProportionalLinesComeInWholeTwips) {
  auto pitch = [](const std::string& format) {
    rtf::Document doc = Doc("\\pard\\plain" + format + " One\\line Two\\par");
    DocumentLayout layout(doc);
    const std::vector<double> tops = LineTops(layout.TextsOf(0));
    return tops.size() == 2 ? tops[1] - tops[0] : 0.0;
  };
  // Liberation Serif's single line at 11 pt is 253 twips: 253 times 1.15
  // is 290.95, cut to 290; at 12 pt 275.98 twips, 276 doubled. The factor is
  // whole percent, cut: 259/240 is 107%, 250/240 104%.
  struct Case {
    const char* format;
    int twips;
  };
  const Case cases[] = {
      {"\\fs22\\sl276\\slmult1", 290},
      {"\\fs24\\sl480\\slmult1", 552},
      {"\\fs22\\sl259\\slmult1", 270},
      {"\\fs24\\sl259\\slmult1", 295},
      {"\\fs24\\sl250\\slmult1", 287},
      {"\\f1\\fs22\\sl259\\slmult1", 270},
      // The single line is the one single spacing takes (8.5 pt: 195 twips),
      // not the exact one rounded up (195.48: 196).
      {"\\fs17\\sl276\\slmult1", 224},
      {"\\fs29\\sl276\\slmult1", 382},
      {"\\f1\\fs19\\sl276\\slmult1", 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_NEAR(pitch(c.format), c.twips / 20.0, 0.001);
  }
}

// Single lines are as tall as LibreOffice makes them: the font's metrics in
// pixels of a device six times finer than twips, text height and gap each
// rounded to twips (rounding the exact height, or each part up, is a twip
// off at many of these sizes).
TEST(DocumentLayoutTest, SingleLinesAreAsTallAsTheOfficeProgramMakesThem) {
  struct Case {
    int font;
    int halfPoints;
    int twips;  // measured in LibreOffice 7.4
  };
  const Case cases[] = {
      {0, 15, 172}, {0, 20, 231}, {0, 22, 253}, {0, 31, 356}, {1, 19, 218},
      {1, 20, 230}, {1, 26, 300}, {2, 16, 181}, {2, 22, 249}, {3, 21, 256},
      {3, 22, 269}, {4, 22, 253}, {4, 32, 368},
  };
  for (const Case& c : cases) {
    const std::string format =
        "\\f" + std::to_string(c.font) + "\\fs" + std::to_string(c.halfPoints);
    SCOPED_TRACE(format);
    rtf::Document doc = rtf::Document::FromBytes(
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fswiss Arial;}"
        "{\\f2\\fmodern Courier New;}{\\f3\\fswiss Calibri;}{\\f4\\froman Cambria;}}"
        "\\pard\\plain" +
        format + " One\\line Two\\par}");
    DocumentLayout layout(doc);
    const std::vector<double> tops = LineTops(layout.TextsOf(0));
    ASSERT_EQ(tops.size(), 2u);
    EXPECT_NEAR(tops[1] - tops[0], c.twips / 20.0, 0.001);
  }
}

// A paragraph's top and bottom borders take the room of their lines (a
// double border three widths) and their spacing from the text.
TEST(DocumentLayoutTest, BordersTakeTheRoomOfTheirLines) {
  struct Case {
    const char* borders;
    double room;  // above and below the text, in points
  };
  const Case cases[] = {
      {"\\brdrt\\brdrs\\brdrw15\\brsp40\\brdrb\\brdrs\\brdrw15\\brsp40", 0.75 + 2},
      {"\\brdrt\\brdrdb\\brdrw15\\brsp40\\brdrb\\brdrdb\\brdrw15\\brsp40", 2.25 + 2},
      {"\\brdrt\\brdrdb\\brdrw30\\brdrb\\brdrdb\\brdrw30", 4.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.borders);
    rtf::Document doc = Doc(std::string("\\pard\\plain Before\\par\\pard\\plain") + c.borders +
                            " Framed\\par\\pard\\plain After\\par");
    DocumentLayout layout(doc);
    const auto texts = layout.TextsOf(0);
    const double line = 276 / 20.0;  // Liberation Serif at 12 pt
    EXPECT_NEAR(FindText(texts, "Framed")->top - FindText(texts, "Before")->top, line + c.room,
                0.001);
    EXPECT_NEAR(FindText(texts, "After")->top - FindText(texts, "Framed")->top, line + c.room,
                0.001);
  }
}

TEST(DocumentLayoutTest, HtmlAutoSpacingKeepsTheLargerOfTwoSpaces) {
  auto gap = [](const std::string& settings) {
    rtf::Document doc =
        Doc(settings + "\\pard\\plain\\sa240 First\\par\\pard\\plain\\sb120 Second\\par");
    DocumentLayout layout(doc);
    const auto texts = layout.TextsOf(0);
    return FindText(texts, "Second")->top - FindText(texts, "First")->top;
  };
  EXPECT_NEAR(gap("\\htmautsp") + 6, gap(""), 0.01);
}

TEST(DocumentLayoutTest, HtmlAutoSpacingHoldsInHeadersAndFooters) {
  auto gaps = [](const std::string& settings) {
    const std::string pair = "\\pard\\plain\\sa240 {0}1\\par\\pard\\plain\\sb120 {0}2\\par}";
    auto story = [&](const char* name, const char* word) {
      std::string text = pair;
      for (std::size_t at; (at = text.find("{0}")) != std::string::npos;) text.replace(at, 3, word);
      return std::string("{\\") + name + " " + text;
    };
    rtf::Document doc = Doc(settings + story("header", "Head") + story("footer", "Foot") +
                            "\\pard\\plain Body\\par");
    DocumentLayout layout(doc);
    const auto texts = layout.TextsOf(0);
    return std::pair(FindText(texts, "Head2")->top - FindText(texts, "Head1")->top,
                     FindText(texts, "Foot2")->top - FindText(texts, "Foot1")->top);
  };
  const auto [header, footer] = gaps("\\htmautsp");
  const auto [headerSummed, footerSummed] = gaps("");
  EXPECT_NEAR(header + 6, headerSummed, 0.01);
  EXPECT_NEAR(footer + 6, footerSummed, 0.01);
}

TEST(DocumentLayoutTest, TabStopsAlignText) {
  rtf::Document doc =
      Doc("\\pard\\plain\\tx2880\\tqr\\tldot\\tx7200\\tqdec\\tx5760 A\\tab Left\\tab 12.50\\tab End"
          "\\par");
  DocumentLayout layout(doc);
  const auto texts = layout.TextsOf(0);
  ASSERT_NE(FindText(texts, "Left"), nullptr);
  EXPECT_NEAR(FindText(texts, "Left")->x, 72 + 144, 0.01);
  TextShaper shaper;
  const FontFace& face = shaper.Face({"Times New Roman", "roman", false, false});
  EXPECT_NEAR(FindText(texts, "12.50")->x + shaper.Shape(face, "12").width * 12, 72 + 288, 0.01);
  EXPECT_NEAR(FindText(texts, "End")->x + FindText(texts, "End")->width, 72 + 360, 0.01);
  // The dots of the right tab's leader fill the room before "End".
  const TextBox* dots = FindText(texts, "....");
  ASSERT_NE(dots, nullptr);
  const TextBox* decimal = FindText(texts, "12.50");
  EXPECT_NEAR(dots->x, decimal->x + decimal->width, 0.01);
  EXPECT_NEAR(dots->x + dots->width, FindText(texts, "End")->x, 0.01);
  EXPECT_GT(dots->width, 30);
}

// Word's documents align a decimal tab at the first character after the
// digits that is not one: a thousands space, a percent sign, or the point.
TEST(DocumentLayoutTest, DecimalTabsAlignAtTheFirstNonDigitAfterADigit) {
  struct Case {
    const char* text;
    const char* before;  // the text left of the stop
  };
  for (const Case& c :
       {Case{"1 284.50", "1"}, Case{"713.9", "713"}, Case{"98 100", "98"}, Case{"abc.5", "abc"}}) {
    rtf::Document doc = Doc(std::string("\\pard\\plain\\tqdec\\tx5760 A\\tab ") + c.text + "\\par");
    DocumentLayout layout(doc);
    const auto texts = layout.TextsOf(0);
    TextShaper shaper;
    const FontFace& face = shaper.Face({"Times New Roman", "roman", false, false});
    const std::string first(c.text, std::string_view(c.text).find_first_of(" ."));
    const TextBox* start = FindText(texts, first);
    ASSERT_NE(start, nullptr) << c.text;
    EXPECT_NEAR(start->x + shaper.Shape(face, c.before).width * 12, 72 + 288, 0.01) << c.text;
  }
}

// A stop exactly at the margin of an A4 page in twips, a sum that does not
// come out exact in points.
TEST(DocumentLayoutTest, RightTabAtTheRightMarginKeepsItsTextOnTheLine) {
  rtf::Document doc =
      Doc("\\paperw11906\\margl1134\\margr1134\\pard\\plain\\tqr\\tx9638 Name\\tab 19 %\\par");
  DocumentLayout layout(doc);
  const auto texts = layout.TextsOf(0);
  ASSERT_NE(FindText(texts, "19"), nullptr);
  EXPECT_NEAR(FindText(texts, "19")->top, FindText(texts, "Name")->top, 0.01);
  const TextBox* end = FindText(texts, "%");
  EXPECT_NEAR(end->x + end->width, (11906 - 1134) / 20.0, 0.01);
}

TEST(DocumentLayoutTest, ParagraphBordersFrameTheText) {
  rtf::Document doc =
      Doc("\\pard\\plain\\li720\\ri720\\brdrb\\brdrs\\brdrw30\\brsp40 Underlined\\par"
          "\\pard\\plain\\box\\brdrdb\\brdrw10 Boxed\\par\\pard\\plain After\\par");
  DocumentLayout layout(doc);
  const auto rules = layout.RulesOf(0);
  const auto texts = layout.TextsOf(0);
  const TextBox* underlined = FindText(texts, "Underlined");
  const TextBox* boxed = FindText(texts, "Boxed");
  ASSERT_NE(underlined, nullptr);
  ASSERT_NE(boxed, nullptr);
  const double lineHeight = 12 * (1825 + 443 + 87) / 2048.0;
  // One rule under the first paragraph, from indent to indent, 2 pt below its line.
  ASSERT_GE(rules.size(), 5u);
  EXPECT_NEAR(rules[0].x0, 72 + 36, 0.01);
  EXPECT_NEAR(rules[0].x1, 72 + 468 - 36, 0.01);
  EXPECT_NEAR(rules[0].y0, underlined->top + lineHeight + 2, 0.01);
  EXPECT_NEAR(rules[0].width, 1.5, 1e-6);
  // The border and its spacing push the next paragraph down.
  EXPECT_GT(boxed->top, underlined->top + lineHeight + 2 + 1.5);
  // Four sides around the boxed paragraph, the text below the box.
  std::size_t sides = 0;
  for (const RuleBox& rule : rules) sides += std::abs(rule.width - 0.5) < 1e-6;
  EXPECT_EQ(sides, 4u);
  EXPECT_GT(FindText(texts, "After")->top, boxed->top + lineHeight);
}

TEST(DocumentLayoutTest, SideBordersPushTheTextInAndABoxEndsWithItsParagraph) {
  rtf::Document doc =
      Doc("\\pard\\plain\\li720\\box\\brdrs\\brdrw10\\brsp80 Boxed\\par"
          "\\pard\\plain\\brdrt\\brdrs\\brdrw30\\brsp20 Topped\\par"
          "\\pard\\plain\\brdrl\\brdrs\\brdrw30\\brsp100 Barred\\par");
  DocumentLayout layout(doc);
  const auto texts = layout.TextsOf(0);
  // The left border stands at the indent; its line and spacing move the text in.
  EXPECT_NEAR(FindText(texts, "Boxed")->x, 72 + 36 + 0.5 + 4, 0.01);
  EXPECT_NEAR(FindText(texts, "Topped")->x, 72, 0.01);
  EXPECT_NEAR(FindText(texts, "Barred")->x, 72 + 1.5 + 5, 0.01);
  // The box's four sides, then one rule above "Topped" and one left of "Barred".
  std::size_t thick = 0;
  for (const RuleBox& rule : layout.RulesOf(0)) thick += std::abs(rule.width - 1.5) < 1e-6;
  EXPECT_EQ(thick, 2u);
}

// Width of `word` at 12 pt in the default face of these documents.
double WordWidth(const char* word) {
  TextShaper shaper;
  return shaper.Shape(shaper.Face({"Times New Roman", "roman", false, false}), word).width * 12;
}

// Dark pixels of page 1 of `doc` in a box (points), drawn at 4 pixels a point.
class DrawnPage {
 public:
  explicit DrawnPage(const rtf::Document& doc) : layout_(doc) {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 612 * kScale, 200 * kScale);
    cairo_t* cr = cairo_create(surface_);
    cairo_scale(cr, kScale, kScale);
    layout_.DrawPage(cr, 0);
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
  }
  ~DrawnPage() { cairo_surface_destroy(surface_); }
  DrawnPage(const DrawnPage&) = delete;
  DrawnPage& operator=(const DrawnPage&) = delete;
  int Dark(double x0, double y0, double x1, double y1) const {
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    int count = 0;
    for (int y = int(y0 * kScale); y < int(y1 * kScale); ++y)
      for (int x = int(x0 * kScale); x < int(x1 * kScale); ++x)
        count += data[y * stride + x * 4] < 128;
    return count;
  }
  DocumentLayout& layout() { return layout_; }

 private:
  static constexpr int kScale = 4;
  DocumentLayout layout_;
  cairo_surface_t* surface_ = nullptr;
};

TEST(DocumentLayoutTest, UnderlinesOfEachKindAndWordsOnlyWithoutTheSpaces) {
  struct Case {
    const char* control;
    bool underGap;  // the underline goes on under the spaces between the words
  };
  const Case cases[] = {{"\\ulnone", false}, {"\\ul", true},     {"\\ulw", false},
                        {"\\uld", true},     {"\\uldb", true},   {"\\ulth", true},
                        {"\\uldash", true},  {"\\ulwave", true}, {"\\ulthdashd", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    DrawnPage page(
        Doc(std::string("\\pard\\plain\\fs24 {") + c.control + " Underlined       words}\\par"));
    const auto texts = page.layout().TextsOf(0);
    const TextBox* first = FindText(texts, "Underlined");
    ASSERT_NE(first, nullptr);
    const double below = first->baseline + 0.5;
    const double wordEnd = 72 + 12 * 4;  // inside "Underlined"
    const bool underlined = std::string(c.control) != "\\ulnone";
    EXPECT_EQ(page.Dark(74, below, wordEnd, below + 3) > 0, underlined);
    // The gap of seven spaces after the word, less a point on each side.
    const double gapStart = 72 + WordWidth("Underlined") + 1;
    const double gapEnd = gapStart + 7 * WordWidth(" ") - 2;
    EXPECT_EQ(page.Dark(gapStart, below, gapEnd, below + 3) > 0, c.underGap);
  }
}

// Texts of page 1 line by line, for a paragraph `width` points wide.
std::vector<std::string> LinesOfNarrow(const std::string& text, double width) {
  const int rightIndent = int((468 - width) * 20);
  rtf::Document doc =
      Doc("\\pard\\plain\\ri" + std::to_string(rightIndent) + "\\fs24 " + text + "\\par");
  DocumentLayout layout(doc);
  std::vector<std::string> lines;
  const auto texts = layout.TextsOf(0);
  for (const double top : LineTops(texts)) {
    std::string line;
    for (const TextBox& box : texts) {
      if (std::abs(box.top - top) < 0.01) line += (line.empty() ? "" : " ") + box.text;
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(DocumentLayoutTest, SoftHyphensBreakWithAHyphenShownOnlyWhereALineEnds) {
  using Lines = std::vector<std::string>;
  // Room for one piece and its hyphen a line.
  const double narrow = WordWidth("Hyphen-") + 1;
  EXPECT_EQ(LinesOfNarrow("Hyphen\\-Hyphen\\-Hyphen", narrow),
            (Lines{"Hyphen-", "Hyphen-", "Hyphen"}));
  // The same with the character itself.
  EXPECT_EQ(LinesOfNarrow("Hyphen\\u173?Hyphen\\u173?Hyphen", narrow),
            (Lines{"Hyphen-", "Hyphen-", "Hyphen"}));
  // Where the word fits, no hyphen shows.
  EXPECT_EQ(LinesOfNarrow("Hyphen\\-ation\\-al\\-ly", 300), (Lines{"Hyphenationally"}));
  // A piece and its hyphen must fit: "ab-" does not fit beside "Hyphen".
  const double tight = WordWidth("Hyphen ab") + 0.1;
  EXPECT_EQ(LinesOfNarrow("Hyphen ab\\-cdefgh", tight), (Lines{"Hyphen", "abcdefgh"}));
}

TEST(DocumentLayoutTest, NonBreakingHyphensAndSpacesKeepWordsTogether) {
  using Lines = std::vector<std::string>;
  // "20 000" and "self-made" would each break if their space or hyphen could.
  const double width = WordWidth("self-made") + 2;
  EXPECT_EQ(LinesOfNarrow("Price 20\\~000 self\\_made", width), (Lines{"Price",
                                                                       "20\xC2\xA0"
                                                                       "000",
                                                                       "self-made"}));
  EXPECT_EQ(LinesOfNarrow("Price 20 000 self-made", width),
            (Lines{"Price 20", "000 self-", "made"}));
}

TEST(DocumentLayoutTest, RightToLeftTextIsPlacedInReadingOrder) {
  // Hebrew "one two three", and the same words inside English text.
  const std::string one = "\\u1488?\\u1495?\\u1491?",
                    two = "\\u1513?\\u1514?\\u1497?\\u1497?\\u1501?",
                    three = "\\u1513?\\u1500?\\u1493?\\u1513?";
  const std::string oneText = "\xD7\x90\xD7\x97\xD7\x93",
                    twoText = "\xD7\xA9\xD7\xAA\xD7\x99\xD7\x99\xD7\x9D",
                    threeText = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\xA9";
  auto xOf = [](const std::vector<TextBox>& texts, const std::string& word) {
    for (const TextBox& box : texts) {
      if (box.text.starts_with(word)) return box.x;
    }
    ADD_FAILURE() << "no " << word;
    return 0.0;
  };
  // The words of the line from left to right, one space between them.
  auto spaced = [](std::vector<TextBox> texts) {
    std::sort(texts.begin(), texts.end(),
              [](const TextBox& a, const TextBox& b) { return a.x < b.x; });
    std::string line;
    for (const TextBox& box : texts) {
      std::istringstream words(box.text);
      for (std::string word; words >> word;) line += (line.empty() ? "" : " ") + word;
    }
    return line;
  };
  {
    SCOPED_TRACE("right-to-left paragraph, right aligned, indent on the right");
    rtf::Document doc =
        Doc("\\pard\\plain\\rtlpar\\qr\\li720 " + one + " " + two + " " + three + "\\par");
    DocumentLayout layout(doc);
    const auto texts = layout.TextsOf(0);
    // The first word is read first, at the right.
    EXPECT_EQ(spaced(texts), threeText + " " + twoText + " " + oneText);
    double right = 0;
    for (const TextBox& box : texts) right = std::max(right, box.x + box.width);
    EXPECT_NEAR(right, 540 - 36, 0.01);
  }
  {
    SCOPED_TRACE("Hebrew words inside a left-to-right paragraph");
    rtf::Document doc = Doc("\\pard\\plain Before " + one + " " + two + " after\\par");
    DocumentLayout layout(doc);
    const auto texts = layout.TextsOf(0);
    EXPECT_EQ(spaced(texts), "Before " + twoText + " " + oneText + " after");
    EXPECT_NEAR(xOf(texts, "Before"), 72, 0.01);
  }
}

TEST(DocumentLayoutTest, AWordOfAFallbackFaceIsShapedInItsDirection) {
  // Liberation Serif has no Hebrew: the word falls back, as one run in one face.
  TextShaper shaper;
  const FontFace& times = shaper.Face({"Times New Roman", "roman", false, false});
  const ShapedWord& shalom = shaper.Shape(times, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D");
  ASSERT_EQ(shalom.glyphs.size(), 4u);
  for (const ShapedGlyph& glyph : shalom.glyphs) EXPECT_EQ(glyph.face, shalom.glyphs[0].face);
  // Read from the right: the final mem, its last letter, is the leftmost glyph.
  const std::uint32_t finalMem = shaper.Shape(times, "\xD7\x9D").glyphs.at(0).glyph;
  const std::uint32_t shin = shaper.Shape(times, "\xD7\xA9").glyphs.at(0).glyph;
  EXPECT_EQ(shalom.glyphs.front().glyph, finalMem);
  EXPECT_EQ(shalom.glyphs.back().glyph, shin);
  EXPECT_LT(shalom.glyphs.front().x, shalom.glyphs.back().x);
}

TEST(DocumentLayoutTest, HiddenTextIsNotDrawnAndCapsAreUpperCase) {
  rtf::Document doc = Doc("\\pard\\plain Shown {\\v Secret} {\\caps loud}\\par");
  DocumentLayout layout(doc);
  const auto texts = layout.TextsOf(0);
  EXPECT_EQ(FindText(texts, "Secret"), nullptr);
  EXPECT_NE(FindText(texts, "Shown"), nullptr);
  EXPECT_NE(FindText(texts, "LOUD"), nullptr);
}

TEST(DocumentLayoutTest, RaisedAndLoweredTextKeepsItsSize) {
  rtf::Document doc = Doc("\\pard\\plain Base {\\up6 high} {\\dn6 low} {\\super sup}\\par");
  DocumentLayout layout(doc);
  const auto texts = layout.TextsOf(0);
  const TextBox* base = FindText(texts, "Base");
  const TextBox* high = FindText(texts, "high");
  const TextBox* low = FindText(texts, "low");
  ASSERT_TRUE(base && high && low);
  EXPECT_NEAR(high->size, 12, 1e-6);
  EXPECT_NEAR(low->size, 12, 1e-6);
  EXPECT_NEAR(high->baseline, base->baseline - 3, 1e-6);
  EXPECT_NEAR(low->baseline, base->baseline + 3, 1e-6);
  EXPECT_LT(FindText(texts, "sup")->size, 12);
}

TEST(DocumentLayoutTest, PageBreaksAndOverflowMakePages) {
  rtf::Document breaks = Doc("\\pard One\\par\\page Two\\par\\pard\\pagebb Three\\par");
  DocumentLayout layout(breaks);
  ASSERT_EQ(layout.PageCount(), 3u);
  EXPECT_NE(FindText(layout.TextsOf(1), "Two"), nullptr);
  EXPECT_NE(FindText(layout.TextsOf(2), "Three"), nullptr);

  rtf::Document sections =
      Doc("\\pard One\\par\\sect\\sectd\\sbknone\\pard Two\\par\\sect\\sectd\\pard Three\\par");
  DocumentLayout sectionLayout(sections);
  // A continuous section goes on on the same page; the next one starts a page.
  ASSERT_EQ(sectionLayout.PageCount(), 2u);
  EXPECT_NE(FindText(sectionLayout.TextsOf(0), "Two"), nullptr);
  EXPECT_NE(FindText(sectionLayout.TextsOf(1), "Three"), nullptr);

  std::string body;
  for (int i = 0; i < 100; ++i) body += "\\pard\\plain\\fs24 Line " + std::to_string(i) + "\\par\n";
  rtf::Document flowing = Doc(body);
  DocumentLayout flow(flowing);
  // 648 pt of body height holds 46 lines of 13.79 pt.
  ASSERT_EQ(flow.PageCount(), 3u);
  EXPECT_EQ(flow.TextsOf(0).size(), 46u);
  EXPECT_NE(FindText(flow.TextsOf(1), "Line 46"), nullptr);
}

TEST(DocumentLayoutTest, ColumnsFillOneAfterTheOther) {
  std::string body = "\\sectd\\cols2\\colsx720 ";
  for (int i = 0; i < 60; ++i) body += "\\pard\\plain\\fs24 Line " + std::to_string(i) + "\\par\n";
  rtf::Document doc = Doc(body);
  DocumentLayout layout(doc);
  ASSERT_EQ(layout.PageCount(), 1u);
  const auto texts = layout.TextsOf(0);
  // Columns of (468 - 36) / 2 pt: the second starts a column and a gap right of the first.
  EXPECT_NEAR(FindText(texts, "Line 0")->x, 72, 0.01);
  EXPECT_NEAR(FindText(texts, "Line 46")->x, 72 + 216 + 36, 0.01);
  EXPECT_NEAR(FindText(texts, "Line 46")->top, 72, 0.01);
}

TEST(DocumentLayoutTest, AContinuousSectionTakesItsColumnsBelowTheTextAbove) {
  std::string body = "\\pard\\plain\\fs24 Wide\\par\\sect\\sectd\\sbknone\\cols2\\colsx720 ";
  for (int i = 0; i < 4; ++i) body += "\\pard\\plain\\fs24 Line " + std::to_string(i) + "\\par\n";
  body += "\\column\\pard\\plain\\fs24 After the break\\par";
  rtf::Document doc = Doc(body);
  DocumentLayout layout(doc);
  ASSERT_EQ(layout.PageCount(), 1u);
  const auto texts = layout.TextsOf(0);
  const double line = FindText(texts, "Line 1")->top - FindText(texts, "Line 0")->top;
  EXPECT_NEAR(FindText(texts, "Line 0")->top, FindText(texts, "Wide")->top + line, 0.01);
  EXPECT_NEAR(FindText(texts, "Line 3")->x, 72, 0.01);
  // \\column starts the second column at the top of the section's band.
  EXPECT_NEAR(FindText(texts, "After")->x, 72 + 216 + 36, 0.01);
  EXPECT_NEAR(FindText(texts, "After")->top, FindText(texts, "Line 0")->top, 0.01);
}

// One-line paragraphs "Line 0".. of a two-column section after a wide
// paragraph, then `after`: how the section ends.
std::string TwoColumnSection(int lines, const std::string& after, int breakAfter = -1) {
  std::string body = "\\pard\\plain\\fs24 Wide\\par\\sect\\sectd\\sbknone\\cols2\\colsx720 ";
  for (int i = 0; i < lines; ++i) {
    if (i == breakAfter + 1 && i > 0) body += "\\column";
    body += "\\pard\\plain\\fs24 Line " + std::to_string(i) + "\\par\n";
  }
  return body + after;
}

TEST(DocumentLayoutTest, ColumnsBeforeAContinuousSectionEndLevel) {
  const std::string continuous = "\\sect\\sectd\\sbknone\\pard\\plain\\fs24 After\\par";
  const std::string newPage = "\\sect\\sectd\\sbkpage\\pard\\plain\\fs24 After\\par";
  // LibreOffice reads a section that starts in a new column as continuous,
  // in one column.
  const std::string newColumn =
      "\\sect\\sectd\\sbkcol\\cols2\\pard\\plain\\fs24 After " + Words(11) + "\\par";
  struct Case {
    std::string body;
    int firstOfSecondColumn;  // -1: all lines in the first column
    int linesAbove;           // lines of the section above "After", when on the page
  };
  const Case cases[] = {
      {TwoColumnSection(5, continuous), 3, 3},  // the first column takes the odd line
      {TwoColumnSection(6, continuous), 3, 3},
      {TwoColumnSection(40, continuous), 20, 20},
      {TwoColumnSection(5, newColumn), 3, 3},
      // A column break keeps what follows it in the second column.
      {TwoColumnSection(4, continuous, 0), 1, 3},
      // At the document's end, and before a new page, the columns fill as they are.
      {TwoColumnSection(5, ""), -1, 0},
      {TwoColumnSection(5, newPage), -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(c.body.size() - 60));
    rtf::Document doc = Doc(c.body);
    DocumentLayout layout(doc);
    const auto texts = layout.TextsOf(0);
    const double top = FindText(texts, "Line 0")->top;
    const double line = top - FindText(texts, "Wide")->top;
    if (c.firstOfSecondColumn < 0) {
      EXPECT_NEAR(FindText(texts, "Line 4")->x, 72, 0.01);
      EXPECT_NEAR(FindText(texts, "Line 4")->top, top + 4 * line, 0.01);
    } else {
      const TextBox* second = FindText(texts, "Line " + std::to_string(c.firstOfSecondColumn));
      EXPECT_NEAR(second->x, 72 + 216 + 36, 0.01);
      EXPECT_NEAR(second->top, top, 0.01);
      const TextBox* last = FindText(texts, "Line " + std::to_string(c.firstOfSecondColumn - 1));
      EXPECT_NEAR(last->x, 72, 0.01);
    }
    const TextBox* after = FindText(texts, "After");
    if (c.linesAbove > 0) {
      ASSERT_NE(after, nullptr);
      EXPECT_NEAR(after->x, 72, 0.01);
      EXPECT_NEAR(after->top, top + c.linesAbove * line, 0.01);
    }
    // The new-column section's twelve words fit on one line of the page's width.
    if (const TextBox* last = FindText(texts, "word10")) {
      EXPECT_NEAR(last->top, after->top, 0.01);
    }
  }
}

TEST(DocumentLayoutTest, ALevelColumnSplitInAParagraphKeepsItsSpaceAfterAboveTheNextSection) {
  // One paragraph of 11 lines with 12 pt after it, split 6 + 5: the section
  // below starts under the first column's six lines and that space.
  rtf::Document doc = Doc("\\sectd\\sbknone\\cols2\\colsx720\\pard\\plain\\fs24\\sa240 " +
                          Words(55) + "\\par\\sect\\sectd\\sbknone\\pard\\plain\\fs24 After\\par");
  DocumentLayout layout(doc);
  const auto texts = layout.TextsOf(0);
  const auto tops = LineTops(texts);
  ASSERT_EQ(tops.size(), 7u);  // six lines in the first column, and "After"
  const double line = tops[1] - tops[0];
  EXPECT_NEAR(FindText(texts, "After")->top, tops[0] + 6 * line + 12, 0.01);
  const TextBox* second = FindText(texts, "word54");
  EXPECT_NEAR(second->x, 72 + 216 + 36, 0.01);
  EXPECT_NEAR(second->top, tops[0] + 4 * line, 0.01);
}

TEST(DocumentLayoutTest, ASectionWithoutHeadersShowsThoseOfTheSectionBefore) {
  rtf::Document doc =
      Doc("\\sectd{\\header\\pard\\plain Head\\par}{\\footer\\pard\\plain Foot\\par}"
          "\\pard One\\par\\sect\\sectd\\pard Two\\par"
          "\\sect\\sectd{\\header\\pard\\plain Other\\par}\\pard Three\\par");
  DocumentLayout layout(doc);
  ASSERT_EQ(layout.PageCount(), 3u);
  EXPECT_NE(FindText(layout.TextsOf(1), "Head"), nullptr);
  EXPECT_NE(FindText(layout.TextsOf(1), "Foot"), nullptr);
  EXPECT_NE(FindText(layout.TextsOf(2), "Other"), nullptr);
  EXPECT_EQ(FindText(layout.TextsOf(2), "Head"), nullptr);
  EXPECT_NE(FindText(layout.TextsOf(2), "Foot"), nullptr);
}

TEST(DocumentLayoutTest, ASectionsColumnsStartBelowTheSpaceBeforeItsFirstParagraph) {
  rtf::Document doc =
      Doc("\\pard\\plain\\fs24\\sa120 Wide\\par\\sect\\sectd\\sbknone\\cols2\\colsx720"
          "\\pard\\plain\\fs24\\sb240 First\\par\\column\\pard\\plain\\fs24 Second\\par");
  DocumentLayout layout(doc);
  const auto texts = layout.TextsOf(0);
  const double line = 13.8;  // 12 pt Liberation Serif
  // 6 pt after "Wide" and 12 pt before "First" lie above both columns.
  EXPECT_NEAR(FindText(texts, "First")->top, 72 + line + 18, 0.01);
  EXPECT_NEAR(FindText(texts, "Second")->top, FindText(texts, "First")->top, 0.01);
  EXPECT_NEAR(FindText(texts, "Second")->x, 72 + 216 + 36, 0.01);
  // So does the space the document's first paragraph keeps at the page's top.
  rtf::Document atTop = Doc(
      "\\sectd\\cols2\\colsx720\\pard\\plain\\fs24\\sb240 First\\par\\column\\pard\\plain\\fs24 "
      "Second\\par");
  DocumentLayout atTopLayout(atTop);
  const auto topTexts = atTopLayout.TextsOf(0);
  EXPECT_NEAR(FindText(topTexts, "First")->top, 72 + 12, 0.01);
  EXPECT_NEAR(FindText(topTexts, "Second")->top, 72 + 12, 0.01);
}

TEST(DocumentLayoutTest, ProportionalSpacingBelowAPagesLastLineMayHangOverTheBottom) {
  // Lines of 13.8 pt spaced 1.15 times: 15.85 pt. The 41st line starts at
  // 72 + 40 * 15.85 = 706 pt; its text ends at 719.8 pt, above the bottom
  // margin at 720 pt, its spacing 2.05 pt below it.
  std::string body;
  for (int i = 0; i < 60; ++i) {
    body += "\\pard\\plain\\fs24\\sl276\\slmult1 Line " + std::to_string(i) + "\\par\n";
  }
  rtf::Document doc = Doc(body);
  DocumentLayout layout(doc);
  const auto first = layout.TextsOf(0);
  ASSERT_NE(FindText(first, "Line 40"), nullptr);
  EXPECT_NEAR(FindText(first, "Line 40")->top, 706, 0.01);
  EXPECT_EQ(FindText(first, "Line 41"), nullptr);
  EXPECT_NEAR(FindText(layout.TextsOf(1), "Line 41")->top, 72, 0.01);
}

TEST(DocumentLayoutTest, ALineBetweenColumnsRunsFromTheSectionsTopToItsLowestText) {
  // Three columns of (468 - 2 * 18) / 3 = 144 pt with 18 pt gaps; three
  // lines in the first, two in each other, balanced above "After".
  std::string body =
      "\\pard\\plain\\fs24 Wide\\par\\sect\\sectd\\sbknone\\cols3\\colsx360\\linebetcol ";
  for (int i = 0; i < 7; ++i) body += "\\pard\\plain\\fs24 Line " + std::to_string(i) + "\\par\n";
  rtf::Document doc = Doc(body + "\\sect\\sectd\\sbknone\\pard\\plain\\fs24 After\\par");
  DocumentLayout layout(doc);
  const auto texts = layout.TextsOf(0);
  const double top = FindText(texts, "Line 0")->top;
  const double line = top - FindText(texts, "Wide")->top;
  EXPECT_NEAR(FindText(texts, "After")->top, top + 3 * line, 0.01);
  std::vector<RuleBox> vertical;
  for (const RuleBox& rule : layout.RulesOf(0)) {
    if (rule.x0 == rule.x1) vertical.push_back(rule);
  }
  ASSERT_EQ(vertical.size(), 2u);
  for (int gap = 0; gap < 2; ++gap) {
    SCOPED_TRACE(gap);
    EXPECT_NEAR(vertical[gap].x0, 72 + 144 + 9 + gap * (144 + 18), 0.01);
    EXPECT_NEAR(vertical[gap].y0, top, 0.01);
    EXPECT_NEAR(vertical[gap].y1, top + 3 * line, 0.01);
  }
  // Without \linebetcol no line.
  rtf::Document plain = Doc("\\sectd\\cols2 " + Fillers(3));
  DocumentLayout plainLayout(plain);
  EXPECT_TRUE(plainLayout.RulesOf(0).empty());
}

TEST(DocumentLayoutTest, ASectionBreakAfterAParagraphMarkAddsNoEmptyParagraph) {
  // A full first page: an empty paragraph for \\sect would need a page of its own.
  std::string body;
  for (int i = 0; i < 46; ++i) body += "\\pard\\plain\\fs24 Line " + std::to_string(i) + "\\par\n";
  // The second section's header is read before its first paragraph; the
  // new page still keeps that paragraph's space before.
  rtf::Document doc =
      Doc(body + "\\sect\\sectd{\\header\\pard\\plain Head\\par}\\pard\\plain\\sb240 Three\\par");
  DocumentLayout layout(doc);
  ASSERT_EQ(layout.PageCount(), 2u);
  const auto texts = layout.TextsOf(1);
  const TextBox* three = FindText(texts, "Three");
  ASSERT_NE(three, nullptr);
  EXPECT_NEAR(three->top, 72 + 12, 0.01);
}

TEST(DocumentLayoutTest, KeepWithNextMovesAHeadingToItsParagraph) {
  auto headingPage = [](const char* keep) {
    return PageOf(Fillers(45) + "\\pard\\plain\\fs24" + keep +
                      " Heading\\par\\pard\\plain\\fs24\\sb240 Body\\par",
                  "Heading");
  };
  // The heading fits as the last line of page 1; the body after it does not.
  EXPECT_EQ(headingPage(""), 0);
  EXPECT_EQ(headingPage("\\keepn"), 1);
}

TEST(DocumentLayoutTest, HeadingsKeptWithEachOtherMoveOnTogether) {
  auto headingPage = [](const char* secondKeep) {
    return PageOf(Fillers(44) + "\\pard\\plain\\keepn\\fs24 Part\\par\\pard\\plain" + secondKeep +
                      "\\fs24 Title\\par\\pard\\plain\\fs24 Body\\par",
                  "Part");
  };
  // Both headings fit on page 1, the body after them does not.
  EXPECT_EQ(headingPage(""), 0);
  EXPECT_EQ(headingPage("\\keepn"), 1);
}

TEST(DocumentLayoutTest, KeepWithNextCountsTheLinesWidowControlKeepsTogether) {
  auto headingPage = [](const char* widows) {
    return PageOf(Fillers(44) + "\\pard\\plain\\keepn\\fs24 Heading\\par\\pard\\plain" + widows +
                      "\\fs24 " + Words(20) + "\\par",
                  "Heading");
  };
  // Only the first of the paragraph's two lines fits below the heading.
  EXPECT_EQ(headingPage(""), 0);
  EXPECT_EQ(headingPage("\\widctlpar"), 1);
}

TEST(DocumentLayoutTest, WidowControlMovesALineToTheNextPage) {
  auto lastLines = [](const char* control) {
    rtf::Document doc =
        Doc(Fillers(45) + "\\pard\\plain\\fs24" + control + " " + Words(20) + "\\par");
    DocumentLayout layout(doc);
    return layout.TextsOf(1).size();
  };
  // Two lines of the last paragraph: one fits on page 1, the other moves on
  // alone without widow control; with it, both move.
  EXPECT_EQ(lastLines("\\nowidctlpar"), 1u);
  EXPECT_EQ(lastLines("\\widctlpar"), 2u);
}

// Vertical rules of the first row of the page, as x positions.
std::vector<double> VerticalRules(const std::vector<RuleBox>& rules) {
  std::vector<double> xs;
  for (const RuleBox& rule : rules) {
    if (rule.x0 == rule.x1 &&
        std::none_of(xs.begin(), xs.end(), [&](double x) { return std::abs(x - rule.x0) < 0.01; }))
      xs.push_back(rule.x0);
  }
  std::sort(xs.begin(), xs.end());
  return xs;
}

TEST(DocumentLayoutTest, TableCellsFollowTheRowDefinition) {
  const std::string row =
      "\\trowd\\trgaph57\\trleft0\\trpaddl57\\trpaddr57\\trpaddfl3\\trpaddfr3"
      "\\clbrdrl\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10\\clbrdrt\\brdrs\\brdrw10"
      "\\clbrdrb\\brdrs\\brdrw10\\cellx2000"
      "\\clbrdrl\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10\\clbrdrt\\brdrs\\brdrw10"
      "\\clbrdrb\\brdrs\\brdrw10\\clvertalb\\cellx5000\n"
      "\\pard\\intbl\\plain\\fs20 Cell one with enough words to wrap in its narrow column\\cell "
      "Bottom\\cell\\row\n";
  rtf::Document doc = Doc(row + "\\pard\\plain After\\par");
  DocumentLayout layout(doc);
  const auto rules = layout.RulesOf(0);
  // The first cell's text lines up with the margin; borders lie a padding to the left.
  const double padding = 57 / 20.0;
  const auto xs = VerticalRules(rules);
  ASSERT_EQ(xs.size(), 3u);
  EXPECT_NEAR(xs[0], 72 - padding, 0.01);
  EXPECT_NEAR(xs[1], 72 - padding + 100, 0.01);
  EXPECT_NEAR(xs[2], 72 - padding + 250, 0.01);
  for (const RuleBox& rule : rules) EXPECT_NEAR(rule.width, 0.5, 1e-9);
  const auto texts = layout.TextsOf(0);
  const TextBox* first = FindText(texts, "Cell one");
  ASSERT_NE(first, nullptr);
  EXPECT_NEAR(first->x, 72, 0.01);
  // Bottom-aligned text sits on the last line of the wrapped cell.
  double lastTop = 0;
  for (const TextBox& box : texts) {
    if (box.x < 100 && box.top > lastTop && box.text != "After") lastTop = box.top;
  }
  EXPECT_NEAR(FindText(texts, "Bottom")->top, lastTop, 0.01);
  EXPECT_NEAR(FindText(texts, "Bottom")->x, 72 + 100, 0.01);
  // The paragraph after the table starts below the row's bottom border.
  double bottom = 0;
  for (const RuleBox& rule : rules) bottom = std::max(bottom, rule.y1);
  EXPECT_GE(FindText(texts, "After")->top, bottom);
}

TEST(DocumentLayoutTest, RowsBreakAcrossPagesBetweenLines) {
  const std::string body = Fillers(40);
  auto layOut = [&](const char* keep) {
    return Doc(
        body + "\\trowd" + keep +
        "\\clbrdrt\\brdrs\\clbrdrb\\brdrs\\cellx3000\\cellx6000\n\\pard\\intbl\\plain\\fs24 " +
        Words(120) + "\\cell Short\\cell\\row\\pard\\plain After\\par");
  };
  rtf::Document breaking = layOut("");
  DocumentLayout layout(breaking);
  ASSERT_EQ(layout.PageCount(), 2u);
  // The row starts on page 1 right below the filler and goes on at the top of page 2.
  const auto first = layout.TextsOf(0);
  const auto second = layout.TextsOf(1);
  EXPECT_NE(FindText(first, "word0 "), nullptr);
  EXPECT_NE(FindText(first, "Short"), nullptr);
  EXPECT_NE(FindText(second, "word119"), nullptr);
  EXPECT_NEAR(LineTops(second).front(), 72, 0.5);
  for (const TextBox& box : first) EXPECT_LE(box.top + 13.8, 720 + 0.01) << box.text;
  // Every word is shown exactly once.
  std::size_t words = 0;
  for (const auto* page : {&first, &second}) {
    for (const TextBox& box : *page) {
      if (box.text.starts_with("word"))
        words += std::count(box.text.begin(), box.text.end(), ' ') + 1;
    }
  }
  EXPECT_EQ(words, 120u);
  // The part on page 1 ends below its last line, not at the page's bottom.
  double lastLine = 0, lowestRule = 0;
  for (const TextBox& box : first) lastLine = std::max(lastLine, box.top + 13.8);
  for (const RuleBox& rule : layout.RulesOf(0)) lowestRule = std::max(lowestRule, rule.y1);
  EXPECT_NEAR(lowestRule, lastLine, 1.0);
  // A row that must stay whole moves to the next page instead.
  rtf::Document kept = layOut("\\trkeep");
  DocumentLayout keptLayout(kept);
  EXPECT_EQ(FindText(keptLayout.TextsOf(0), "word0 "), nullptr);
  EXPECT_NE(FindText(keptLayout.TextsOf(1), "word0 "), nullptr);
}

TEST(DocumentLayoutTest, RowHeightAtLeastAndExactly) {
  auto rowBottom = [](const std::string& height) {
    rtf::Document doc = Doc("\\trowd" + height +
                            "\\clbrdrb\\brdrs\\brdrw10\\cellx3000\n"
                            "\\pard\\intbl\\plain Text\\cell\\row\\pard\\par");
    DocumentLayout layout(doc);
    double bottom = 0;
    // The bottom border lies below the row's end.
    for (const RuleBox& rule : layout.RulesOf(0)) {
      bottom = std::max(bottom, rule.y0 - rule.width / 2);
    }
    return bottom - 72;
  };
  EXPECT_NEAR(rowBottom("\\trrh720"), 36, 0.01);
  EXPECT_NEAR(rowBottom("\\trrh-200"), 10, 0.01);
  EXPECT_NEAR(rowBottom("\\trrh100"), 12 * (1825 + 443 + 87) / 2048.0, 0.01);
}

TEST(DocumentLayoutTest, ARowWhoseLinesFitButNotItsHeightMovesOn) {
  // 45 fillers leave 27 pt: room for the row's line, not for its 36 pt.
  const std::string body = Fillers(45) +
                           "\\trowd\\trrh720\\cellx3000\\pard\\intbl\\plain Tall\\cell\\row"
                           "\\pard\\plain After\\par";
  EXPECT_EQ(PageOf(body, "Tall"), 1);
  rtf::Document doc = Doc(body);
  DocumentLayout layout(doc);
  ASSERT_EQ(layout.PageCount(), 2u);
  const auto second = layout.TextsOf(1);
  EXPECT_NEAR(FindText(second, "After")->top, FindText(second, "Tall")->top + 36, 0.01);
}

TEST(DocumentLayoutTest, RowBordersLieBelowTheRowsTopAndDoubleOnesTakeThreeWidths) {
  struct Drawn {
    double textTop, ruleAt;
  };
  auto drawn = [](const char* style) {
    rtf::Document doc =
        Doc(std::string("\\trowd\\clbrdrt") + style +
            "\\brdrw15\\cellx3000\n\\pard\\intbl\\plain Text\\cell\\row\\pard\\par");
    DocumentLayout layout(doc);
    const auto rules = layout.RulesOf(0);
    const auto texts = layout.TextsOf(0);
    const TextBox* text = FindText(texts, "Text");
    return Drawn{text ? text->top : 0, rules.empty() ? 0 : rules.front().y0};
  };
  const Drawn single = drawn("\\brdrs");
  const Drawn twice = drawn("\\brdrdb");
  // Two lines of 0.75 pt and a gap of 0.75 pt between them, all above the text.
  EXPECT_NEAR(twice.textTop - single.textTop, 1.5, 0.01);
  EXPECT_NEAR(single.ruleAt, 72 + 0.375, 0.01);
  EXPECT_NEAR(twice.ruleAt, 72 + 1.125, 0.01);
}

TEST(DocumentLayoutTest, MergedCellsSpanTheirNeighbours) {
  rtf::Document doc = Doc(
      "\\trowd\\clmgf\\clbrdrl\\brdrs\\clbrdrr\\brdrs\\cellx2000\\clmrg\\clbrdrr\\brdrs\\cellx4000"
      "\\clbrdrr\\brdrs\\cellx6000\n\\pard\\intbl Wide\\cell\\cell Third\\cell\\row\\pard\\par");
  DocumentLayout layout(doc);
  const auto xs = VerticalRules(layout.RulesOf(0));
  // No rule between the merged cells.
  ASSERT_EQ(xs.size(), 3u);
  EXPECT_NEAR(xs[1] - xs[0], 200, 0.01);
  EXPECT_NEAR(xs[2] - xs[1], 100, 0.01);
}

TEST(DocumentLayoutTest, VerticalMergesCentreTheirContentInTheSpan) {
  auto row = [](const char* merge, const char* text) {
    return std::string("\\trowd\\trrh-400\\clvertalc") + merge +
           "\\clbrdrt\\brdrs\\clbrdrb\\brdrs\\cellx3000\\clbrdrt\\brdrs\\clbrdrb\\brdrs\\cellx6000"
           "\n"
           "\\pard\\intbl\\plain " +
           text + "\\cell Side\\cell\\row\n";
  };
  rtf::Document doc =
      Doc(row("\\clvmgf", "Merged") + row("\\clvmrg", "") + row("\\clvmrg", "") + "\\pard\\par");
  DocumentLayout layout(doc);
  const auto texts = layout.TextsOf(0);
  const TextBox* merged = FindText(texts, "Merged");
  ASSERT_NE(merged, nullptr);
  // Three exact rows of 20 pt: the 13.8 pt line sits in the middle of 60 pt.
  const double lineHeight = 12 * (1825 + 443 + 87) / 2048.0;
  EXPECT_NEAR(merged->top, 72 + (60 - lineHeight) / 2, 0.5);
  // Horizontal rules inside the merged cell are gone; the side column keeps them.
  std::size_t inside = 0;
  for (const RuleBox& rule : layout.RulesOf(0)) {
    if (rule.y0 == rule.y1 && rule.y0 > 73 && rule.y0 < 131 && rule.x0 < 100) ++inside;
  }
  EXPECT_EQ(inside, 0u);
}

TEST(DocumentLayoutTest, ATallVerticalMergeGrowsTheLastRowItSpans) {
  auto row = [](const char* merge, const std::string& text, const char* side) {
    return std::string("\\trowd") + merge +
           "\\clbrdrb\\brdrs\\cellx3000\\clbrdrb\\brdrs\\cellx6000\n\\pard\\intbl\\plain " + text +
           "\\cell " + side + "\\cell\\row\n";
  };
  const std::string tall = "One\\par Two\\par Three\\par Four\\par Five";
  const double line = 12 * (1825 + 443 + 87) / 2048.0;
  for (const bool nested : {false, true}) {
    SCOPED_TRACE(nested ? "nested" : "outermost");
    std::string table = row("\\clvmgf", tall, "First") + row("\\clvmrg", "", "Second");
    if (nested) {
      // The same rows inside a cell of an outer table.
      std::string inner;
      for (const char* piece : {"\\clvmgf", "\\clvmrg"}) {
        inner += std::string("\\pard\\intbl\\itap2\\plain ") +
                 (piece[5] == 'g' ? tall : std::string()) + "\\nestcell " +
                 (piece[5] == 'g' ? "First" : "Second") + "\\nestcell{\\*\\nesttableprops\\trowd" +
                 piece + "\\clbrdrb\\brdrs\\cellx3000\\clbrdrb\\brdrs\\cellx6000\\nestrow}\n";
      }
      table = "\\trowd\\cellx8000\n" + inner + "\\pard\\intbl\\plain\\cell\\row\n";
    }
    rtf::Document doc = Doc(table + "\\pard\\plain After\\par");
    DocumentLayout layout(doc);
    const auto texts = layout.TextsOf(0);
    const TextBox* second = FindText(texts, "Second");
    const TextBox* five = FindText(texts, "Five");
    const TextBox* after = FindText(texts, "After");
    ASSERT_TRUE(second && five && after);
    // The first row keeps the height of its own line; the second takes the
    // rest, below the first row's bottom border.
    EXPECT_NEAR(second->top, FindText(texts, "First")->top + line + 0.5, 0.05);
    EXPECT_GE(after->top, five->top + line - 0.01);
  }
}

TEST(DocumentLayoutTest, SharedCellEdgesShowTheStrongerBorder) {
  struct Case {
    const char *upper, *lower;  // the upper cell's bottom, the lower cell's top
    double room, width;         // what the edge takes above the lower row, its rules' width
  };
  const Case cases[] = {
      {"\\brdrs\\brdrw30", "\\brdrs\\brdrw10", 1.5, 1.5},
      {"\\brdrs\\brdrw10", "\\brdrs\\brdrw30", 1.5, 1.5},
      {"\\brdrs\\brdrw30", "", 1.5, 1.5},
      {"\\brdrdb\\brdrw15", "\\brdrs\\brdrw30", 2.25, 0.75},
      {"\\brdrs\\brdrw10", "\\brdrdb\\brdrw15", 2.25, 0.75},
      // LibreOffice draws no thick (\brdrth) border.
      {"\\brdrth\\brdrw30", "", 0, 0},
      {"\\brdrth\\brdrw30", "\\brdrs\\brdrw10", 0.5, 0.5},
  };
  const double line = 12 * (1825 + 443 + 87) / 2048.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.upper) + " / " + c.lower);
    const std::string upper = std::string("\\clbrdrb") + c.upper + " ";
    const std::string lower = std::string(*c.lower ? "\\clbrdrt" : "") + c.lower + " ";
    rtf::Document doc = Doc(
        "\\trowd" + upper + "\\cellx3000\\pard\\intbl\\plain Upper\\cell\\row\n" + "\\trowd" +
        lower + "\\cellx3000\\pard\\intbl\\plain Lower\\cell\\row\n" + "\\pard\\plain After\\par");
    DocumentLayout layout(doc);
    const auto texts = layout.TextsOf(0);
    const double edge = FindText(texts, "Upper")->top + line;
    EXPECT_NEAR(FindText(texts, "Lower")->top, edge + c.room, 0.01);
    double widest = 0;
    for (const RuleBox& rule : layout.RulesOf(0)) {
      if (std::abs(rule.y0 - rule.y1) < 0.01 && rule.y0 < edge + 3) {
        widest = std::max(widest, rule.width);
      }
    }
    EXPECT_NEAR(widest, c.width, 0.01);
  }
  // Between the cells of a row both show the stronger border.
  rtf::Document doc =
      Doc("\\trowd\\clbrdrr\\brdrs\\brdrw10 \\cellx3000\\clbrdrl\\brdrs\\brdrw40 \\cellx6000"
          "\\pard\\intbl\\plain A\\cell B\\cell\\row\n\\pard\\plain After\\par");
  DocumentLayout layout(doc);
  std::vector<double> widths;
  for (const RuleBox& rule : layout.RulesOf(0)) {
    if (std::abs(rule.x0 - rule.x1) < 0.01) widths.push_back(rule.width);
  }
  EXPECT_EQ(widths, (std::vector<double>{2, 2}));
}

TEST(DocumentLayoutTest, AVerticalMergeGoingOnOverAPageBreakIsClosedOnBothPages) {
  std::string table;
  for (int row = 0; row < 6; ++row) {
    table += std::string("\\trowd") + (row == 0 ? "\\clvmgf" : "\\clvmrg") +
             "\\clbrdrt\\brdrs\\clbrdrb\\brdrs\\cellx3000\\clbrdrt\\brdrs\\clbrdrb\\brdrs"
             "\\cellx6000\\pard\\intbl\\plain " +
             (row == 0 ? "Merged" : "") + "\\cell Row" + std::to_string(row) + "\\cell\\row\n";
  }
  rtf::Document doc = Doc(Fillers(44) + table + "\\pard\\plain After\\par");
  DocumentLayout layout(doc);
  ASSERT_EQ(layout.PageCount(), 2u);
  const std::vector<TextBox> secondPage = layout.TextsOf(1);
  const TextBox* first = FindText(secondPage, "Row");
  ASSERT_NE(first, nullptr);
  // The merged column's line along the top of the table's part on page 2,
  // and along the bottom of its part on page 1.
  auto closes = [](const std::vector<RuleBox>& rules, double y) {
    return std::any_of(rules.begin(), rules.end(), [&](const RuleBox& rule) {
      return std::abs(rule.y0 - rule.y1) < 0.01 && std::abs(rule.y0 - y) < 1 && rule.x0 < 80 &&
             rule.x1 > 200;
    });
  };
  EXPECT_TRUE(closes(layout.RulesOf(1), first->top));
  double lowest = 0;
  for (const RuleBox& rule : layout.RulesOf(0)) lowest = std::max(lowest, rule.y1);
  EXPECT_TRUE(closes(layout.RulesOf(0), lowest));
  // Between the continued rows inside the merge there is no line.
  EXPECT_FALSE(closes(layout.RulesOf(1), first->top + 20));
}

TEST(DocumentLayoutTest, HeaderRowsRepeatWhenAsked) {
  std::string table =
      "\\trowd\\trhdr\\cellx3000\\cellx6000\n\\pard\\intbl Header A\\cell Header B\\cell\\row\n";
  for (int i = 0; i < 80; ++i) {
    table += "\\trowd\\cellx3000\\cellx6000\n\\pard\\intbl Row " + std::to_string(i) +
             "\\cell Value\\cell\\row\n";
  }
  rtf::Document doc = Doc(table + "\\pard\\par");
  DocumentLayout layout(doc);
  ASSERT_EQ(layout.PageCount(), 2u);
  EXPECT_EQ(FindText(layout.TextsOf(1), "Header A"), nullptr);
  layout.SetRepeatHeaderRows(true);
  ASSERT_EQ(layout.PageCount(), 2u);
  const auto texts = layout.TextsOf(1);
  const TextBox* header = FindText(texts, "Header A");
  ASSERT_NE(header, nullptr);
  EXPECT_NEAR(header->top, 72, 0.01);
  for (const TextBox& box : texts) EXPECT_GE(box.top, header->top);
}

TEST(DocumentLayoutTest, PageFieldsShowTheLayoutsNumbers) {
  rtf::Document doc =
      Doc("{\\footer\\pard\\plain Page {\\field{\\*\\fldinst PAGE}{\\fldrslt 9}} of "
          "{\\field{\\*\\fldinst NUMPAGES}{\\fldrslt 9}}\\par}"
          "\\pard One\\par\\page Two\\par\\page Three\\par");
  DocumentLayout layout(doc);
  ASSERT_EQ(layout.PageCount(), 3u);
  const auto texts = layout.TextsOf(1);
  std::string footer;
  for (const TextBox& box : texts) {
    if (box.top > 600) footer += box.text + "|";
  }
  EXPECT_EQ(footer, "Page|2|of|3|");
}

// A footer "Page N of M", and what the footers of all pages show.
const std::string kPageOfPagesFooter =
    "{\\footer\\pard\\plain Page {\\field{\\*\\fldinst PAGE}{\\fldrslt 9}} of "
    "{\\field{\\*\\fldinst NUMPAGES}{\\fldrslt 9}}\\par}";

std::string FooterNumbers(DocumentLayout& layout) {
  std::string numbers;
  for (std::size_t page = 0; page < layout.PageCount(); ++page) {
    for (const TextBox& box : layout.TextsOf(page)) {
      if (box.top > 600) numbers += box.text + (box.text == "of" ? " " : "");
    }
    numbers += "|";
  }
  return numbers;
}

TEST(DocumentLayoutTest, PageNumbersRestartWhereASectionAsksFromItsFirstPage) {
  // \pgnstarts is not followed, as LibreOffice does not; a continuous
  // section that starts within page 2 restarts from page 3.
  rtf::Document doc =
      Doc("\\sectd" + kPageOfPagesFooter +
          "\\pard One\\par\\page Two\\par"
          "\\sect\\sectd\\sbkpage\\pgnrestart\\pgnstarts5\\pard Three\\par\\page "
          "Four\\par\\sect\\sectd\\sbknone\\pgnrestart\\pard Five\\par\\page Six\\par");
  DocumentLayout layout(doc);
  ASSERT_EQ(layout.PageCount(), 5u);
  EXPECT_EQ(FooterNumbers(layout), "Page1of 5|Page2of 5|Page1of 5|Page2of 5|Page1of 5|");
}

// A right-aligned page number ends at the margin however many digits it has.
TEST(DocumentLayoutTest, AlignedPageNumbersTakeTheRoomOfTheirDigits) {
  std::string body = "\\pard One\\par";
  for (int page = 2; page <= 12; ++page) body += "\\page Text\\par";
  rtf::Document doc =
      Doc("{\\header\\pard\\plain\\qr Page {\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}\\par}" + body);
  DocumentLayout layout(doc);
  ASSERT_EQ(layout.PageCount(), 12u);
  for (const std::size_t page : {0u, 11u}) {
    const auto texts = layout.TextsOf(page);
    const TextBox* number = FindText(texts, std::to_string(page + 1));
    ASSERT_NE(number, nullptr);
    EXPECT_NEAR(number->x + number->width, 72 + 468, 0.01) << "page " << page + 1;
  }
}

TEST(DocumentLayoutTest, OddAndEvenSectionBreaksCountTheSkippedPageWithoutShowingIt) {
  // "Three" would be page 3: an even start makes it page 4. "Four" restarts
  // at 1, odd already. "Five" would be 2: an odd start makes it 3.
  rtf::Document doc =
      Doc("\\sectd" + kPageOfPagesFooter +
          "\\pard One\\par\\page Two\\par\\sect\\sectd\\sbkeven\\pard Three\\par"
          "\\sect\\sectd\\sbkodd\\pgnrestart\\pard Four\\par\\sect\\sectd\\sbkodd\\pard Five\\par");
  DocumentLayout layout(doc);
  ASSERT_EQ(layout.PageCount(), 5u);
  EXPECT_EQ(FooterNumbers(layout), "Page1of 7|Page2of 7|Page4of 7|Page1of 7|Page3of 7|");
}

// Boxed paragraphs one below the other share one frame, as LibreOffice
// draws them: their spacing stays, the border room between them goes. A
// different indent makes a frame of its own. (Gaps as LibreOffice's PDF
// places the lines: 31.8 and 38.8 pt.)
TEST(DocumentLayoutTest, ParagraphsWithTheSameBordersShareOneFrame) {
  const std::string box = "\\sb120\\sa240\\box\\brdrs\\brdrw10\\brsp60 ";
  rtf::Document doc = Doc("\\pard" + box + "First\\par Second\\par\\pard\\li720" + box +
                          "Indented\\par\\pard" + box + "Other\\par");
  DocumentLayout layout(doc);
  const auto texts = layout.TextsOf(0);
  const auto top = [&](const char* word) { return FindText(texts, word)->top; };
  EXPECT_NEAR(top("Second") - top("First"), 31.8, 0.1);
  EXPECT_NEAR(top("Other") - top("Indented"), 38.8, 0.1);
}

TEST(DocumentLayoutTest, FirstPageHeaderAndTallHeadersPushTheBodyDown) {
  std::string header = "{\\header\\pard\\plain Every page\\par}";
  header +=
      "{\\headerf\\pard\\plain First page\\par\\pard Second line\\par Third line\\par "
      "Fourth line\\par Fifth line\\par}";
  rtf::Document doc = Doc("\\titlepg\\headery360" + header + "\\pard One\\par\\page Two\\par");
  DocumentLayout layout(doc);
  ASSERT_EQ(layout.PageCount(), 2u);
  const auto first = layout.TextsOf(0);
  const auto second = layout.TextsOf(1);
  EXPECT_NE(FindText(first, "First page"), nullptr);
  EXPECT_EQ(FindText(first, "Every page"), nullptr);
  EXPECT_NE(FindText(second, "Every page"), nullptr);
  EXPECT_NEAR(FindText(second, "Every page")->top, 18, 0.01);
  // Five header lines from 18 pt reach below the 72 pt margin: the body starts under them.
  EXPECT_GT(FindText(first, "One")->top, FindText(first, "Fifth line")->top);
  EXPECT_NEAR(FindText(second, "Two")->top, 72, 0.01);
}

TEST(DocumentLayoutTest, EverySectionsFirstPageHasItsFirstPageHeader) {
  const std::string headers =
      "{\\header\\pard\\plain Every page\\par}{\\headerf\\pard\\plain First page\\par}";
  rtf::Document doc = Doc("\\sectd" + headers + "\\pard One\\par\\sect\\sectd\\titlepg" + headers +
                          "\\pard Two\\par\\page Three\\par");
  DocumentLayout layout(doc);
  ASSERT_EQ(layout.PageCount(), 3u);
  EXPECT_NE(FindText(layout.TextsOf(0), "Every page"), nullptr);
  EXPECT_NE(FindText(layout.TextsOf(1), "First page"), nullptr);
  EXPECT_NE(FindText(layout.TextsOf(2), "Every page"), nullptr);
}

TEST(DocumentLayoutTest, DrawsOntoAnImageSurface) {
  rtf::Document doc =
      Doc("\\trowd\\clbrdrt\\brdrs\\brdrw20\\cellx3000\n\\pard\\intbl\\plain\\fs40 Ink\\cell\\row");
  DocumentLayout layout(doc);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 612, 792);
  cairo_t* cr = cairo_create(surface);
  layout.DrawPage(cr, 0);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  auto dark = [&](int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) count += data[y * stride + x * 4] < 128;
    return count;
  };
  EXPECT_EQ(dark(0, 0, 612, 60), 0);      // white paper above the margin
  EXPECT_GT(dark(80, 71, 200, 73), 100);  // the top border
  EXPECT_GT(dark(72, 74, 120, 100), 50);  // the text
  cairo_surface_destroy(surface);
}

std::string RedPngHex() {
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 4);
  cairo_t* cr = cairo_create(image);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string png;
  cairo_surface_write_to_png_stream(
      image,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(image);
  std::string hex;
  for (const unsigned char c : png) {
    hex += "0123456789abcdef"[c >> 4];
    hex += "0123456789abcdef"[c & 15];
  }
  return hex;
}

// Office programs shape a space with the words around it: "P" and a space
// kern in Times New Roman, so the word after "GBP " starts where LibreOffice
// puts it (23.68 pt after "GBP" at 11 pt), not a whole space width later.
TEST(DocumentLayoutTest, ASpaceTakesTheKerningOfTheLettersBesideIt) {
  rtf::Document doc = Doc("\\pard\\plain\\fs22 GBP {\\cf1 2,500} net\\par");
  DocumentLayout layout(doc);
  const std::vector<TextBox> texts = layout.TextsOf(0);
  const TextBox* before = FindText(texts, "GBP");
  const TextBox* after = FindText(texts, "2,500");
  ASSERT_TRUE(before && after);
  EXPECT_NEAR(after->x - before->x, 23.68, 0.1);
}

TEST(DocumentLayoutTest, PicturesAreDrawnAtTheirGoalSize) {
  // 1 inch square picture, scaled to 200% wide: 144 x 72 pt, on the first line.
  rtf::Document doc =
      Doc("\\pard\\plain {\\pict\\pngblip\\picw4\\pich4\\picwgoal1440\\pichgoal1440"
          "\\picscalex200 " +
          RedPngHex() +
          "}\\par{\\pict\\wmetafile8\\picwgoal720"
          "\\pichgoal720 0102}\\par Text\\par");
  DocumentLayout layout(doc);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 612, 792);
  cairo_t* cr = cairo_create(surface);
  layout.DrawPage(cr, 0);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const auto* data = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface));
  const int stride = cairo_image_surface_get_stride(surface) / 4;
  auto pixel = [&](int x, int y) { return data[y * stride + x] & 0xFFFFFF; };
  const int top = static_cast<int>(72 + 12 * 0.0425);  // below the line's gap
  EXPECT_EQ(pixel(80, top + 30), 0xFF0000u);
  EXPECT_EQ(pixel(72 + 140, top + 30), 0xFF0000u);
  EXPECT_EQ(pixel(72 + 150, top + 30), 0xFFFFFFu);
  EXPECT_EQ(pixel(80, top + 80), 0xFFFFFFu);
  cairo_surface_destroy(surface);
  // The metafile is an empty frame of its size: the text comes below both.
  EXPECT_GE(FindText(layout.TextsOf(0), "Text")->top, 72 + 72 + 36 - 0.01);
}

std::uint32_t PixelAt(cairo_surface_t* surface, int x, int y) {
  const auto* data = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface));
  return data[y * (cairo_image_surface_get_stride(surface) / 4) + x] & 0xFFFFFF;
}

cairo_surface_t* DrawFirstPage(DocumentLayout& layout) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 612, 792);
  cairo_t* cr = cairo_create(surface);
  layout.DrawPage(cr, 0);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

// Double spacing adds one line of text to a picture's line, not its height.
TEST(DocumentLayoutTest, ProportionalSpacingStretchesAPictureLineByItsTextOnly) {
  const auto pictureLine = [](const std::string& spacing) {
    rtf::Document doc = Doc("\\pard\\plain" + spacing +
                            " {\\pict\\pngblip\\picw4\\pich4\\picwgoal1440\\pichgoal720 " +
                            RedPngHex() + "}\\par\\pard\\plain Below\\par");
    DocumentLayout layout(doc);
    return FindText(layout.TextsOf(0), "Below")->top - 72;
  };
  const double single = pictureLine("");
  EXPECT_NEAR(single, 36, 0.01);
  const double textLine = 12 * (1825 + 443 + 87) / 2048.0;
  EXPECT_NEAR(pictureLine("\\sl480\\slmult1"), single + textLine, 0.06);
  EXPECT_NEAR(pictureLine("\\sl360\\slmult1"), single + textLine / 2, 0.06);
}

TEST(DocumentLayoutTest, ShapePicturesFloatAtTheirOffsetsWithoutTakingRoom) {
  // 1 x 1 inch, 0.5 inch right of the column and 0.25 inch below the
  // paragraph's top; a second one at the page's corner. The fill picture
  // and the shape's fallback picture are not drawn.
  const std::string shape =
      "{\\shp{\\*\\shpinst\\shpleft720\\shptop360\\shpright2160\\shpbottom1800\\shpwr3"
      "{\\sp{\\sn fillBlip}{\\sv {\\pict\\pngblip\\picwgoal7200\\pichgoal7200 " +
      RedPngHex() + "}}}{\\sp{\\sn pib}{\\sv {\\pict\\pngblip\\picw4\\pich4 " + RedPngHex() +
      "}}}}{\\shprslt{\\pict\\pngblip\\picwgoal7200\\pichgoal7200 " + RedPngHex() + "}}}";
  const std::string atCorner =
      "{\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright400\\shpbottom400\\shpbxpage\\shpbxignore"
      "\\shpbypage\\shpbyignore{\\sp{\\sn posrelh}{\\sv 1}}{\\sp{\\sn posrelv}{\\sv 1}}"
      "{\\sp{\\sn pib}{\\sv {\\pict\\pngblip\\picw4\\pich4 " +
      RedPngHex() + "}}}}}";
  rtf::Document doc = Doc("\\pard\\plain First " + shape + atCorner + "line\\par After\\par");
  rtf::Document plain = Doc("\\pard\\plain First line\\par After\\par");
  DocumentLayout layout(doc);
  DocumentLayout reference(plain);
  EXPECT_NEAR(FindText(layout.TextsOf(0), "After")->top,
              FindText(reference.TextsOf(0), "After")->top, 0.01);
  cairo_surface_t* surface = DrawFirstPage(layout);
  EXPECT_EQ(PixelAt(surface, 72 + 36 + 4, 72 + 18 + 4), 0xFF0000u);
  EXPECT_EQ(PixelAt(surface, 72 + 36 + 68, 72 + 18 + 68), 0xFF0000u);
  EXPECT_EQ(PixelAt(surface, 72 + 36 - 4, 72 + 18 + 30), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(surface, 72 + 36 + 30, 72 + 18 + 76), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(surface, 5, 5), 0xFF0000u);
  EXPECT_EQ(PixelAt(surface, 25, 25), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(surface, 300, 400), 0xFFFFFFu);  // no fill or fallback picture
  cairo_surface_destroy(surface);
}

// A floating picture covers the text under it unless it lies behind the text
// (\shpfblwtxt1, or the fBehindDocument property).
TEST(DocumentLayoutTest, FloatingPicturesInFrontOfTheTextCoverIt) {
  struct Case {
    std::string placement;
    bool textShows;
  };
  const std::vector<Case> cases = {
      {"", false},
      {"\\shpfblwtxt0", false},
      {"\\shpfblwtxt1", true},
      {"{\\sp{\\sn fBehindDocument}{\\sv 1}}", true},
  };
  for (const Case& c : cases) {
    // 2 x 0.5 inch over the start of a line of capitals.
    rtf::Document doc =
        Doc("\\pard\\plain\\fs28 {\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright2880"
            "\\shpbottom720" +
            c.placement + "{\\sp{\\sn pib}{\\sv {\\pict\\pngblip\\picw4\\pich4 " + RedPngHex() +
            "}}}}}HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH\\par");
    DocumentLayout layout(doc);
    cairo_surface_t* surface = DrawFirstPage(layout);
    int textPixels = 0;
    for (int y = 74; y < 106; ++y) {
      for (int x = 74; x < 214; ++x) textPixels += PixelAt(surface, x, y) != 0xFF0000u;
    }
    EXPECT_EQ(textPixels > 0, c.textShows) << c.placement << ": " << textPixels;
    cairo_surface_destroy(surface);
  }
}

TEST(DocumentLayoutTest, TextBoxesShowTheirTextInsideTheirFrame) {
  // 3 x 1 inch, 1 inch right of the column and 0.5 inch below the paragraph's
  // top; the shape in its text is not drawn.
  rtf::Document doc =
      Doc("\\pard\\plain First {\\shp{\\*\\shpinst\\shpleft1440\\shptop720\\shpright5760"
          "\\shpbottom2160{\\sp{\\sn shapeType}{\\sv 202}}{\\shptxt \\pard\\plain Boxed text\\par "
          "{\\shp{\\*\\shpinst{\\shptxt Inner\\par}}}Second\\par}}}line\\par After\\par");
  rtf::Document plain = Doc("\\pard\\plain First line\\par After\\par");
  DocumentLayout layout(doc);
  DocumentLayout reference(plain);
  EXPECT_NEAR(FindText(layout.TextsOf(0), "After")->top,
              FindText(reference.TextsOf(0), "After")->top, 0.01);
  const std::vector<TextBox> texts = layout.TextsOf(0);
  const TextBox* boxed = FindText(texts, "Boxed");
  ASSERT_NE(boxed, nullptr);
  EXPECT_NEAR(boxed->x, 72 + 72 + 7.2, 0.01);
  EXPECT_NEAR(boxed->top, 72 + 36 + 3.6, 0.01);
  EXPECT_GT(FindText(texts, "Second")->top, boxed->top + 10);
  EXPECT_EQ(FindText(texts, "Inner"), nullptr);
  const std::vector<RuleBox> rules = layout.RulesOf(0);
  EXPECT_EQ(rules.size(), 4u);
  EXPECT_TRUE(std::any_of(rules.begin(), rules.end(), [](const RuleBox& rule) {
    return std::abs(rule.x0 - 144) < 0.01 && std::abs(rule.x1 - 144) < 0.01 &&
           std::abs(rule.y0 - 108) < 0.01 && std::abs(rule.y1 - 180) < 0.01;
  }));
}

constexpr const char* kListTables =
    "{\\*\\listtable{\\list{\\listlevel\\levelnfc0\\levelstartat1\\levelfollow0"
    "{\\leveltext\\'02\\'00.;}\\fi-360\\li720}{\\listlevel\\levelnfc4\\levelstartat1"
    "\\levelfollow0{\\leveltext\\'04\\'00.\\'01);}\\fi-360\\li1440}{\\listlevel\\levelnfc2"
    "\\levelstartat1\\levelfollow1{\\leveltext\\'02\\'02.;}\\fi-360\\li2160}\\listid7}"
    "{\\list{\\listlevel\\levelnfc1\\levelstartat4\\levelfollow0{\\leveltext\\'03(\\'00);}"
    "\\fi-720\\li1080}\\listid8}{\\list{\\listlevel\\levelnfc3\\levelstartat26\\levelfollow2"
    "{\\leveltext\\'02\\'00.;}}\\listid9}{\\list{\\listlevel\\levelnfc23\\levelfollow0"
    "{\\leveltext\\'01\\u-3913 ?;}\\f0\\fi-360\\li720}\\listid10}}"
    "{\\*\\listoverridetable{\\listoverride\\listid7\\ls1}{\\listoverride\\listid8\\ls2}"
    "{\\listoverride\\listid9\\ls3}{\\listoverride\\listid10\\ls4}}";

std::vector<std::string> TextsInOrder(DocumentLayout& layout) {
  std::vector<std::string> texts;
  for (const TextBox& box : layout.TextsOf(0)) texts.push_back(box.text);
  return texts;
}

TEST(DocumentLayoutTest, ListLabelsComeFromTheListTableWhenTheWriterGaveNone) {
  rtf::Document doc = Doc(std::string(kListTables) +
                          "\\pard\\ls1 One\\par"
                          "\\pard\\ls1\\ilvl1 Two\\par"
                          "\\pard\\ls1\\ilvl1 Three\\par"
                          "\\pard\\ls1\\ilvl2 Four\\par"
                          "\\pard\\ls1 Five\\par"
                          "\\pard\\ls1\\ilvl1 Six\\par"
                          "\\pard Plain\\par"
                          "\\pard\\ls2 Seven\\par"
                          "\\pard\\ls2 Eight\\par"
                          "\\pard\\ls3 Nine\\par"
                          "\\pard\\ls3 Ten\\par"
                          "\\pard\\ls4 Eleven\\par"
                          "\\pard\\ls1 Twelve\\par"
                          "\\pard\\ls99 Nowhere\\par"
                          "\\pard\\ls1\\ilvl8 Deep\\par");
  DocumentLayout layout(doc);
  const std::vector<std::string> expected = {
      "1.",     "One",    "1.a)",   "Two",    "1.b)", "Three",  "i. Four", "2.",
      "Five",   "2.a)",   "Six",    "Plain",  "(IV)", "Seven",  "(V)",     "Eight",
      "Z.Nine", "AA.Ten", "\u2022", "Eleven", "3.",   "Twelve", "Nowhere", "Deep"};
  EXPECT_EQ(TextsInOrder(layout), expected);
  // The level's indents: the label at li+fi, the text at li after the tab.
  EXPECT_NEAR(FindText(layout.TextsOf(0), "1.")->x, 72 + 18, 0.01);
  EXPECT_NEAR(FindText(layout.TextsOf(0), "One")->x, 72 + 36, 0.01);
  EXPECT_NEAR(FindText(layout.TextsOf(0), "(IV)")->x, 72 + 18, 0.01);
  EXPECT_NEAR(FindText(layout.TextsOf(0), "Seven")->x, 72 + 54, 0.01);
}

// The first label a one-level list of format `format` starting at `start`
// shows, the template being "%1.".
std::string FirstLabel(int format, int start) {
  rtf::Document doc =
      Doc("{\\*\\listtable{\\list{\\listlevel\\levelnfc" + std::to_string(format) +
          "\\levelstartat" + std::to_string(start) +
          "\\levelfollow1{\\leveltext\\'02\\'00.;}}\\listid1}}"
          "{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}\\pard\\ls1 Item\\par");
  DocumentLayout layout(doc);
  const std::vector<TextBox> texts = layout.TextsOf(0);
  if (texts.empty()) return std::string();
  const std::string& line = texts.front().text;
  return line.substr(0, line.rfind(" Item"));
}

TEST(DocumentLayoutTest, ListNumberFormatsShowTheirNumbers) {
  struct Case {
    int format, start;
    const char* label;
  };
  const Case cases[] = {
      {5, 1, "1st."},
      {5, 12, "12th."},
      {5, 22, "22nd."},
      {5, 113, "113th."},
      {5, 123, "123rd."},
      {6, 3, "Three."},
      {6, 21, "Twenty-one."},
      {6, 100, "One hundred."},
      {6, 1001, "One thousand and one."},
      {6, 12345, "Twelve thousand three hundred forty-five."},
      {7, 2, "Second."},
      {7, 40, "Fortieth."},
      {7, 112, "One hundred twelfth."},
      {7, 2500, "Two thousand five hundredth."},
      {22, 3, "03."},
      {22, 12, "12."},
      // Scripts without digits of ours show only the template's text.
      {9, 3, "."},
      {58, 3, "."},
      {255, 3, "."},
      // Formats the layout does not know are decimal.
      {14, 3, "3."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FirstLabel(c.format, c.start), c.label) << c.format << " at " << c.start;
  }
}

// Two overrides of list 1 (one restarting at five, one with a level of its
// own), one of list 2, and a plain one of list 1.
constexpr const char* kOverrides =
    "{\\*\\listtable{\\list{\\listlevel\\levelnfc0\\levelstartat1\\levelfollow1"
    "{\\leveltext\\'02\\'00.;}}{\\listlevel\\levelnfc4\\levelstartat1\\levelnorestart1"
    "\\levellegal1\\levelfollow1{\\leveltext\\'04\\'00.\\'01);}}\\listid1}"
    "{\\list{\\listlevel\\levelnfc3\\levelstartat1\\levelfollow1{\\leveltext\\'02\\'00.;}}"
    "\\listid2}}{\\*\\listoverridetable"
    "{\\listoverride\\listid1\\listoverridecount1{\\lfolevel\\listoverridestartat"
    "\\levelstartat5}\\ls1}"
    "{\\listoverride\\listid1\\listoverridecount1{\\lfolevel\\listoverridestartat"
    "{\\listlevel\\levelnfc1\\levelstartat9\\levelfollow1{\\leveltext\\'02\\'00);}}}\\ls2}"
    "{\\listoverride\\listid2\\ls3}{\\listoverride\\listid1\\ls4}"
    "{\\listoverride\\listid1\\listoverridecount1{\\lfolevel\\levelstartat7}\\ls5}}";

TEST(DocumentLayoutTest, OverridesOfOneListCountOnTogether) {
  struct Case {
    const char* body;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      // The first override's start counts; the next override of the same
      // list goes on from there in its own format.
      {"\\pard\\ls1 A\\par\\pard\\ls2 B\\par\\pard\\ls4 C\\par", {"5.", "VI)", "7."}},
      // A start of its own counts only while the list has not begun.
      {"\\pard\\ls4 A\\par\\pard\\ls1 B\\par", {"1.", "2."}},
      {"\\pard\\ls2 A\\par\\pard\\ls4 B\\par", {"IX)", "10."}},
      // Without \listoverridestartat the override's start is not one.
      {"\\pard\\ls5 A\\par", {"1."}},
      // Interleaved lists keep their own numbers, level by level.
      {"\\pard\\ls4 A\\par\\pard\\ls3 B\\par\\pard\\ls4\\ilvl1 C\\par\\pard\\ls3 D\\par"
       "\\pard\\ls4\\ilvl1 E\\par",
       {"1.", "A.", "1.a)", "B.", "1.b)"}},
      // A deeper level starts again under a new number, \levelnorestart or
      // not, and \levellegal leaves the formats as they are.
      {"\\pard\\ls4 A\\par\\pard\\ls4\\ilvl1 B\\par\\pard\\ls4 C\\par\\pard\\ls4\\ilvl1 D\\par",
       {"1.", "1.a)", "2.", "2.a)"}},
      // Numbers go on after a table and across sections.
      {"\\pard\\ls4 A\\par\\trowd\\cellx2000\\pard\\intbl\\ls4 B\\cell\\row"
       "\\pard\\ls4 C\\par\\sect\\sectd\\sbkpage\\pard\\ls4 D\\par",
       {"1.", "2.", "3.", "4."}},
  };
  for (const Case& c : cases) {
    rtf::Document doc = Doc(std::string(kOverrides) + c.body);
    DocumentLayout layout(doc);
    std::vector<std::string> labels;
    for (std::size_t page = 0; page < layout.PageCount(); ++page) {
      // Each paragraph is one box: its label, a space and its letter.
      for (const TextBox& box : layout.TextsOf(page)) {
        labels.push_back(box.text.substr(0, box.text.find(' ')));
      }
    }
    EXPECT_EQ(labels, c.labels) << c.body;
  }
}

TEST(DocumentLayoutTest, ListLabelsAlignAtTheirPlaceAsTheLevelSays) {
  struct Case {
    const char* justification;  // \leveljc
    const char* label;          // the writer's, or none
    double anchor;              // of the label's width: 0 starts, 0.5 centres, 1 ends at its place
    double text;                // where the text after the label's tab starts
  };
  const Case cases[] = {
      // Left-aligned, the label passes the indent and its tab goes on to
      // the next default stop.
      {"0", "", 0, 72 + 72},
      {"1", "", 0.5, 72 + 36},
      {"2", "", 1, 72 + 36},
      {"2", "VIII.", 1, 72 + 36},
      {"1", "{\\b VIII.}", 0.5, 72 + 36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.justification) + " " + c.label);
    const std::string written = *c.label ? std::string("{\\listtext ") + c.label + "\\tab}" : "";
    rtf::Document doc = Doc(
        std::string("{\\*\\listtable{\\list{\\listlevel\\levelnfc1\\leveljc") + c.justification +
        "\\levelstartat8\\levelfollow0{\\leveltext\\'02\\'00.;}\\fi-360\\li720}\\listid1}}"
        "{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}\\pard" +
        written + "\\ls1\\fi-360\\li720 Item\\par");
    DocumentLayout layout(doc);
    const std::vector<TextBox> texts = layout.TextsOf(0);
    const TextBox* label = FindText(texts, "VIII.");
    ASSERT_NE(label, nullptr);
    // The label's place is where the first line starts.
    EXPECT_NEAR(label->x + c.anchor * label->width, 72 + 18, 0.01);
    EXPECT_NEAR(FindText(texts, "Item")->x, c.text, 0.01);
  }
}

TEST(DocumentLayoutTest, ListParagraphsKeepTheIndentsTheyGive) {
  struct Case {
    const char* indents;
    double label, text;
  };
  const Case cases[] = {
      {"", 72 + 18, 72 + 36},           // the level's: first line -360, left 720
      {"\\fi-720", 72, 72 + 36},        // the level's left indent
      {"\\li1440", 72 + 72, 72 + 108},  // no first-line indent from the level
      {"\\fi0\\li0", 72, 72 + 36},      // zeros of its own
      {"\\fi-360\\li1080", 72 + 36, 72 + 54},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.indents);
    rtf::Document doc = Doc(std::string(kListTables) + "\\pard\\ls1" + c.indents + " One\\par");
    DocumentLayout layout(doc);
    const std::vector<TextBox> texts = layout.TextsOf(0);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NEAR(texts[0].x, c.label, 0.01);
    EXPECT_NEAR(texts[1].x, c.text, 0.01);
  }
}

TEST(DocumentLayoutTest, AGeneratedLabelIsItalicAsItsLevelSays) {
  // The width of the label "A." when the level says `level` of the paragraph `paragraph`.
  auto labelWidth = [](const std::string& level, const std::string& paragraph) {
    rtf::Document doc = Doc("{\\*\\listtable{\\list{\\listlevel\\levelnfc3\\levelfollow0" + level +
                            "{\\leveltext\\'02\\'00.;}}\\listid1}}{\\*\\listoverridetable"
                            "{\\listoverride\\listid1\\ls1}}\\pard\\ls1" +
                            paragraph + " Item\\par");
    DocumentLayout layout(doc);
    const std::vector<TextBox> texts = layout.TextsOf(0);
    return texts.empty() ? 0.0 : texts.front().width;
  };
  const double upright = labelWidth("", "");
  // Italic "A" is narrower than upright "A" in Times New Roman's metrics.
  EXPECT_LT(labelWidth("\\i", ""), upright - 1);
  EXPECT_NEAR(labelWidth("\\i0", "\\i"), upright, 0.01);
  EXPECT_LT(labelWidth("", "\\i"), upright - 1);
}

TEST(DocumentLayoutTest, AWritersOwnLabelWinsOverTheListTable) {
  rtf::Document doc = Doc(std::string(kListTables) +
                          "\\pard{\\listtext 7.\\tab}\\ls1\\fi-360\\li720 One\\par"
                          "\\pard\\ls1\\fi-360\\li720 Two\\par"
                          "\\pard{\\pntext (a)\\tab}{\\*\\pn\\pnlvlbody\\pndec}Three\\par");
  DocumentLayout layout(doc);
  const std::vector<std::string> expected = {"7.", "One", "2.", "Two", "(a)", "Three"};
  EXPECT_EQ(TextsInOrder(layout), expected);
}

TEST(DocumentLayoutTest, OldParagraphNumberingCountsOnUntilAnUnnumberedParagraph) {
  const std::string upperRoman = "{\\*\\pn\\pnlvlbody\\pnucrm\\pnstart3{\\pntxtb [}{\\pntxta ]}}";
  rtf::Document doc = Doc("\\pard" + upperRoman + "\\fi-360\\li720 One\\par\\pard" + upperRoman +
                          "\\fi-360\\li720 Two\\par"
                          "\\pard{\\*\\pn\\pnlvlblt{\\pntxtb -}}\\fi-360\\li720 Dash\\par"
                          "\\pard Plain\\par\\pard" +
                          upperRoman + "Again\\par");
  DocumentLayout layout(doc);
  const std::vector<std::string> expected = {"[III]", "One",   "[IV]",  "Two",  "-",
                                             "Dash",  "Plain", "[III]", "Again"};
  EXPECT_EQ(TextsInOrder(layout), expected);
}

// --- the filled invoice: reuse and laziness --------------------------------

TEST(DocumentLayoutTest, CellWriteLaysOutOnlyTheTouchedRowAgain) {
  rtf::Document doc = layouttest::FilledInvoice(300);
  DocumentLayout layout(doc);
  const std::size_t pages = layout.PageCount();
  ASSERT_GE(pages, 5u);
  const std::size_t before = layout.BlocksLaidOut();
  const auto firstPage = layout.TextsOf(0);
  doc.SetCellText(0, 200, 0, U16("Изменённый товар"));
  layout.Refresh();
  EXPECT_EQ(layout.PageCount(), pages);
  EXPECT_EQ(layout.BlocksLaidOut(), before + 1);
  std::size_t shownOn = pages;
  for (std::size_t page = 0; page < pages; ++page) {
    if (FindText(layout.TextsOf(page), "Изменённый")) shownOn = page;
  }
  EXPECT_LT(shownOn, pages);
  EXPECT_GT(shownOn, 0u);
  const auto again = layout.TextsOf(0);
  ASSERT_EQ(again.size(), firstPage.size());
  for (std::size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i].text, firstPage[i].text);
}

TEST(DocumentLayoutTest, InsertedRowsMoveTheRestDown) {
  rtf::Document doc = layouttest::FilledInvoice(10);
  DocumentLayout layout(doc);
  ASSERT_EQ(layout.PageCount(), 1u);
  const std::size_t before = layout.BlocksLaidOut();
  for (int i = 0; i < 40; ++i) doc.InsertRowBefore(0, 3);
  layout.Refresh();
  EXPECT_EQ(layout.PageCount(), 2u);
  // The new rows, and nothing else, were laid out.
  EXPECT_EQ(layout.BlocksLaidOut(), before + 40);
  EXPECT_NE(FindText(layout.TextsOf(1), "Товар номер 10 "), nullptr);
}

TEST(DocumentLayoutTest, FirstPageIsLaidOutWithoutTheRest) {
  rtf::Document doc = layouttest::FilledInvoice(2000);
  DocumentLayout layout(doc);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 100);
  cairo_t* cr = cairo_create(surface);
  layout.DrawPage(cr, 0);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  EXPECT_LT(layout.BlocksLaidOut(), 200u);
  EXPECT_EQ(layout.PagesLaidOut(), 1u);
  EXPECT_FALSE(layout.LaidOutToEnd());
  EXPECT_GT(layout.PageCount(), 40u);
  EXPECT_TRUE(layout.LaidOutToEnd());
  EXPECT_EQ(layout.PagesLaidOut(), layout.PageCount());
  EXPECT_GT(layout.BlocksLaidOut(), 2000u);
}

}  // namespace
}  // namespace zn::layout
