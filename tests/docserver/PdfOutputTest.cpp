// PDF out of the document server: SaveAs with the word processor's FileFormat
// numbers through the automation object model, and the writers themselves,
// read back with poppler's tools.
#include <cairo-pdf.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "docserver/layout/DocumentLayout.h"
#include "docserver/objects/WordObjects.h"
#include "docserver/output/PdfFontWidths.h"
#include "docserver/output/PdfWriter.h"
#include "docserver/rtf/RtfDocument.h"
#include "platform/automation/Automation.h"
#include "tests/apps/Processes.h"
#include "tests/docserver/DispatchDriver.h"
#include "tests/docserver/DocTestSupport.h"
#include "tests/docserver/WordLibrary.h"

namespace zn::doctest {
namespace {

using namespace automation;
using namespace std::chrono_literals;

constexpr std::int32_t kFormatRtf = 6;
constexpr std::int32_t kFormatPdf = 17;

std::string TemplatePath(const char* name) {
  return std::string(ZN_TEMPLATES_DIR) + "/" + name;
}

// What poppler reads as the text of a PDF; empty when it is no PDF.
std::string PdfText(const std::string& path) {
  const auto run = apps_e2e::RunToEnd({.args = {"pdftotext", "-enc", "UTF-8", path, "-"}}, 60s);
  return run.exitCode == 0 ? run.output : std::string();
}

std::string PdfTool(const char* tool, const std::string& path) {
  return apps_e2e::RunToEnd({.args = {tool, path}}, 60s).output;
}

// The value of one "Name:   value" line of pdfinfo.
std::string InfoField(const std::string& info, const std::string& name) {
  const std::size_t at = info.find("\n" + name + ":");
  if (at == std::string::npos) return {};
  const std::size_t begin = info.find_first_not_of(' ', at + name.size() + 2);
  return info.substr(begin, info.find('\n', begin) - begin);
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class PdfSaveAsTest : public testing::Test {
 protected:
  void SetUp() override {
    app_ = NewApplicationWith(TemplatePath("payment_order_filler/pp.rtf"));
    document_ = Chain(app_, {u"ActiveDocument"});
    ASSERT_NE(document_, nullptr);
  }
  void TearDown() override {
    if (document_) document_->Release();
    if (app_) app_->Release();
  }
  static IDispatch* NewApplicationWith(const std::string& path) {
    IDispatch* app = docserver::NewApplication({});
    EXPECT_TRUE(OpenDoc(app, U16(path)));
    return app;
  }
  // SaveAs(FileName, FileFormat) with FileFormat at its position or by name.
  CallResult SaveAs(const std::string& path, std::int32_t format, bool named) {
    BSTR name = SysAllocString(U16(path));
    CallResult result = Call(document_, u"SaveAs", DISPATCH_METHOD,
                             {MakeBstrRef(&name), MakeI4Ref(&format)}, named ? u"FileFormat" : u"");
    SysFreeString(name);
    return result;
  }

  ScratchFolder folder_;
  IDispatch* app_ = nullptr;
  IDispatch* document_ = nullptr;
};

TEST_F(PdfSaveAsTest, FileFormatChoosesPdfOrRtfAndTheNameStaysExact) {
  struct Case {
    const char* name;
    std::int32_t format;  // 0: no FileFormat argument
    bool named;
    bool pdf;
  };
  const Case cases[] = {
      {"positional", kFormatPdf, false, true},
      {"named.pdf", kFormatPdf, true, true},
      {"rtf by number.rtf", kFormatRtf, true, false},
      {"Платёжное поручение", 0, false, false},
  };
  for (const Case& c : cases) {
    const std::string path = folder_.File(c.name);
    if (c.format == 0) {
      ASSERT_TRUE(SaveDocAs(app_, U16(path))) << c.name;
    } else {
      const CallResult saved = SaveAs(path, c.format, c.named);
      ASSERT_TRUE(saved.ok()) << c.name << ": " << U8(saved.message);
    }
    const std::string bytes = ReadFile(path);
    if (c.pdf) {
      EXPECT_TRUE(bytes.starts_with("%PDF-")) << c.name;
      const std::string text = PdfText(path);
      EXPECT_NE(text.find("ПЛАТЁЖНОЕ ПОРУЧЕНИЕ"), std::string::npos) << c.name << ":\n" << text;
    } else {
      EXPECT_TRUE(bytes.starts_with("{\\rtf")) << c.name;
    }
  }
  // Nothing but the four files: no extension added, no temporary left.
  EXPECT_EQ(folder_.Entries().size(), std::size(cases));
}

TEST_F(PdfSaveAsTest, PdfReplacesAnExistingFileKeepingItsPermissions) {
  const std::string path = folder_.File("out.pdf");
  WriteFile(path, "old contents");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(SaveAs(path, kFormatPdf, true).ok());
  EXPECT_TRUE(ReadFile(path).starts_with("%PDF-"));
  EXPECT_EQ(ModeOf(path), 0640u);
  EXPECT_EQ(folder_.Entries().size(), 1u);
}

TEST_F(PdfSaveAsTest, FailuresAreErrorsThatLeaveTheFilesAlone) {
  const std::string existing = folder_.File("existing.pdf");
  WriteFile(existing, "keep me");
  struct Case {
    const char* what;
    std::string path;
    std::int32_t format;
    const char* message;
  };
  const Case cases[] = {
      {"a format this server does not write", existing, 16, "16"},
      {"a folder that does not exist", folder_.File("missing/out.pdf"), kFormatPdf, "Cannot write"},
  };
  for (const Case& c : cases) {
    const CallResult saved = SaveAs(c.path, c.format, false);
    EXPECT_EQ(saved.hr, DISP_E_EXCEPTION) << c.what;
    EXPECT_NE(U8(saved.message).find(c.message), std::string::npos) << U8(saved.message);
  }
  EXPECT_EQ(ReadFile(existing), "keep me");
  EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"existing.pdf"});
}

TEST_F(PdfSaveAsTest, FileFormatThatIsNoNumberIsATypeMismatch) {
  BSTR name = SysAllocString(U16(folder_.File("x.pdf")));
  BSTR format = SysAllocString(u"pdf please");
  const CallResult saved = Call(document_, u"SaveAs", DISPATCH_METHOD,
                                {MakeBstrRef(&name), MakeBstrRef(&format)}, u"FileFormat");
  SysFreeString(format);
  SysFreeString(name);
  EXPECT_EQ(saved.scode, DISP_E_TYPEMISMATCH);
  EXPECT_TRUE(folder_.Entries().empty());
}

TEST(PdfWriterTest, EveryPageWithItsFontsEmbeddedAndItsTextSearchable) {
  const rtf::Document document = rtf::Document::Load(TemplatePath("invoice_filler/sf.rtf"));
  layout::DocumentLayout layout(document);
  ScratchFolder folder;
  const std::string path = folder.File("invoice.pdf");
  output::WritePdf(document, path);
  const std::string info = PdfTool("pdfinfo", path);
  EXPECT_EQ(InfoField(info, "Pages"), std::to_string(layout.PageCount())) << info;
  // The invoice is landscape A4: 842 x 595 points.
  EXPECT_EQ(InfoField(info, "Page size"), "841.9 x 595.3 pts (A4)") << info;
  const std::string fonts = PdfTool("pdffonts", path);
  EXPECT_NE(fonts.find("Liberation"), std::string::npos) << fonts;
  EXPECT_EQ(fonts.find(" no  "), std::string::npos) << "every font embedded:\n" << fonts;
  EXPECT_NE(PdfText(path).find("СЧЁТ-ФАКТУРА"), std::string::npos);
  EXPECT_EQ(output::PdfBytes(document).substr(0, 5), "%PDF-");
}

// Text goes into the PDF in reading order, so that a word whose end is in
// another font ("Inc." bold, "," not) is still one word to a reader.
TEST(PdfWriterTest, TextKeepsItsReadingOrderAcrossFonts) {
  const rtf::Document document = rtf::Document::FromBytes(
      "{\\rtf1\\ansi{\\fonttbl{\\f0\\froman Times New Roman;}}\\pard\\plain Plain "
      "{\\b Bold Inc.}, {\\i italic}; end\\par}");
  ScratchFolder folder;
  const std::string path = folder.File("order.pdf");
  output::WritePdf(document, path);
  const std::string words =
      apps_e2e::RunToEnd({.args = {"pdftotext", "-bbox", path, "-"}}, 60s).output;
  EXPECT_NE(words.find(">Inc.,</word>"), std::string::npos) << words;
  EXPECT_NE(words.find(">italic;</word>"), std::string::npos) << words;
}

// Where poppler puts the left edge of `word` on the first page, or -1.
double PdfWordLeft(const std::string& path, const std::string& word) {
  const std::string words =
      apps_e2e::RunToEnd({.args = {"pdftotext", "-bbox", path, "-"}}, 60s).output;
  const std::size_t end = words.find(">" + word + "</word>");
  if (end == std::string::npos) return -1;
  const std::size_t at = words.rfind("xMin=\"", end);
  return at == std::string::npos ? -1 : std::stod(words.substr(at + 6));
}

// A viewer advances by the widths the PDF gives its fonts: with them cut to
// whole thousandths of an em, the text after 150 leader dots at 9 pt came
// 1.2 pt left of where the layout put it.
TEST(PdfWriterTest, AViewerPlacesTextWhereTheLayoutPutIt) {
  const rtf::Document document = rtf::Document::FromBytes(
      "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}\\paperw11906\\margl1134\\margr1134"
      "\\pard\\plain\\tqr\\tldot\\tx8222\\tqr\\tx9638\\f0\\fs18 A\\tab 4,29\\tab 19 %\\par}");
  layout::DocumentLayout layout(document);
  double laidOut = -1;
  for (const layout::TextBox& box : layout.TextsOf(0)) {
    if (box.text.starts_with("19")) laidOut = box.x;
  }
  ASSERT_GT(laidOut, 500);
  ScratchFolder folder;
  const std::string path = folder.File("leaders.pdf");
  output::WritePdf(document, path);
  EXPECT_NEAR(PdfWordLeft(path, "19"), laidOut, 0.05);
}

struct PdfWord {
  std::string text;
  double left = 0, right = 0;
};

// The words poppler reads on the first page, with their left and right edges.
std::vector<PdfWord> PdfWords(const std::string& path) {
  const std::string xml =
      apps_e2e::RunToEnd({.args = {"pdftotext", "-bbox", "-l", "1", path, "-"}}, 60s).output;
  std::vector<PdfWord> words;
  const auto number = [&](std::size_t from, const char* name) {
    return std::stod(xml.substr(xml.find(name, from) + std::strlen(name)));
  };
  for (std::size_t at = xml.find("<word "); at != std::string::npos;
       at = xml.find("<word ", at + 1)) {
    const std::size_t begin = xml.find('>', at) + 1;
    words.push_back({xml.substr(begin, xml.find("</word>", begin) - begin), number(at, "xMin=\""),
                     number(at, "xMax=\"")});
  }
  return words;
}

// Carlito (the face taken for Calibri) draws "tt", "ti", "ffi" and "ft" as
// one glyph each, which has no character of its own: the PDF still reads as
// the letters, at the places the layout gave the words.
TEST(PdfWriterTest, LigaturesReadAsTheirLetters) {
  const std::string words = "Written attention office effort fifty";
  const rtf::Document document = rtf::Document::FromBytes(
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Calibri;}}\\pard\\fs24 " + words + "\\par}");
  ScratchFolder folder;
  const std::string path = folder.File("ligatures.pdf");
  output::WritePdf(document, path);
  EXPECT_NE(PdfText(path).find(words), std::string::npos) << PdfText(path);
  layout::DocumentLayout layout(document);
  const auto laid = layout.TextsOf(0);
  const auto read = PdfWords(path);
  ASSERT_EQ(read.size(), 5u);
  for (const PdfWord& word : read) {
    const auto at = std::find_if(laid.begin(), laid.end(),
                                 [&](const layout::TextBox& box) { return box.text == word.text; });
    ASSERT_NE(at, laid.end()) << word.text;
    EXPECT_NEAR(word.left, at->x, 0.05) << word.text;
    EXPECT_NEAR(word.right - word.left, at->width, 0.05) << word.text;
  }
}

