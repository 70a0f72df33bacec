/*
 * Supplies the table's tests with files, folders, recorded outputs and readable values.
 * Expectations are written in UTF-8 while the table works on ANSI text, so AnsiBytes converts on
 * the way in and Utf8 on the way out. ScratchFolder and CurrentFolder undo their change in the
 * destructor, so a CurrentFolder placed inside a scratch folder belongs after it in the scope and
 * is left first.
 */
#include "tests/table/TableTestSupport.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/os/CodePage.h"

namespace tabletest {

// Binary mode keeps CR LF pairs as they are. A file that cannot be opened gives an empty string,
// the same as an empty file.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Fixture(std::string_view name) {
  const std::string path = std::string(ZN_TABLE_FIXTURES) + "/" + std::string(name);
  // EXPECT rather than ASSERT, because ASSERT needs a function returning void; a missing fixture
  // is reported and the test goes on with empty bytes.
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
  return ReadBytes(path);
}

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zn-table-XXXXXX").string();
  // mkdtemp writes the chosen name over the six X in place, so the path is taken from pattern
  // afterwards.
  if (!mkdtemp(pattern.data())) ADD_FAILURE() << "no scratch folder";
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // Entries of a folder without write permission cannot be removed, so the owner's rights come
  // back first. The error_code overloads keep the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

CurrentFolder::CurrentFolder(const std::string& folder)
    : previous_(std::filesystem::current_path().string()) {
  // previous_ was read in the initialiser list, before this change.
  std::filesystem::current_path(folder);
}

CurrentFolder::~CurrentFolder() {
  std::filesystem::current_path(previous_);
}

void Receiver::Take(TData& value, std::uint16_t) {
  std::vector<std::string> elements;
  // One call becomes one list, with an element for each value of the Next chain.
  for (const TData* v = &value; v; v = v->Next)
    elements.push_back(v->Kind == dtNull ? "NULL" : Utf8(ToString(*v)));
  calls.push_back(elements);
  // The answer overwrites the value, so it comes after the texts are recorded.
  if (answer) MakeInteger(value, answerValue);
}

void InitContent(stringtable::TableContent& table, int systemIconWidth) {
  table.FixSeparators();
  table.CreateIconList(systemIconWidth);
  table.BuildInitialContent();
}

void ConfigureGoodsTable(stringtable::TableContent& table) {
  // Each line gives a caption and its width; the blank lines at the end add no columns, so the
  // table has five.
  table.SetColumns(
      AnsiBytes("Наименование товара =130\r\nЕд. изм=60\r\nКол-во=50\r\nЦена=50\r\nСтоимость=70\r\n"
                "\r\n\r\n\r\n\r\n\r\n\r\n\r\n"));
  table.FileName = "Table.txt";
  table.Delimiter = ";";
  table.ColorDelimiter = "#";
  table.ColumnWidth = 80;
  table.ColumnAlign = 0;
  table.IconSize = 16;
  table.TextColor = 0xFF000008;
  table.TextBkColor = 0xFF000005;
  table.BackColor = 0xFF000005;
  table.ExtraColor = 0xFF00000F;
  table.ImageBkColor = 0xFF000004;
}

std::vector<std::string> RowsOf(const stringtable::TableContent& table) {
  const stringtable::CellGrid& grid = table.Grid();
  std::vector<std::string> rows;
  for (std::int32_t r = 0; r < grid.RowCount(); ++r) {
    std::string row;
    for (std::int32_t c = 0; c < grid.ColumnCount(); ++c) {
      // The bar goes between cells, so an empty cell stays visible: a, empty and c read "a||c".
      if (c) row += "|";
      row += Utf8(grid.Cell(r, c));
    }
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> CaptionsOf(const stringtable::TableContent& table) {
  std::vector<std::string> captions;
  for (std::int32_t c = 0; c < table.Grid().ColumnCount(); ++c)
    captions.push_back(Utf8(table.Grid().Column(c)->caption));
  return captions;
}

std::vector<std::string> LinesOf(const std::vector<AnsiString>& lines) {
  std::vector<std::string> out;
  for (const AnsiString& line : lines) out.push_back(Utf8(line));
  return out;
}

std::string Utf8(std::string_view ansi) {
  return os::AnsiToUtf8(ansi);
}

std::string AnsiBytes(std::string_view utf8) {
  return os::Utf8ToAnsi(utf8);
}

}  // namespace tabletest
