// Documents the server wrote, read back by another word processor:
// LibreOffice converts each to plain text, which must hold every filled-in
// value and no marker.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "docserver/objects/WordObjects.h"
#include "platform/automation/Automation.h"
#include "tests/docserver/DispatchDriver.h"
#include "tests/docserver/DocTestSupport.h"
#include "tests/docserver/WordLibrary.h"

namespace zn::doctest {
namespace {

using namespace automation;

bool HaveOffice() {
  return std::system("command -v soffice >/dev/null 2>&1") == 0;
}

// The marker names of a document's text, each once.
std::vector<std::string> MarkersIn(const std::string& text) {
  std::vector<std::string> markers;
  // The class excludes carriage return and bell as well as &, so a stray ### cannot match across
  // those characters up to a later marker's &.
  const std::regex marker("###[^&\r\a]*&");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), marker);
       it != std::sregex_iterator(); ++it) {
    if (std::find(markers.begin(), markers.end(), it->str()) == markers.end())
      markers.push_back(it->str());
  }
  return markers;
}

// One saved document and the texts its plain-text conversion has to contain.
struct Written {
  std::string path;
  std::vector<std::string> values;
};

// Drives the object model inside this process: a test opens a document in app_, fills it, and
// hands it to Write, which saves it below folder_ and notes it in written_. The conversion is run
// once at the end over the whole list.
class InteropTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveOffice())
      GTEST_SKIP() << "soffice is not installed (Debian: libreoffice-writer-nogui)";
    app_ = docserver::NewApplication({});
  }
  void TearDown() override {
    ReleaseLibraryApplication();
    // Null when SetUp skipped the test, since TearDown runs even then.
    if (app_) app_->Release();
  }

  // Fills the goods table as the table filler does, last grid row first.
  void FillGoods(const std::vector<std::vector<std::string>>& grid,
                 std::vector<std::string>& values) {
    // Positions count from 1 here, so 0 marks a column that was not found. They are collected
    // before the first write, which would overwrite the markers being searched for.
    std::int32_t column[12] = {};
    std::int32_t row[12] = {};
    for (int k = 0; k < 12; ++k) {
      SelectionToStart(app_);
      if (!FindForward(app_, U16("###M" + std::to_string(k + 1) + "&")) ||
          !SelectionInTable(app_) || !GetSelectionCell(app_, column[k], row[k])) {
        column[k] = row[k] = 0;
      }
    }
    for (std::size_t j = 1; j <= grid.size(); ++j) {
      for (std::size_t k = 0; k < 12; ++k) {
        // A grid row shorter than twelve cells is padded with empty text. The goods have five
        // cells, so columns 6 to 12 are emptied, which also removes their markers.
        const std::string text = k < grid[grid.size() - j].size() ? grid[grid.size() - j][k] : "";
        // A text is expected in the converted file only if the call that set it succeeded.
        if (SetCellText(app_, 1, row[0], column[k], U16(text)) && !text.empty())
          values.push_back(text);
      }
      // The new row takes over the index row[0], so the next pass writes there without any
      // recounting. No row is added after the last pass.
      if (j != grid.size()) InsertRowBefore(app_, 1, row[0]);
    }
  }

  // Replaces every marker left with a value of its own.
  void ReplaceAll(std::vector<std::string>& values) {
    // Only checks that a document is open; the reference is given back at once.
    IDispatch* document = Chain(app_, {u"ActiveDocument"});
    ASSERT_NE(document, nullptr);
    document->Release();
    int n = 0;
    for (;;) {
      SelectionToStart(app_);
      IDispatch* selection = Chain(app_, {u"Selection"});
      // The end goes first, far past the text of these templates, then the start goes to 0, so
      // that Text covers the whole document.
      PutInt(selection, u"End", 1 << 30);
      PutInt(selection, u"Start", 0);
      const std::string text = U8(std::u16string(BstrView(Get(selection, u"Text").value.bstrVal)));
      selection->Release();
      // The text is read anew on each pass, after the previous replacement. A marker standing in
      // two places is therefore met again and gets a second value with its own number.
      const std::vector<std::string> markers = MarkersIn(text);
      if (markers.empty()) return;
      const std::string value = "Значение-" + std::to_string(++n);
      SelectionToStart(app_);
      // A failed replacement has to leave the loop, because the same marker would be found again
      // forever.
      ASSERT_TRUE(ReplaceNext(app_, U16(markers.front()), U16(value))) << markers.front();
      values.push_back(value);
    }
  }

  // Saves before closing, and records the document only when both worked: a failed ASSERT returns
  // from this method before the push_back.
  void Write(const std::string& name, std::vector<std::string> values) {
    ASSERT_TRUE(SaveDocAs(app_, U16(folder_.File(name))));
    ASSERT_TRUE(CloseActiveDoc(app_));
    written_.push_back(Written{folder_.File(name), std::move(values)});
  }

  ScratchFolder folder_;
  IDispatch* app_ = nullptr;
  std::vector<Written> written_;
};