// A symbol font's character reads as its code in the private-use area, as
// LibreOffice writes it, wherever the document puts it; it is still
// drawn as the character it shows, in the office symbol face, where the
// layout put it.
TEST(PdfWriterTest, SymbolFontCharactersReadAsTheirCodesAndKeepTheirGlyphs) {
  const std::string fonts =
      "{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}"
      "{\\f1\\froman\\fcharset2 Symbol;}{\\f2\\fnil\\fcharset2 Wingdings;}}";
  const std::string lists =
      "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc23\\levelfollow0"
      "{\\leveltext\\'01\\u-3913 ?;}{\\levelnumbers;}\\f1\\fi-360\\li720}\\listid7}}"
      "{\\*\\listoverridetable{\\listoverride\\listid7\\listoverridecount0\\ls1}}";
  const struct {
    const char* name;
    std::string paragraph;
    const char* shown;   // the character the layout draws
    const char* readAs;  // what a reader of the PDF gets
  } cases[] = {
      {"list table's bullet", "\\pard\\ls1\\fi-360\\li720 Item\\par", "\u2022", "\uF0B7"},
      {"writer's label", "\\pard\\ls1\\fi-360\\li720{\\listtext\\f1 \\'b7\\tab}Item\\par", "\u2022",
       "\uF0B7"},
      {"byte in the text", "\\pard Item {\\f1\\'b7} Item\\par", "\u2022", "\uF0B7"},
      {"\\u in the text", "\\pard Item {\\f1\\u-3913?} Item\\par", "\u2022", "\uF0B7"},
      {"Greek letter", "\\pard Item {\\f1\\'61} Item\\par", "\u03B1", "\uF061"},
      {"Greek letter as text", "\\pard Item {\\f1 b} Item\\par", "\u03B2", "\uF062"},
      {"arrow", "\\pard Item {\\f1\\'ae} Item\\par", "\u2192", "\uF0AE"},
      {"dingbat font's square", "\\pard Item {\\f2\\'a7} Item\\par", "\u25AA", "\uF0A7"},
      // The old paragraph numbering's labels read as the font's bytes.
      {"old numbering's label",
       "\\pard{\\*\\pn\\pnlvlblt\\pnf1{\\pntxtb\\'b7}}\\fi-360\\li720 Item\\par", "\u2022",
       "\u00B7"},
      {"old numbering's written label",
       "{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1{\\pntxtb\\'b7}}\\fi-360\\li720 Item\\par",
       "\u2022", "\u00B7"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const rtf::Document document = rtf::Document::FromBytes("{\\rtf1\\ansi\\deff0" + fonts + lists +
                                                            "\\plain" + test.paragraph + "}");
    layout::DocumentLayout layout(document);
    const auto texts = layout.TextsOf(0);
    const auto laid = std::find_if(texts.begin(), texts.end(), [&](const layout::TextBox& box) {
      return box.text == test.shown;
    });
    ASSERT_NE(laid, texts.end());
    ScratchFolder folder;
    const std::string path = folder.File("symbol.pdf");
    output::WritePdf(document, path);
    const auto words = PdfWords(path);
    const auto read = std::find_if(words.begin(), words.end(),
                                   [&](const PdfWord& word) { return word.text == test.readAs; });
    ASSERT_NE(read, words.end()) << testing::PrintToString(PdfText(path));
    EXPECT_NEAR(read->left, laid->x, 0.05);
    EXPECT_NEAR(read->right - read->left, laid->width, 0.05);
    EXPECT_NE(PdfTool("pdffonts", path).find("OpenSymbol"), std::string::npos);
  }
}

// The document's first page as cairo's PDF surface writes it, widths cut.
std::string CairoPdf(const rtf::Document& document) {
  layout::DocumentLayout layout(document);
  std::string pdf;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &pdf, 612, 792);
  cairo_t* cr = cairo_create(surface);
  layout.DrawPage(cr, 0);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return pdf;
}

