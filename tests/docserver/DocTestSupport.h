// Helpers shared by the document server tests: fixtures, UTF-8 literals,
// scratch folders, and the table fill a template goes through.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "docserver/rtf/RtfDocument.h"

namespace zn::doctest {

std::u16string U16(std::string_view utf8);
std::string U8(std::u16string_view text);

std::string FixturePath(std::string_view name);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view bytes);

// A fresh folder below the system's temporary folder, removed at destruction.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }
  std::vector<std::string> Entries() const;

 private:
  std::string path_;
};

// Makes `server` the "Word.Application" of this process's user class registry,
// kept below `folder` (XDG_CONFIG_HOME points there), so that the test starts
// servers of its own, told apart from those of other tests.
void RegisterWordServer(const ScratchFolder& folder, const std::string& server);

// Replaces the first occurrence of `marker` from the start, as a marker
// component does; true when it was there.
bool ReplaceFirst(rtf::Document& document, std::u16string_view marker, std::u16string_view text);

// Fills table `table` (from 0) with `grid` (rows of cells) at the column
// markers ###M1&, ###M2& ..., last grid row first, inserting rows above the
// marker row, as the table filler component does.
void FillTable(rtf::Document& document, std::size_t table,
               const std::vector<std::vector<std::u16string>>& grid, std::size_t columns);

}  // namespace zn::doctest
