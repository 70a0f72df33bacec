// The invoice fill as the invoice filler performs it, through the library and
// the real document server: seventeen marker replacements, then R goods rows
// of twelve columns written into the template's table, last row first.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/word/GoodsTable.h"
#include "core/Share.h"
#include "platform/automation/Activation.h"
#include "word/KOLMyWord.h"
#include "word/znPasteTextDoc.h"

namespace {

// Marker and replacement text. Template writes one paragraph for each pair and FillInvoice
// replaces them in the same order, so both follow this one list.
constexpr const char* kMarkers[][2] = {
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
    {"###SS9&", "1152,19"},
};
using zn::bench::FillGoodsTable;
using zn::bench::Goods;
constexpr int kColumns = zn::bench::kGoodsColumns;

// RTF text for Unicode characters, so the template is plain ASCII.
std::string Rtf(const std::string& utf8) {
  std::string out;
  for (char16_t c : zn::automation::Utf8ToUtf16(utf8)) {
    if (c < 0x80) {
      // These three characters are RTF syntax and need a backslash to stand for themselves.
      if (c == '\\' || c == '{' || c == '}') out += '\\';
      out += static_cast<char>(c);
    } else {
      out += "\\u" + std::to_string(static_cast<std::int16_t>(c)) + "?";
    }
  }
  return out;
}

std::string TableRow(const std::string& cells) {
  std::string row = "\\trowd\\trgaph70";
  // \cellx gives a cell's right edge, measured from the left and not as a width, so the values
  // grow: 800, 1600, up to 9600.
  for (int c = 1; c <= kColumns; ++c) row += "\\clbrdrt\\brdrs\\cellx" + std::to_string(c * 800);
  return row + "\n" + cells + "\\row\n";
}

std::string Template() {
  std::string rtf = "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0 Times New Roman;}}\n";
  for (const auto& marker : kMarkers)
    rtf += "\\pard " + Rtf(std::string("Поле: ") + marker[0]) + "\\par\n";
  // Three rows of twelve cells: captions, the markers ###M1& to ###M12&, and totals with text in
  // the first cell alone. It is the template's sole table, hence number 1 in FillGoodsTable.
  std::string header, markers, totals;
  for (int c = 1; c <= kColumns; ++c) {
    header += "\\pard\\intbl " + Rtf("Графа " + std::to_string(c)) + "\\cell ";
    markers += "\\pard\\intbl ###M" + std::to_string(c) + "&\\cell ";
    totals += "\\pard\\intbl " + Rtf(c == 1 ? "Всего" : "") + "\\cell ";
  }
  rtf += TableRow(header) + TableRow(markers) + TableRow(totals) + "\\pard\\par\n}\n";
  return rtf;
}

class Workspace {
 public:
  Workspace() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zn-fill-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    std::filesystem::create_directories(folder_ + "/config/znflow");
    // Names the server to start for "Word.Application". XDG_CONFIG_HOME below points to this
    // folder, so the user's own registry plays no part; both must be in place before
    // CreateWordApp.
    std::ofstream(folder_ + "/config/znflow/classes.reg")
        << "Word.Application local " << ZN_DOCSERVER_PATH << "\n";
    setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
    std::ofstream(folder_ + "/sf.rtf", std::ios::binary) << Template();
    StartDelivery();
  }
  ~Workspace() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  AnsiString TemplatePath() const { return AnsiString(folder_ + "/sf.rtf"); }
  AnsiString OutputPath() const {
    return AnsiString(folder_ + "/" + Ansi("Счёт-фактура.rtf").str());
  }

 private:
  std::string folder_;
};

// One complete fill, from starting the server to quitting it, all of it inside the timed loop. The
// steps before the replacements stop at the first that fails.
bool FillInvoice(const Workspace& workspace, Goods& goods, bool shown) {
  if (!CreateWordApp() || (shown && !SetWordVisible(true)) || !OpenDoc(workspace.TemplatePath()))
    return false;
  for (const auto& marker : kMarkers) {
    TZNPasteTextDoc paste;
    paste.Marker = Ansi(marker[0]);
    paste.Text = Ansi(marker[1]);
    paste.doReplace(EmptyData, 0);
  }
  FillGoodsTable(goods);
  // The result is kept until the server has been told to quit, so that happens whether or not the
  // save succeeded.
  const bool saved = SaveDocAs(workspace.OutputPath());
  QuitWord();
  return saved;
}

// The second argument shows the server's window during the fill (needs DISPLAY).
void InvoiceFill(benchmark::State& state) {
  Workspace workspace;
  Goods goods(static_cast<std::int32_t>(state.range(0)));
  const bool shown = state.range(1) != 0;
  if (shown && !std::getenv("DISPLAY")) return state.SkipWithError("needs DISPLAY");
  for (auto _ : state) {
    if (!FillInvoice(workspace, goods, shown)) {
      state.SkipWithError("the fill did not go through");
      break;
    }
  }
  state.counters["rows"] = static_cast<double>(goods.rows);
  // Rows times iterations divided by time, then inverted, gives seconds per row: 1000 rows in 0.5
  // s make 0.0005, printed as 500u. Starting the server and replacing the markers are included, so
  // they weigh more on a fill of 10 rows than of 10 000.
  state.counters["us_per_row"] = benchmark::Counter(
      static_cast<double>(goods.rows),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  WordApp.Clear();
}
// Four sizes with the window hidden and one with it shown. Real time is used because much of the
// work is done in the server's process, whose processor time is not counted here.
BENCHMARK(InvoiceFill)
    ->ArgsProduct({{10, 100, 1000, 10000}, {0}})
    ->Args({1000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
