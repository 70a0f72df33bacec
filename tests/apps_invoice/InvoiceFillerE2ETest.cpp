// invoice_filler started for real on the X display from a copy of its program folder whose path
// has spaces and Cyrillic letters, and driven with real input through xdotool: rows added and
// typed into in place (Cyrillic through the input method) are saved to "Table.txt" in the
// current folder and come back at the next start from there, while a start from another folder
// shows an empty table; one press of "Заполнить таблицу" leaves "Счёт-фактура.rtf" in the
// program folder, as LibreOffice reads it, with the markers replaced and the goods in order, the
// texts still open in the cell editor included; preview and print before any fill do nothing.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/Form.h"
#include "platform/gui/Host.h"
#include "platform/gui/ListView.h"
#include "platform/gui/Screen.h"
#include "platform/os/CodePage.h"
#include "tests/apps/E2ESupport.h"
#include "tests/apps/OfficeText.h"
#include "tests/apps/Processes.h"
#include "tests/apps/XWindows.h"
#include "tests/docserver/print/CupsScheduler.h"
#include "tests/e2e/WindowManager.h"

namespace zn::apps_e2e {
namespace {

namespace fs = std::filesystem;

// Program start-up and one press, both slower under the sanitizers.
constexpr auto kPatience = 30s;
constexpr const char* kServerName = "zn_docserver";

// The form's layout, in its client area: the goods table along the top and the buttons below
// it, where the scheme puts them.
struct Spot {
  int x;
  int y;
};
constexpr Spot kAddRow{10 + 100 / 2, 140 + 10};
constexpr Spot kSave{565 + 95 / 2, 140 + 10};
constexpr Spot kFill{240 + 170 / 2, 175 + 10};
constexpr Spot kPreview{240 + 170 / 2, 210 + 10};
constexpr Spot kPrint{240 + 170 / 2, 245 + 10};

// Where the goods table's cells show: laid out by the toolkit itself, headless, for a list view
// like the table's (its font, its columns, its sunken edge at the form's top left), so that the
// fonts of the machine decide the heights of the header and the rows as they do in the program.
Spot Cell(int row, int column) {
  static const std::vector<std::vector<gui::Rect>> cells = [] {
    gui::StartHost(gui::HostKind::Headless);
    gui::Form* form = gui::Form::Create(nullptr, "layout");
    gui::ListView* view = gui::ListView::Create(
        *form, gui::ListViewStyle::Report,
        gui::LVS_EX_CHECKBOXES | gui::LVS_EX_GRIDLINES | gui::LVS_EX_FULLROWSELECT);
    gui::Font font;
    font.face = "MS Sans Serif";
    font.height = (8 * gui::ScreenLogPixelsY() + 36) / -72;
    view->SetFont(font);
    view->SetBounds(gui::Rect::FromSize(0, 0, 680, 130));
    for (const int width : {130, 60, 50, 50, 70}) view->AddColumn("", gui::LVCFMT_LEFT, width);
    view->SetItemCount(3);
    const gui::Point origin = gui::GetClientOrigin(view->handle());
    std::vector<std::vector<gui::Rect>> rects(3);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 5; ++c) {
        gui::Rect cell = view->SubItemRect(r, c);
        if (c == 0) cell.right = cell.left + view->columnWidth(0);
        rects[r].push_back(cell.Offset(origin.x, origin.y));
      }
    gui::StopHost();
    return rects;
  }();
  const gui::Rect& cell = cells.at(row).at(column);
  // Column 0's middle is clear of the check box at its left end.
  return {(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
}

struct Replacement {
  std::string marker;
  std::string text;
};
const std::vector<Replacement> kReplacements = {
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

const std::string kHeader = "Наименование товара ;Ед. изм;Кол-во;Цена;Стоимость";

fs::path Utf8Path(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

// A table file as the program writes it: the ANSI code page, every line ending in CR LF.
std::string TableFile(const std::vector<std::string>& utf8Lines) {
  std::string bytes;
  for (const std::string& line : utf8Lines) bytes += os::Utf8ToAnsi(line) + "\r\n";
  return bytes;
}

// The text a faithful fill of the template reads as: each marker's first occurrence replaced by
// its text, and the goods in the marker row's place, one table row each. The rows inserted
// above the marker row have empty cells beyond the goods' five columns; the marker row, the
// last one, keeps what its other cells held.
std::string Filled(std::string templateText, const std::vector<std::vector<std::string>>& rows) {
  for (const Replacement& r : kReplacements) {
    const std::size_t at = templateText.find(r.marker);
    if (at != std::string::npos) templateText.replace(at, r.marker.size(), r.text);
  }
  const std::string markerRow = "###M1&\n###M2&\n###M3&\n###M4&\n###M5&\n";
  std::string goods;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (const std::string& cell : rows[r]) goods += cell + "\n";
    if (r + 1 < rows.size()) goods += std::string(6, '\n');
  }
  const std::size_t at = templateText.find(markerRow);
  if (at != std::string::npos) templateText.replace(at, markerRow.size(), goods);
  return templateText;
}

class InvoiceFillerE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AdoptOrphans(); }

  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test.sh starts Xvfb)";
    std::string pattern = (fs::temp_directory_path() / "zn e2e Счёт XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    top_ = pattern;
    folder_ = top_ / Utf8Path("Программа с пробелами");
    here_ = top_ / Utf8Path("рабочая папка");
    elsewhere_ = top_ / Utf8Path("другая папка");
    fs::create_directories(here_);
    fs::create_directories(elsewhere_);
    fs::create_directories(top_ / "config");
    fs::copy(ZN_PROGRAM_DIR, folder_, fs::copy_options::recursive);
    output_ = folder_ / Utf8Path("Счёт-фактура.rtf");
    // Left over from a run of the program in the build's own folder.
    fs::remove(output_);
    fs::remove(folder_ / "Table.txt");
  }

