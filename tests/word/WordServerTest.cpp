// The library and the table filler against the real document server, checked
// through the same automation interface: what was written is found again in
// the saved document, in the cells it should be in.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/Share.h"
#include "platform/automation/Automation.h"
#include "platform/automation/RemoteObject.h"
#include "word/KOLMyWord.h"
#include "word/znPasteTextDoc.h"
#include "word/znWordTable.h"

namespace {

namespace fs = std::filesystem;

// A payment order with two markers and a goods table whose second row holds
// the column markers; the last row must end up below the filled rows.
constexpr const char* kTemplate =
    "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fcharset204 Times New Roman;}}\n"
    "\\pard \\'cf\\'eb\\'e0\\'f2\\'b8\\'e6\\'ed\\'ee\\'e5 "
    "\\'ef\\'ee\\'f0\\'f3\\'f7\\'e5\\'ed\\'e8\\'e5 "
    "###\\'c4\\'e0\\'f2\\'e0&\\par\n"
    "\\pard {\\b ###\\u1057?\\u1091?\\u1084?\\u1084?\\u1072?&}\\par\n"
    "\\trowd\\cellx2000\\cellx4000\n\\pard\\intbl Name\\cell Sum\\cell\\row\n"
    "\\trowd\\cellx2000\\cellx4000\n\\pard\\intbl ###M1&\\cell ###M2&\\cell\\row\n"
    "\\trowd\\cellx2000\\cellx4000\n\\pard\\intbl Total\\cell 0\\cell\\row\n"
    "\\pard\\par}\n";

void AnswerMatrix(void* target, TData& value, std::uint16_t) {
  MakeMatrix(value, static_cast<TMatrix*>(target));
}

struct Grid {
  TMatrix matrix;
  Grid() {
    matrix.GetCell.Object = this;
    matrix.GetCell.Code = [](void*, std::int32_t column, std::int32_t row, TData& value) {
      if (column < 0 || column > 1 || row < 0 || row > 2) return MakeNull(value);
      MakeString(value, AnsiString("r" + std::to_string(row) + "c" + std::to_string(column)));
    };
  }
};

class WordServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zn-word-server-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    fs::create_directories(folder_ + "/config/znflow");
    std::ofstream(folder_ + "/config/znflow/classes.reg")
        << "Word.Application local " << ZN_DOCSERVER_PATH << "\n";
    setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
    setenv("ZN_WORD_SERVER_TEST", std::to_string(getpid()).c_str(), 1);
    // The tests count the servers they start; a spare kept for the next start would count too.
    setenv("ZN_SPARE_SERVERS", "0", 1);
    std::ofstream(folder_ + "/pp.rtf", std::ios::binary) << kTemplate;
    StartDelivery();
    ASSERT_TRUE(CreateWordApp());
  }
  void TearDown() override {
    WordApp.Clear();
    EXPECT_EQ(zn::automation::LiveProxyCount(), 0u);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  AnsiString Path(const char* utf8Name) const {
    AnsiString path(folder_ + "/");
    path.Append(Ansi(utf8Name));
    return path;
  }

  // Column and row of the cell where `text` is found from the start, or
  // (-1, -1) outside a table, or (0, 0) when it is not found.
  std::pair<std::int32_t, std::int32_t> CellOf(const char* utf8Text) {
    std::int32_t column = 0;
    std::int32_t row = 0;
    SelectionToStart();
    if (FindForward(Ansi(utf8Text))) GetSelectionCell(column, row);
    return {column, row};
  }

  // The document servers started by this test process: they inherit a tag
  // in their environment, which keeps other tests' servers out.
  static std::set<pid_t> OurServers() {
    const std::string tag = "ZN_WORD_SERVER_TEST=" + std::to_string(getpid());
    std::set<pid_t> servers;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream cmdline(entry.path() / "cmdline");
      std::string command;
      std::getline(cmdline, command, '\0');
      if (command != ZN_DOCSERVER_PATH) continue;
      std::ifstream environ(entry.path() / "environ");
      for (std::string variable; std::getline(environ, variable, '\0');) {
        if (variable == tag) servers.insert(std::stoi(name));
      }
    }
    return servers;
  }

  std::string folder_;
};

