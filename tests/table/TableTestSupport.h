#pragma once

// Shared pieces of the string table's tests: fixtures, a scratch folder, a receiver for the
// table's outputs and a configured table without a window.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/Share.h"
#include "table/znStringTable.h"

namespace tabletest {

// The bytes of a file in tests/table/fixtures.
std::string Fixture(std::string_view name);

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, std::string_view bytes);

// A fresh folder, removed with everything in it at the end of the test.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// Makes `folder` the current folder for the scope, as a program started there would have it.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::string& folder);
  ~CurrentFolder();
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  std::string previous_;
};

// Records every value that reaches it, as a list of the texts of its elements; can leave an
// answer in the value, as a receiver of a read-back output may.
struct Receiver : TObj {
  std::vector<std::vector<std::string>> calls;
  bool answer = false;
  std::int32_t answerValue = 0;

  void Take(TData& value, std::uint16_t index);
  TLink Link() { return MakeLink<&Receiver::Take>(0, this); }
};

// Answers reads with a stream.
struct StreamSource : TObj {
  TStream* stream = nullptr;
  void Value(TData& value, std::uint16_t) { MakeStream(value, stream); }
  TLink Link() { return MakeLink<&StreamSource::Value>(0, this); }
};

// Delivery switched on for the test, as the main form's start does it.
class TableTest : public ::testing::Test {
 protected:
  void SetUp() override { StartDelivery(); }
  void TearDown() override { StopDelivery(); }
};

// A table set up as Init does it, without the window.
void InitContent(stringtable::TableContent& table, int systemIconWidth = 32);

// The invoice filler's goods table settings that concern the contents.
void ConfigureGoodsTable(stringtable::TableContent& table);

// The texts of every row, cells joined by "|", in UTF-8.
std::vector<std::string> RowsOf(const stringtable::TableContent& table);
std::vector<std::string> CaptionsOf(const stringtable::TableContent& table);
std::vector<std::string> LinesOf(const std::vector<AnsiString>& lines);

std::string Utf8(std::string_view ansi);
std::string AnsiBytes(std::string_view utf8);

}  // namespace tabletest