// The widths are rewritten only in a file laid out as cairo writes it; any
// other bytes come back as they were.
TEST(PdfWriterTest, FontWidthsOfAFileNotLaidOutAsExpectedStayAsTheyAre) {
  const std::string pdf = CairoPdf(rtf::Document::FromBytes(
      "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}\\pard\\plain\\f0 Text: \\u1090?\\par}"));
  ASSERT_NE(output::WithExactFontWidths(pdf), pdf);
  std::string badOffset = pdf;
  char& offset = badOffset[badOffset.rfind("startxref\n") + 10];
  offset = offset == '1' ? '2' : '1';
  std::string noTrailer = pdf;
  noTrailer.replace(noTrailer.rfind("trailer"), 7, "Trailer");
  std::string damagedFonts = pdf;
  for (std::size_t at = damagedFonts.find("/Length1"); at != std::string::npos;
       at = damagedFonts.find("/Length1", at + 1)) {
    damagedFonts.replace(damagedFonts.find("stream\n", at) + 7, 8, "garbage!");
  }
  for (const std::string& bytes :
       {std::string(), std::string("not a PDF"), pdf.substr(0, pdf.size() / 2), badOffset,
        noTrailer, damagedFonts}) {
    EXPECT_TRUE(output::WithExactFontWidths(bytes) == bytes) << bytes.size() << " bytes";
  }
}