TEST_F(InteropTest, LibreOfficeReadsEveryDocumentTheServerWrote) {
  // Braces and the backslash are control characters in RTF, so the second row shows whether the
  // server escapes them. The quotation marks and Cyrillic letters test the encoding.
  const std::vector<std::vector<std::string>> goods = {
      {"Бумага «Снегурочка» А4", "пачка", "10", "150,00", "1500,00"},
      {"Ручка {синяя} \\ шариковая", "шт.", "40", "12,50", "500,00"},
      {"Скрепки", "кор.", "5", "30,00", "150,00"}};
  for (const char* fixture :
       {"minimal.rtf", "word.rtf", "libreoffice.rtf", "wordpad.rtf", "nested.rtf"}) {
    ASSERT_TRUE(OpenDoc(app_, U16(FixturePath(fixture))));
    std::vector<std::string> values;
    FillGoods(goods, values);
    ReplaceAll(values);
    Write(std::string("filled ") + fixture, values);
  }
  // The payment order as payment_order_filler fills it.
  ASSERT_TRUE(OpenDoc(app_, U16(std::string(ZN_TEMPLATES_DIR) + "/payment_order_filler/pp.rtf")));
  const std::pair<const char*, const char*> order[] = {{"###№ П.П.&", "545\\77"},
                                                       {"###Дата&", "25июня2007"},
                                                       {"###Вид платежа&", "Авансовый"},
                                                       {"###Сумма прописью&", "До фига и больше"}};
  std::vector<std::string> orderValues;
  for (const auto& [marker, text] : order) {
    // The markers are not listed in document order, so each search starts again from the top.
    SelectionToStart(app_);
    ASSERT_TRUE(ReplaceNext(app_, U16(marker), U16(text))) << marker;
    orderValues.push_back(text);
  }
  Write("Платёжное поручение", orderValues);
  // The invoice as invoice_filler fills it: seventeen markers, then the goods.
  ASSERT_TRUE(OpenDoc(app_, U16(std::string(ZN_TEMPLATES_DIR) + "/invoice_filler/sf.rtf")));
  const std::pair<const char*, const char*> invoice[] = {
      {"###НОМЕР&", "123"},
      {"###АДРЕС_ПРОДАВЦА&", "г. Санкт-Петербург, ул. Кузнечная 5"},
      {"###ВСЕГО_К_ОПЛАТЕ&", "'Одна тысяча сто пятьдесят два рубля 19 копеек"},
      {"###ИНН_ПРОДАВЦА&", "'1234567890"},
      {"###ГРУЗООТПРАВИТЕЛЬ&", "ЗАО Сокол"},
      {"###Дата&", "12.03.2007"},
      {"###ПРОДАВЕЦ&", "ЗАО Сокол"},
      {"###ГРУЗОПОЛУЧАТЕЛЬ&", "ЗАО Селена"},
      {"###ДОКУМЕНТ&", "1"},
      {"###ДАТА_ДОКУМЕНТА&", "12.03.2007"},
      {"###ПОКУПАТЕЛЬ&", "ЗАО Селена"},
      {"###АДРЕС_ПОКУПАТЕЛЯ&", "г. Москва, ул. Комаровского 41"},
      {"###НАЛОГ_С_ПРОДАЖ&", "23"},
      {"###ИНН_ПОКУПАТЕЛЯ&", "'0987654321"},
      {"###SS5&", "960,16"},
      {"###SS8&", "192, 03"},
      {"###SS9&", "1152,19"}};
  std::vector<std::string> invoiceValues;
  for (const auto& [marker, text] : invoice) {
    SelectionToStart(app_);
    ASSERT_TRUE(ReplaceNext(app_, U16(marker), U16(text))) << marker;
    invoiceValues.push_back(text);
  }
  FillGoods(goods, invoiceValues);
  Write("Счёт-фактура.rtf", invoiceValues);

  // HOME and the profile lie in the scratch folder, which keeps the run apart from the user's own
  // office settings. The timeout ends a hung conversion after 300 seconds.
  std::string command = "cd '" + folder_.path() + "' && HOME='" + folder_.path() +
                        "' timeout 300 soffice -env:UserInstallation=file://" + folder_.path() +
                        "/profile --headless --convert-to 'txt:Text (encoded):UTF8' --outdir txt";
  // The quotes hold together names with spaces, such as "filled word.rtf".
  for (const Written& w : written_) command += " '" + w.path + "'";
  command += " >'" + folder_.File("soffice.log") + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(folder_.File("soffice.log"));
  for (const Written& w : written_) {
    std::string name = w.path.substr(w.path.rfind('/') + 1);
    // The converter swaps the extension for .txt, so "Счёт-фактура.rtf" is read back as
    // "Счёт-фактура.txt". "Платёжное поручение" has no extension and keeps its whole name.
    if (const auto dot = name.rfind(".rtf"); dot != std::string::npos) name.resize(dot);
    const std::string text = ReadFile(folder_.File("txt/" + name + ".txt"));
    EXPECT_EQ(text.find("###"), std::string::npos) << name << ":\n" << text;
    for (const std::string& value : w.values) {
      EXPECT_NE(text.find(value), std::string::npos) << name << " lacks " << value << ":\n" << text;
    }
  }
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  // The search resumes one character further on, so overlapping matches count too.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST_F(InteropTest, LibreOfficeSeesTheTablesOfEditedRowsAsTheEngineDoes) {
  struct Case {
    const char* name;
    const char* rtf;
    std::vector<std::vector<std::u16string>> grid;
    const char* text;  // a text LibreOffice must show
  };
  const Case cases[] = {
      {"no intbl",
       "{\\rtf1 \\trowd\\cellx1000\\cellx2000 ###M1&\\cell ###M2&\\cell\\row\\pard end\\par}",
       {{u"a\nb", u"c"}, {u"d\ne", u"f\ng"}},
       "f"},
      // The row sets \\uc2 and a font outside any group; its copy must not change its text.
      {"uc2 row",
       "{\\rtf1{\\fonttbl{\\f0 A;}{\\f1\\fcharset204 B;}}\\trowd\\cellx1000\\cellx2000\\cellx3000"
       "\\intbl \\u1055\\'cfab\\uc2\\f1\\'e0\\cell ###M1&\\cell ###M2&\\cell\\row\\pard\\par}",
       {{u"1", u"2"}, {u"3", u"4"}},
       "\xd0\x9f"
       "ab\xd0\xb0"},
  };
  std::string command = "cd '" + folder_.path() + "' && HOME='" + folder_.path() +
                        "' timeout 300 soffice -env:UserInstallation=file://" + folder_.path() +
                        "/profile --headless --convert-to html --outdir html";
  std::vector<std::size_t> rows;
  for (const Case& c : cases) {
    rtf::Document document = rtf::Document::FromBytes(c.rtf);
    FillTable(document, 0, c.grid, 2);
    // Parsed again from the written bytes, so the row count compared with LibreOffice's is that of
    // the file and not of the edited object.
    const rtf::Document again = rtf::Document::FromBytes(document.Bytes());
    ASSERT_EQ(again.TableCount(), 1u) << c.name;
    rows.push_back(again.RowCount(0));
    WriteFile(folder_.File(std::string(c.name) + ".rtf"), document.Bytes());
    command += " '" + std::string(c.name) + ".rtf'";
  }
  command += " >'" + folder_.File("soffice.log") + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(folder_.File("soffice.log"));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string html = ReadFile(folder_.File("html/" + std::string(cases[i].name) + ".html"));
    EXPECT_EQ(Count(html, "<table"), 1u) << cases[i].name << ":\n" << html;
    EXPECT_EQ(Count(html, "<tr"), rows[i]) << cases[i].name << ":\n" << html;
    // Without the tags, text that a font change splits between elements, as in П, ab, а, can be
    // found as one string.
    const std::string text = std::regex_replace(html, std::regex("<[^>]*>"), "");
    EXPECT_NE(text.find(cases[i].text), std::string::npos) << cases[i].name << ":\n" << html;
  }
}

}  // namespace
}  // namespace zn::doctest