  void TearDown() override {
    program_.reset();
    if (top_.empty()) return;
    EXPECT_TRUE(EndProcessesRunningFrom(folder_, kPatience));
    std::error_code ignored;
    fs::remove_all(top_, ignored);
  }

  // Starts the program with `current` as its current folder and waits for its form to be shown
  // and its event loop to run.
  ::testing::AssertionResult StartProgram(const fs::path& current) {
    const Command command{
        .args = {(folder_ / "invoice_filler").string()},
        // A user's own class registry must not send the program to another server.
        // The tests count the program's servers: no spare kept for the next press.
        .env = EnvironmentWith({"XDG_CONFIG_HOME", "NO_AT_BRIDGE", "ZN_SPARE_SERVERS"},
                               {"XDG_CONFIG_HOME=" + (top_ / "config").string(), "NO_AT_BRIDGE=1",
                                "ZN_SPARE_SERVERS=0"}),
        .workingDirectory = current,
        .outputFile = top_ / "program.log"};
    program_ = std::make_unique<ChildProcess>(command);
    if (!program_->started()) return ::testing::AssertionFailure() << "cannot start the program";
    std::vector<unsigned long> forms;
    if (!WaitFor([&] { return !(forms = WindowsOf(program_->pid(), "Form")).empty(); }, kPatience))
      return ::testing::AssertionFailure() << "no form shown\n" << ProgramLog();
    if (forms.size() != 1)
      return ::testing::AssertionFailure() << forms.size() << " forms shown\n" << ProgramLog();
    window_ = forms.front();
    if (!Settled()) return ::testing::AssertionFailure() << "the form does not answer";
    return ::testing::AssertionSuccess();
  }

  // The close button of the frame; answers the exit code, if the program ends.
  std::optional<int> Close() {
    if (!wm::RequestClose(window_)) return std::nullopt;
    return program_->WaitForExit(kPatience);
  }

  // Whether the program has taken all input so far: it answers the window manager's ping only
  // from an idle event loop, and the input came before the ping.
  bool Settled() {
    if (!AnswersPing(window_, kPatience)) return false;
    std::this_thread::sleep_for(100ms);  // posted messages the input left run now
    return AnswersPing(window_, kPatience);
  }