// The rewritten file is whole: poppler finds its pages, fonts and text.
TEST(PdfWriterTest, ExactFontWidthsKeepTheFileReadable) {
  const std::string pdf = output::WithExactFontWidths(CairoPdf(rtf::Document::FromBytes(
      "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}\\pard\\plain\\f0 Text: "
      "\\u1090?\\u1077?\\u1082?\\u1089?\\u1090?\\par}")));
  ScratchFolder folder;
  const std::string path = folder.File("exact.pdf");
  output::SaveOrThrow(path, pdf);
  const std::string check = apps_e2e::RunToEnd({.args = {"pdfinfo", path}}, 60s).output;
  EXPECT_EQ(InfoField(check, "Pages"), "1") << check;
  EXPECT_EQ(PdfTool("pdffonts", path).find(" no  "), std::string::npos);
  EXPECT_NE(PdfText(path).find("Text: текст"), std::string::npos) << PdfText(path);
  EXPECT_EQ(apps_e2e::RunToEnd({.args = {"pdftotext", path, "-"}}, 60s).output.find("Error"),
            std::string::npos);
}

// Found by the layout fuzzer: a JPEG whose data breaks off after its header.
// The decoder gives up on it in the middle of the picture; the page still draws.
TEST(PdfWriterTest, ADamagedJpegStillMakesAPdf) {
  const rtf::Document document = rtf::Document::Load(FixturePath("damaged-jpeg.rtf"));
  EXPECT_TRUE(output::PdfBytes(document).starts_with("%PDF-"));
}

}  // namespace
}  // namespace zn::doctest
