// One press of "Заполнить таблицу" in the invoice filler's own scheme, headless, with a goods
// table of R rows loaded from "Table.txt": from the click on the button to "Счёт-фактура.rtf"
// saved in the program folder by the real document server (started anew by every press, as the
// program does it). Between presses, untimed, the server of the last one is asked to quit.
//
// The benchmark runs from a program folder of its own, which the build gives it the invoice
// template and a class registry naming the document server.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "apps/invoice_filler/TClassMainForm_1045300.h"
#include "platform/gui/Headless.h"
#include "platform/gui/Host.h"
#include "platform/os/CodePage.h"
#include "platform/os/ProgramPath.h"
#include "word/KOLMyWord.h"

namespace {

namespace fs = std::filesystem;

// The fill button's centre in the form's client area.
constexpr gui::Point kFillButton{240 + 170 / 2, 175 + 20 / 2};

std::string GoodsFile(int rows) {
  std::string text = os::Utf8ToAnsi("Наименование товара ;Ед. изм;Кол-во;Цена;Стоимость\r\n");
  for (int r = 0; r < rows; ++r)
    text += os::Utf8ToAnsi("Товар " + std::to_string(r) + ";шт;" + std::to_string(r % 10 + 1) +
                           ";100,00;" + std::to_string((r % 10 + 1) * 100) + ",00\r\n");
  return text;
}

// A scratch current folder with the goods file, and a user configuration with no class
// registry of its own, so that the program folder's registry decides.
class Workspace {
 public:
  explicit Workspace(int rows) {
    std::string pattern = (fs::temp_directory_path() / "zn-press-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    fs::create_directories(folder_ / "config");
    setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    std::ofstream(folder_ / "Table.txt", std::ios::binary) << GoodsFile(rows);
    previous_ = fs::current_path();
    fs::current_path(folder_);
  }
  ~Workspace() {
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

 private:
  fs::path folder_;
  fs::path previous_;
};

fs::path OutputFile() {
  return fs::path(os::AnsiToUtf8(os::ProgramFolderAnsi() + Ansi("Счёт-фактура.rtf").str()));
}

int GoodsRowsShown(TZNMainForm& form) {
  for (gui::Control* child : form.Control->children())
    if (const gui::ListView* view = gui::ListView::FromHandle(child->handle()))
      return view->itemCount();
  return -1;
}

void BM_PressFillButton(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  Workspace workspace(rows);
  gui::StartHost(gui::HostKind::Headless);
  auto scheme = std::make_unique<TClassMainForm_1045300>();
  scheme->MainForm->Start();
  gui::headless::RunUntilIdle();
  const gui::Handle form = scheme->MainForm->Control->handle();
  const fs::path output = OutputFile();
  if (GoodsRowsShown(*scheme->MainForm) != rows) state.SkipWithError("Table.txt was not loaded");

  for (auto _ : state) {
    if (state.error_occurred()) break;
    state.PauseTiming();
    fs::remove(output);
    state.ResumeTiming();
    gui::headless::Click(form, kFillButton);
    gui::headless::RunUntilIdle();
    state.PauseTiming();
    const bool saved = fs::exists(output) && fs::file_size(output) > 0;
    if (saved) state.counters["invoice_bytes"] = static_cast<double>(fs::file_size(output));
    QuitWord();
    state.ResumeTiming();
    if (!saved) {
      state.SkipWithError("no invoice was saved");
      break;
    }
  }
  state.counters["rows"] = rows;
  fs::remove(output);
  scheme.reset();
  // As at the end of the process, so that the next run starts the scheme as a program does.
  StopDelivery();
  SetStartupDone(false);
  gui::StopHost();
}
BENCHMARK(BM_PressFillButton)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
