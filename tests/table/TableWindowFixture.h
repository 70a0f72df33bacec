#pragma once

// The string table with its window on the headless toolkit: a started main form holding the
// invoice filler's goods table (or a table configured otherwise), input as a user makes it, and
// what the list view shows.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/znButton.h"
#include "forms/znMainForm.h"
#include "platform/gui/Headless.h"
#include "platform/gui/ListView.h"
#include "table/znStringTable.h"
#include "tests/table/TableTestSupport.h"

namespace tabletest {

// The invoice filler's goods table settings, contents and window alike.
void ConfigureGoodsWindow(TznStringTable& table);

class TableWindow : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A goods table on the form; `configure` changes settings before Init.
  TznStringTable* NewTable(const std::function<void(TznStringTable&)>& configure = {});
  // A button on the form below the table, initialised.
  TZNButton* NewButton(int left, int top, const char* caption);
  // Starts the form (delivery on, the start-up calls, the window shown).
  void Start();

  gui::ListView& View() const { return *table->ListView(); }
  gui::Handle ViewHandle() const { return table->ListView()->handle(); }
  // The centre of a cell, in the list view's client coordinates.
  gui::Point CellCentre(int row, int column) const;
  void ClickCell(int row, int column);
  void DoubleClickCell(int row, int column);
  // Adds rows from texts with the table's cell separator, as the row input would.
  void AddRows(const std::vector<std::string>& utf8Rows);
  // The boxes of the editor, and which of them (0-based) holds the focus; -1 for none.
  std::vector<gui::EditBox*> Boxes() const;
  int FocusedBox() const;
  std::vector<std::string> BoxTexts() const;

  TZNMainForm* form = nullptr;
  TznStringTable* table = nullptr;
  std::vector<std::unique_ptr<TObj>> components;  // destroyed last created first
};

}  // namespace tabletest
