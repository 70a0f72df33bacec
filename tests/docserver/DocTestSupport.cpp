/*
 * Converts text between UTF-8 and UTF-16, reads and writes whole files, and gives a test a folder
 * and a registered server of its own. The file helpers throw std::runtime_error on failure, so a
 * test stops there rather than going on with partial bytes. RegisterWordServer builds on
 * ScratchFolder and WriteFile and changes this process's environment, so it has to run before the
 * server is looked up. ReplaceFirst and FillTable edit an rtf::Document in this process through
 * its selection, which they leave moved.
 */
#include "tests/docserver/DocTestSupport.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zn::doctest {

std::u16string U16(std::string_view utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    char32_t code = c;
    std::size_t length = 1;
    // The lead byte gives the length and keeps its low bits: D0 9F starts with 0x10, and (0x10 <<
    // 6) | 0x1F is 0x41F. A stray continuation byte becomes a code of its own.
    if (c >= 0xF0) {
      code = c & 0x07;
      length = 4;
    } else if (c >= 0xE0) {
      code = c & 0x0F;
      length = 3;
    } else if (c >= 0xC0) {
      code = c & 0x1F;
      length = 2;
    }
    // Text cut off inside a sequence ends this loop early, and the bits read so far become the
    // code.
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    i += length;
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

std::string U8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    // D83D DE00 joins to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high half that is the very
    // last unit goes out alone as three bytes.
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size()) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

std::string FixturePath(std::string_view name) {
  return std::string(ZN_DOCSERVER_FIXTURES) + "/" + std::string(name);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

ScratchFolder::ScratchFolder() {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp writes the unique name over the X's in place, so it needs a writable buffer.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zn-doc-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  // Tests take write permission away from folders; give it back to clean up.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    // Runs before the loop's increment opens this folder to descend into it, so a locked folder
    // can still be entered.
    if (entry.is_directory(ignored)) ::chmod(entry.path().c_str(), 0700);
  }
  ::chmod(path_.c_str(), 0700);
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchFolder::Entries() const {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path_.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  return names;
}

void RegisterWordServer(const ScratchFolder& folder, const std::string& server) {
  ::mkdir(folder.File("config").c_str(), 0700);
  ::mkdir(folder.File("config/znflow").c_str(), 0700);
  WriteFile(folder.File("config/znflow/classes.reg"), "Word.Application local " + server + "\n");
  ::setenv("XDG_CONFIG_HOME", folder.File("config").c_str(), 1);
}

bool ReplaceFirst(rtf::Document& document, std::u16string_view marker, std::u16string_view text) {
  document.SetSelectionEnd(0);
  document.SetSelectionStart(0);
  if (!document.Find(marker)) return false;
  document.DeleteSelection();
  document.InsertAfterSelection(text);
  return true;
}

void FillTable(rtf::Document& document, std::size_t table,
               const std::vector<std::vector<std::u16string>>& grid, std::size_t columns) {
  // The places are all read before the first write, because writing a cell replaces its marker.
  // Columns whose place is not in a table are skipped below.
  std::vector<rtf::TablePlace> places(columns);
  for (std::size_t k = 0; k < columns; ++k) {
    document.SetSelectionEnd(0);
    document.SetSelectionStart(0);
    const std::u16string marker = U16("###M" + std::to_string(k + 1) + "&");
    if (document.Find(marker)) places[k] = document.SelectionPlace();
  }
  if (columns == 0 || !places[0].inTable) return;
  const auto row = static_cast<std::size_t>(places[0].row - 1);
  // The row index stays the same: inserting above pushes the filled row down and leaves the new
  // one at that index. Grid rows A, B, C go in as C, insert, B, insert, A, so two rows are added;
  // an empty grid leaves the markers standing.
  for (std::size_t j = 1; j <= grid.size(); ++j) {
    const std::vector<std::u16string>& cells = grid[grid.size() - j];
    for (std::size_t k = 0; k < columns; ++k) {
      if (!places[k].inTable) continue;
      const std::u16string text = k < cells.size() ? cells[k] : std::u16string();
      document.SetCellText(table, row, static_cast<std::size_t>(places[k].column - 1), text);
    }
    if (j != grid.size()) document.InsertRowBefore(table, row);
  }
}

}  // namespace zn::doctest