  void Click(Spot spot, int clicks = 1) {
    BringToFront(window_);
    const std::optional<ScreenPoint> at = OnScreen(window_, spot.x, spot.y);
    ASSERT_TRUE(at.has_value());
    // One connection, so that the click comes after the move.
    Xdo({"mousemove", std::to_string(at->x), std::to_string(at->y), "click", "--repeat",
         std::to_string(clicks), "--delay", "60", "1"});
    ASSERT_TRUE(Settled());
  }
  // A click that selects the row, a pause longer than a double click, then the double click
  // that opens the row's edit boxes with the focus in the one under the mouse.
  void EditCell(int row, int column) {
    Click(Cell(row, column));
    std::this_thread::sleep_for(700ms);
    Click(Cell(row, column), 2);
  }
  void Type(const std::string& utf8) {
    Xdo({"type", "--delay", "40", utf8});
    ASSERT_TRUE(Settled());
  }
  void Key(const std::string& name) {
    Xdo({"key", name});
    ASSERT_TRUE(Settled());
  }
  // Types the cells of a row from the focused box on, Tab between them.
  void TypeRow(const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) Key("Tab");
      Type(cells[i]);
    }
  }

  std::string ProgramLog() const { return ReadBytes(top_ / "program.log"); }
  std::vector<pid_t> Servers() const { return ProcessesRunningFrom(folder_, kServerName); }

  // Presses "Заполнить таблицу" and waits for the invoice to be saved and the program to be
  // back from the press.
  ::testing::AssertionResult Fill() {
    Click(kFill);
    if (!WaitFor([&] { return fs::exists(output_); }, kPatience))
      return ::testing::AssertionFailure() << "no invoice saved\n" << ProgramLog();
    if (!Settled()) return ::testing::AssertionFailure() << "the program did not come back";
    return ::testing::AssertionSuccess();
  }

  fs::path top_;
  fs::path folder_;     // the copied program folder
  fs::path here_;       // the current folder of most starts
  fs::path elsewhere_;  // another one
  fs::path output_;
  std::unique_ptr<ChildProcess> program_;
  unsigned long window_ = 0;
};

TEST_F(InvoiceFillerE2E, RowsTypedInPlaceAreSavedAndComeBackFromTheSameCurrentFolderOnly) {
  const std::vector<std::string> programFiles = Listing(folder_);
  ASSERT_TRUE(StartProgram(here_));
  Click(kAddRow);
  Click(kAddRow);

  EditCell(0, 0);
  TypeRow({"Стол письменный", "шт", "2", "1500", "3000"});
  Key("Down");  // row 0 goes back into the table, the editing moves to row 1
  EditCell(1, 0);
  TypeRow({"Стул «Ёлка»", "шт", "4", "500", "2000"});
  // The boxes are still open: the save takes what they show.
  Click(kSave);
  const std::string saved =
      TableFile({kHeader, "Стол письменный;шт;2;1500;3000", "Стул «Ёлка»;шт;4;500;2000"});
  EXPECT_EQ(ReadBytes(here_ / "Table.txt"), saved) << ProgramLog();
  EXPECT_EQ(Listing(folder_), programFiles) << "nothing written to the program folder";
  const std::optional<int> exitCode = Close();
  ASSERT_TRUE(exitCode.has_value()) << "the program did not end after the close request";
  EXPECT_EQ(*exitCode, 0) << ProgramLog();

  // The rows are back: saving again without touching them writes them again. (Empty, the
  // table would write its header alone.)
  ASSERT_TRUE(StartProgram(here_));
  WriteBytes(here_ / "Table.txt", "");
  Click(kSave);
  EXPECT_EQ(ReadBytes(here_ / "Table.txt"), saved);
  ASSERT_TRUE(Close().has_value());

  // "Table.txt" is looked for in the current folder: from another one the table starts empty.
  ASSERT_TRUE(StartProgram(elsewhere_));
  EXPECT_TRUE(fs::is_empty(elsewhere_)) << "a missing table file is not created by loading";
  Click(kSave);
  EXPECT_EQ(ReadBytes(elsewhere_ / "Table.txt"), TableFile({kHeader}));
  EXPECT_EQ(ReadBytes(here_ / "Table.txt"), saved);
  ASSERT_TRUE(Close().has_value());
}

TEST_F(InvoiceFillerE2E, OnePressWritesTheInvoiceWithTheMarkersReplacedAndTheGoodsInOrder) {
  if (!OfficeInstalled())
    GTEST_SKIP() << "soffice is not installed (Debian: libreoffice-writer-nogui)";
  WriteBytes(here_ / "Table.txt",
             TableFile({kHeader, "Стол письменный;шт;2;1500;3000", "Стул офисный;шт;4;500;2000",
                        "Шкаф для бумаг;шт;1;7000;7000"}));
  ASSERT_TRUE(StartProgram(here_));
  // A price typed into the last row and not yet confirmed: the fill takes it as shown.
  EditCell(2, 3);
  Key("ctrl+a");
  Type("6500");

  ASSERT_TRUE(Fill());
  EXPECT_TRUE(ReadBytes(output_).starts_with("{\\rtf"));
  EXPECT_EQ(Listing(here_), std::vector<std::string>{"Table.txt"}) << "written elsewhere";
  EXPECT_TRUE(program_->Running());
  EXPECT_EQ(Servers().size(), 1u) << "the word processor stays open with the invoice";

  const OfficeTexts office = ConvertToText({folder_ / "sf.rtf", output_});
  ASSERT_TRUE(office.texts.has_value()) << office.log;
  const std::string& templateText = office.texts->at(0);
  const std::string& invoiceText = office.texts->at(1);
  for (const Replacement& r : kReplacements) {
    ASSERT_NE(templateText.find(r.marker), std::string::npos) << "the template lacks " << r.marker;
    EXPECT_NE(invoiceText.find(r.text), std::string::npos) << r.text;
  }
  EXPECT_EQ(invoiceText.find("###"), std::string::npos) << "a marker is left";
  EXPECT_EQ(FirstDifference(Filled(templateText, {{"Стол письменный", "шт", "2", "1500", "3000"},
                                                  {"Стул офисный", "шт", "4", "500", "2000"},
                                                  {"Шкаф для бумаг", "шт", "1", "6500", "7000"}}),
                            invoiceText),
            "");
}