TEST_F(WordServer, FillsAndSavesAPaymentOrder) {
  ASSERT_TRUE(SetWordVisible(true));
  ASSERT_TRUE(OpenDoc(Path("pp.rtf")));
  TZNPasteTextDoc date;
  date.Marker = Ansi("###Дата&");
  date.Text = Ansi("25июня2007");
  date.doReplace(EmptyData, 0);
  // The template writes this marker in other letters' case.
  EXPECT_TRUE(SelectionToStart());
  EXPECT_TRUE(ReplaceNext(Ansi("###сумма&"), Ansi("}{\\b До фига}\\par")));

  Grid grid;
  TZNWordTable table;
  table.Table = 1;
  table.Columns = 2;
  table.Rows = 3;
  table.Matrix = MakeLink(0, &AnswerMatrix, &grid.matrix);
  table.doFill(EmptyData, 0);

  const AnsiString saved = Path("Платёжное поручение");
  ASSERT_TRUE(SaveDocAs(saved));
  ASSERT_TRUE(fs::exists(folder_ + "/Платёжное поручение"));
  ASSERT_TRUE(CloseActiveDoc());

  // Read the saved document back through a new server; the shown one is
  // asked to quit first, or it would stay open for its user.
  ASSERT_TRUE(QuitWord());
  ASSERT_TRUE(CreateWordApp());
  ASSERT_TRUE(OpenDoc(saved));
  EXPECT_FALSE(FindForward(Ansi("###")));
  EXPECT_EQ(CellOf("25июня2007"), std::make_pair(-1, -1));
  EXPECT_EQ(CellOf("}{\\b До фига}\\par"), std::make_pair(-1, -1)) << "inserted literally";
  EXPECT_EQ(CellOf("Name"), std::make_pair(1, 1));
  EXPECT_EQ(CellOf("r0c0"), std::make_pair(1, 2));
  EXPECT_EQ(CellOf("r0c1"), std::make_pair(2, 2));
  EXPECT_EQ(CellOf("r1c0"), std::make_pair(1, 3));
  EXPECT_EQ(CellOf("r2c1"), std::make_pair(2, 4));
  EXPECT_EQ(CellOf("Total"), std::make_pair(1, 5)) << "the template's next row moved down";
  EXPECT_TRUE(QuitWord());
}

TEST_F(WordServer, NothingIsWrittenWithoutATemplate) {
  EXPECT_FALSE(OpenDoc(Path("missing.rtf")));
  EXPECT_FALSE(ReplaceNext(Ansi("###Дата&"), Ansi("x")));
  EXPECT_FALSE(SaveDocAs(Path("Платёжное поручение")));
  EXPECT_FALSE(fs::exists(folder_ + "/Платёжное поручение"));
}

TEST_F(WordServer, AfterQuitOrAKilledServerEveryOperationFails) {
  ASSERT_TRUE(OpenDoc(Path("pp.rtf")));
  ASSERT_TRUE(QuitWord());
  EXPECT_FALSE(SetWordVisible(true));
  EXPECT_FALSE(SaveDocAs(Path("after quit.rtf")));

  const std::set<pid_t> before = OurServers();
  ASSERT_TRUE(CreateWordApp());
  ASSERT_TRUE(OpenDoc(Path("pp.rtf")));
  std::set<pid_t> started = OurServers();
  for (pid_t pid : before) started.erase(pid);
  ASSERT_EQ(started.size(), 1u);
  kill(*started.begin(), SIGKILL);
  EXPECT_FALSE(SelectionToStart());
  EXPECT_FALSE(ReplaceNext(Ansi("###Дата&"), Ansi("x")));
  EXPECT_FALSE(SaveDocAs(Path("after kill.rtf")));
  EXPECT_FALSE(fs::exists(folder_ + "/after kill.rtf"));
}

}  // namespace
