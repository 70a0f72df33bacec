/*
 * Checks CellGrid as a table of texts whose rows and columns can be added, rewritten and loaded
 * from separated text. Most tests build a grid with GridWithColumns, edit it and compare a whole
 * row at once through RowText, so a write that disturbs a neighbouring cell shows as well. Other
 * tests watch the byte counts the grid reports, which tell whether replaced texts are given up.
 * The last test runs thousands of pseudo-random edits against a plain vector of strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table/znStringTableGrid.h"

using namespace stringtable;

namespace {
// Titles run from 'A' upwards, so 3 gives columns A, B and C, each with alignment 0 and width 80.
CellGrid GridWithColumns(int count) {
  CellGrid grid;
  for (int c = 0; c < count; ++c)
    grid.AddColumn(AnsiString(std::string(1, static_cast<char>('A' + c))), 0, 80);
  return grid;
}

// Empty cells still get their separator: a three-column row without texts reads "||", so the
// result also shows the column count.
std::string RowText(const CellGrid& grid, std::int32_t row) {
  std::string text;
  for (std::int32_t c = 0; c < grid.ColumnCount(); ++c) {
    if (c) text += "|";
    text += grid.Cell(row, c);
  }
  return text;
}
}  // namespace

TEST(CellGrid, CellsOutsideTheGridAreEmptyAndIgnoreWrites) {
  CellGrid grid = GridWithColumns(2);
  ASSERT_EQ(grid.AppendRow(), 0);
  grid.SetCell(0, 1, "b");
  // With one row and two columns, these are the places just before the first row and column and
  // just past the last ones.
  for (auto [row, column] : {std::pair{-1, 0}, {0, -1}, {1, 0}, {0, 2}}) {
    grid.SetCell(row, column, "x");
    EXPECT_FALSE(grid.HasCell(row, column));
    EXPECT_EQ(grid.Cell(row, column), "");
  }
  // The refused writes neither changed the existing row nor added a new one.
  EXPECT_EQ(RowText(grid, 0), "|b");
  EXPECT_EQ(grid.RowCount(), 1);
}

TEST(CellGrid, ChangingOneCellKeepsTheOthersOfItsRow) {
  CellGrid grid = GridWithColumns(3);
  grid.AppendRow();
  grid.AppendRow();
  // Each entry is the whole row expected after that step. Steps 0 to 2 fill the columns from left
  // to right; steps 3 to 5 go over them again with shorter or empty texts. Step 4, for example,
  // empties column 1 and must leave "1||three".
  const char* steps[][3] = {{"one", "", ""},       {"one", "two", ""}, {"one", "two", "three"},
                            {"1", "two", "three"}, {"1", "", "three"}, {"1", "", ""}};
  for (int step = 0; step < 6; ++step) {
    const int column = step < 3 ? step : step - 3;
    grid.SetCell(0, column, steps[step][column]);
    EXPECT_EQ(RowText(grid, 0),
              std::string(steps[step][0]) + "|" + steps[step][1] + "|" + steps[step][2]);
  }
  EXPECT_EQ(RowText(grid, 1), "||");
}

TEST(CellGrid, ACellCanTakeTheTextOfAnotherCell) {
  CellGrid grid = GridWithColumns(2);
  grid.AppendRow();
  grid.AppendRow();
  grid.SetCell(0, 0, std::string(1000, 'q'));
  grid.SetCell(1, 1, grid.Cell(0, 0));  // the text lives in the grid itself
  // Source and target share a row here, so changing the row must not spoil the text still being
  // copied.
  grid.SetCell(0, 1, grid.Cell(0, 0));
  EXPECT_EQ(grid.Cell(1, 1), std::string(1000, 'q'));
  EXPECT_EQ(grid.Cell(0, 1), std::string(1000, 'q'));
  EXPECT_EQ(grid.Cell(0, 0), std::string(1000, 'q'));
}

TEST(CellGrid, RewrittenRowsAreCompactedAwayWithoutLosingTexts) {
  CellGrid grid = GridWithColumns(2);
  for (int r = 0; r < 100; ++r) {
    grid.AppendRow();
    grid.SetCell(r, 0, "row " + std::to_string(r));
  }
  std::size_t mostUnused = 0;
  // The rounds write 200 * 100 * 50 bytes, about 1 MB, so the limit below can only hold if the
  // space of replaced texts is reclaimed along the way.
  for (int round = 0; round < 200; ++round)
    for (int r = 0; r < 100; ++r) {
      grid.SetCell(r, 1, std::string(50, static_cast<char>('a' + round % 26)));
      // Sampled after every write, because a compaction lowers the value again and a single look
      // at the end could miss the peak.
      mostUnused = std::max(mostUnused, grid.UnusedArenaBytes());
    }
  // Unused bytes never grow far beyond the live texts (about 6 KB) and the compaction threshold.
  EXPECT_LT(mostUnused, 80u * 1024u);
  for (int r = 0; r < 100; ++r)
    EXPECT_EQ(RowText(grid, r), "row " + std::to_string(r) + "|" + std::string(50, 'a' + 199 % 26));
}

TEST(CellGrid, RowsAreInsertedAtAnyPositionUpToTheEnd) {
  CellGrid grid = GridWithColumns(1);
  for (const char* text : {"a", "b"}) grid.SetCell(grid.AppendRow(), 0, text);
  EXPECT_EQ(grid.InsertRow(0), 0);
  grid.SetCell(0, 0, "first");
  // An index equal to the row count, 3 at this point, is still valid and adds the row at the end.
  EXPECT_EQ(grid.InsertRow(3), 3);
  grid.SetCell(3, 0, "last");
  EXPECT_EQ(grid.InsertRow(-1), -1);
  // With four rows, 4 would be the last valid position; 5 is refused with -1 and leaves the grid
  // as it was.
  EXPECT_EQ(grid.InsertRow(5), -1);
  ASSERT_EQ(grid.RowCount(), 4);
  EXPECT_EQ(RowText(grid, 0) + RowText(grid, 1) + RowText(grid, 2) + RowText(grid, 3),
            "firstablast");
}

TEST(CellGrid, AColumnAddedToExistingRowsIsEmpty) {
  CellGrid grid = GridWithColumns(2);
  grid.AppendRow();
  grid.SetCell(0, 0, "x");
  grid.SetCell(0, 1, "y");
  grid.AddColumn("C", 1, -2);
  // The trailing bar stands for the new third cell, which exists but has no text.
  EXPECT_EQ(RowText(grid, 0), "x|y|");
  grid.SetCell(0, 2, "z");
  EXPECT_EQ(RowText(grid, 0), "x|y|z");
  EXPECT_EQ(grid.Column(2)->align, 1);
  EXPECT_EQ(grid.Column(2)->width, -2);
  EXPECT_EQ(grid.Column(3), nullptr);
}

TEST(CellGrid, RowTextsSetCellsFromColumnZeroAndKeepTheRest) {
  CellGrid grid = GridWithColumns(4);
  grid.AppendRow();
  grid.SetRowText(0, "a;b;c;d", RowSyntax{';', '#', false, false});
  // The third RowSyntax field makes the leading "7" the row's image instead of a cell, so x and y
  // land in columns 0 and 1 while c and d stay.
  const RowHead head = grid.SetRowText(0, "7;x;y", RowSyntax{';', '#', true, false});
  EXPECT_EQ(head.image, 7);
  EXPECT_EQ(RowText(grid, 0), "x|y|c|d");
  // Six texts for four columns: 5 and 6 are dropped and no column is added.
  grid.SetRowText(0, "1;2;3;4;5;6", RowSyntax{';', '#', false, false});
  EXPECT_EQ(RowText(grid, 0), "1|2|3|4");
  // Row 5 does not exist, yet the head is still parsed and returned; only the cells have nowhere
  // to go.
  EXPECT_EQ(grid.SetRowText(5, "3;q", RowSyntax{';', '#', true, false}).image, 3);
  EXPECT_EQ(grid.RowCount(), 1);
}

TEST(CellGrid, LinesReplaceAllRowsFromTheirOffset) {
  CellGrid grid = GridWithColumns(3);
  grid.AppendRow();
  grid.SetCell(0, 0, "old");
  // The lines after the header cover surplus texts, a lone separator, an empty line and a last
  // line without a line end. Only "\r\n" ends a row, so the single "\n" in the last one stays part
  // of its cell.
  const std::string text = "header line\r\n4;9#255;a;b;c;dropped\r\n;\r\n\r\n1;0#0;only\nLF";
  grid.ReplaceRowsWithLines(text, text.find('\n') + 1, RowSyntax{';', '#', true, true});
  ASSERT_EQ(grid.RowCount(), 4);
  EXPECT_EQ(RowText(grid, 0), "a|b|c");
  EXPECT_EQ(grid.RowImage(0), 4);
  // "9#255" puts 9 into the top byte and 255 into the low bits: 9 << 24 | 255 is 0x090000FF.
  EXPECT_EQ(grid.RowData(0), 0x090000FFu);
  EXPECT_EQ(RowText(grid, 1), "||");
  EXPECT_EQ(grid.RowImage(1), 0);
  EXPECT_EQ(RowText(grid, 2), "||");
  EXPECT_EQ(RowText(grid, 3), "only\nLF||");
  EXPECT_EQ(grid.RowImage(3), 1);
  // Ten bytes: three for a, b and c and seven for "only\nLF". Heads and the dropped text do not
  // count.
  EXPECT_EQ(grid.TextBytes(), std::string("abconly\nLF").size());

  // The loaded rows are ordinary rows afterwards.
  grid.SetCell(0, 1, "changed");
  // This line brought only one text, so writing column 2 must also leave an empty cell in between.
  grid.SetCell(3, 2, "end");
  EXPECT_EQ(RowText(grid, 0), "a|changed|c");
  EXPECT_EQ(RowText(grid, 3), "only\nLF||end");
  EXPECT_EQ(RowText(grid, 2), "||");
}

TEST(CellGrid, LinesWithoutColumnsGiveRowsWithoutCells) {
  CellGrid grid;
  grid.ReplaceRowsWithLines("a;b\r\nc", 0, RowSyntax{';', '#', false, false});
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.Cell(0, 0), "");
  grid.AddColumn("A", 0, 80);
  // The second line's "c" had no column to go to when it was loaded, and a column added later does
  // not bring it back.
  EXPECT_EQ(grid.Cell(1, 0), "");
}

TEST(CellGrid, SparseRowsOfAWideGridReadAsAPlainTableDoes) {
  // Rows keep their cells only up to the last one with text; every edit is checked against a
  // plain table of texts.
  constexpr int kColumns = 300;
  constexpr int kRows = 40;
  CellGrid grid;
  for (int c = 0; c < kColumns; ++c) grid.AddColumn("c", 0, 80);
  std::vector<std::vector<std::string>> model(kRows, std::vector<std::string>(kColumns));
  for (int r = 0; r < kRows; ++r) grid.AppendRow();
  const RowSyntax syntax{';', '#', false, false};
  // The fixed seed repeats the same edits on every run, so a step number printed by a failure can
  // be reached again.
  unsigned seed = 12345;
  auto next = [&seed](unsigned bound) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so they are shifted out before
    // the remainder is taken.
    return (seed >> 8) % bound;
  };
  for (int step = 0; step < 20000; ++step) {
    const int row = static_cast<int>(next(kRows));
    const int column = static_cast<int>(next(kColumns));
    if (next(10) == 0) {
      // A row text sets the first cells and keeps the others.
      const std::string text = "p" + std::to_string(step) + ";;q";
      // At step 17 the text is "p17;;q": column 0 gets "p17", column 1 is emptied, column 2 gets
      // "q" and columns from 3 on keep their texts.
      grid.SetRowText(row, text, syntax);
      model[row][0] = "p" + std::to_string(step);
      model[row][1] = "";
      model[row][2] = "q";
    } else {
      // About half of these writes are empty, so the last cell with text moves back as well as
      // forward.
      const std::string text = next(2) ? std::string() : std::to_string(step);
      grid.SetCell(row, column, text);
      model[row][column] = text;
    }
    // A full comparison reads 12000 cells, so it runs only at steps 0, 997, 1994 and so on.
    if (step % 997 == 0) {
      for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) ASSERT_EQ(grid.Cell(r, c), model[r][c]) << step;
    }
  }
  std::size_t textBytes = 0;
  for (const auto& row : model)
    for (const auto& cell : row) textBytes += cell.size();
  // The total catches what reading cells cannot: bytes still counted for texts that were replaced.
  EXPECT_EQ(grid.TextBytes(), textBytes);

  // Texts of the removed columns must not reappear under a column added afterwards.
  grid.ClearColumns();
  grid.AddColumn("new", 0, 80);
  for (int r = 0; r < kRows; ++r) EXPECT_EQ(grid.Cell(r, 0), "") << r;
}