TEST_F(InvoiceFillerE2E, PreviewAndPrintBeforeAnyFillDoNothingAndShowNothing) {
  ASSERT_TRUE(StartProgram(here_));
  const std::vector<std::string> filesBefore = Listing(folder_);
  const std::vector<unsigned long> windowsBefore = ShownTopLevelWindows();
  Click(kPreview);
  Click(kPrint);
  // Time for a window or a server the presses might have started to come up.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(ShownTopLevelWindows(), windowsBefore);
  EXPECT_EQ(WindowsOf(program_->pid()), std::vector<unsigned long>{window_});
  EXPECT_TRUE(Servers().empty());
  EXPECT_EQ(Listing(folder_), filesBefore);
  EXPECT_TRUE(fs::is_empty(here_));
  EXPECT_TRUE(program_->Running());
  EXPECT_TRUE(Settled());
}

// With and without a window manager: the fill ends with the invoice in the
// word processor's window, "Предварительный промотр" switches it to print
// preview and "Печать" prints one copy of it on the default printer.
TEST_F(InvoiceFillerE2E, AFilledInvoiceIsShownPreviewedAndPrinted) {
  printtest::CupsScheduler scheduler;
  ASSERT_TRUE(scheduler.ok()) << scheduler.failure();
  scheduler.UseAsDefault();
  WriteBytes(here_ / "Table.txt",
             TableFile({kHeader, "Стол письменный;шт;2;1500;3000", "Стул офисный;шт;4;500;2000"}));
  const std::string shownTitle = "Счёт-фактура.rtf - Document Server";
  const std::string previewTitle = "Счёт-фактура.rtf - Print Preview - Document Server";
  for (const bool managed : {false, true}) {
    SCOPED_TRACE(managed ? "under openbox" : "without a window manager");
    std::unique_ptr<WindowManagerProcess> manager;
    if (managed) {
      manager = std::make_unique<WindowManagerProcess>(top_ / "openbox");
      ASSERT_TRUE(manager->running()) << "openbox did not come up";
    }
    fs::remove(output_);
    ASSERT_TRUE(StartProgram(here_));
    ASSERT_TRUE(Fill());
    std::vector<unsigned long> shown;
    ASSERT_TRUE(
        WaitFor([&] { return !(shown = ServerWindows(folder_, shownTitle)).empty(); }, kPatience))
        << "no window titled " << shownTitle;
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_GT(ColourShare(shown.front(), "white", 2, top_ / "invoice.png"), 0.2)
        << "the invoice's page on screen";

    Click(kPreview);
    EXPECT_TRUE(WaitFor([&] { return !ServerWindows(folder_, previewTitle).empty(); }, kPatience))
        << "no preview";
    const std::size_t printedBefore = scheduler.Jobs().size();
    Click(kPrint);
    const std::vector<printtest::KeptJob> jobs = scheduler.Jobs(printedBefore + 1);
    ASSERT_EQ(jobs.size(), printedBefore + 1) << "nothing printed";
    EXPECT_EQ(jobs.back().copies, 1);
    const std::string printed = printtest::PdfText(jobs.back().document);
    EXPECT_NE(printed.find("Стол письменный"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Стул офисный"), std::string::npos);

    ASSERT_TRUE(Close().has_value());
    for (unsigned long server : ServerWindows(folder_)) EXPECT_TRUE(wm::RequestClose(server));
    EXPECT_TRUE(WaitFor([&] { return Servers().empty(); }, kPatience))
        << "closing the window ends its server";
  }
  ::unsetenv("CUPS_SERVER");
  ::unsetenv("PRINTER");
}

}  // namespace
}  // namespace zn::apps_e2e
