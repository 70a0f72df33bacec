// The string table's window: the list view Init makes, the grid it shows, the outputs its
// notifications fire, and what its cells look like on the screen.

#include <cstdlib>

#include "platform/gui/Colour.h"
#include "platform/gui/Keys.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Styles.h"
#include "platform/gui/Window.h"
#include "tests/table/TableWindowFixture.h"

namespace tabletest {
namespace {

namespace hl = gui::headless;

// Turns a table colour into the form of a bitmap pixel. System colour values are resolved first;
// then red moves from the lowest byte to bits 16 to 23 and alpha is set to full, so 0xFF0000, a
// blue, becomes 0xFF0000FF.
std::uint32_t Argb(std::uint32_t colour) {
  const std::uint32_t rgb = gui::ResolveColour(colour);
  return 0xFF000000u | static_cast<std::uint32_t>(gui::RedOf(rgb)) << 16 |
         static_cast<std::uint32_t>(gui::GreenOf(rgb)) << 8 | gui::BlueOf(rgb);
}

// What the list view shows, in its client coordinates.
struct Screen {
  gui::Bitmap bitmap;
  // Where the client area starts within the bitmap, which is a picture of the whole window with
  // its border; At adds it to client coordinates.
  gui::Point origin;
  std::uint32_t At(int x, int y) const { return bitmap.Pixel(x + origin.x, y + origin.y); }
  // Right and bottom are exclusive, and an empty rectangle holds nothing. One matching pixel is
  // enough, which suits text, whose exact shape is not checked.
  bool Holds(const gui::Rect& r, std::uint32_t argb) const {
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (At(x, y) == argb) return true;
    return false;
  }
};

class TableWindowTest : public TableWindow {
 protected:
  Screen Shot() const {
    return Screen{hl::Render(ViewHandle()), gui::GetClientOrigin(ViewHandle())};
  }
  gui::Rect CellRect(int row, int column) const {
    gui::Rect r = View().SubItemRect(row, column);
    // The same cut as in CellCentre: column 0 would otherwise span the row, and checks of its
    // right edge would look at the last column.
    if (column == 0) r.right = r.left + View().columnWidth(0);
    return r;
  }
  // Clicks the middle of a header section, found by adding up the widths to its left: column 2 of
  // the goods table is hit at 130 + 60 + 25 = 215. This holds while the view is not scrolled
  // sideways.
  void ClickHeader(int column) {
    int x = 0;
    for (int c = 0; c < column; ++c) x += View().columnWidth(c);
    hl::AdvanceTime(gui::GetDoubleClickTime() + 1);
    hl::Click(ViewHandle(), {x + View().columnWidth(column) / 2, View().headerHeight() / 2});
    hl::RunUntilIdle();
  }
  // Finds the box by hit testing instead of assuming its place: the point moves right from the
  // row's left edge, at half height, until the view reports a check box, for at most 40 pixels.
  // The 2 pixels added at the end put the click inside the box rather than on its edge.
  gui::Point CheckBoxOf(int row) const {
    const gui::Rect r = View().ItemRect(row);
    gui::Point p{r.left, (r.top + r.bottom) / 2};
    while (p.x < r.left + 40 && !View().HitTest(p).onCheckBox) ++p.x;
    return {p.x + 2, p.y};
  }
  // Records the output under test; a test that makes several tables has to clear its calls between
  // them.
  Receiver out;
};

TEST_F(TableWindowTest, InitMakesAReportListViewAlongTheTopOfTheForm) {
  NewTable();
  Start();
  ASSERT_NE(table->ListView(), nullptr);
  gui::ListView& view = View();
  EXPECT_EQ(table->Control, &view);
  EXPECT_EQ(gui::GetParent(view.handle()), form->Control->handle());
  EXPECT_EQ(view.viewStyle(), gui::ListViewStyle::Report);
  // The whole option word is compared, so an unexpected extra style fails the test as well as a
  // missing one.
  EXPECT_EQ(view.options(), gui::LVS_EX_INFOTIP | gui::LVS_EX_UNDERLINEHOT |
                                gui::LVS_EX_CHECKBOXES | gui::LVS_EX_GRIDLINES |
                                gui::LVS_EX_FULLROWSELECT);
  EXPECT_FALSE(view.multiSelect());
  EXPECT_EQ(view.bounds().top, 0);
  EXPECT_EQ(view.bounds().Height(), 130);
  // The expected width is that of the form's client area, not the Width setting, while the height
  // above is the 130 of the settings.
  EXPECT_EQ(view.bounds().Width(), form->Control->clientSize().cx);
  EXPECT_TRUE(view.visible());
  EXPECT_TRUE(view.tabStop());
  EXPECT_NE(view.exStyle() & gui::WS_EX_CLIENTEDGE, 0u);

  std::vector<std::string> captions;
  std::vector<int> widths;
  for (int c = 0; c < view.columnCount(); ++c) {
    captions.push_back(Utf8(view.columnCaption(c)));
    widths.push_back(view.columnWidth(c));
  }
  EXPECT_EQ(captions, (std::vector<std::string>{"Наименование товара ", "Ед. изм", "Кол-во", "Цена",
                                                "Стоимость"}));
  // The widths come from the column settings, where each caption is followed by its number.
  EXPECT_EQ(widths, (std::vector<int>{130, 60, 50, 50, 70}));
  EXPECT_EQ(view.textColour(), gui::ResolveColour(0xFF000008));
  EXPECT_EQ(view.textBackground(), gui::ResolveColour(0xFF000005));
  EXPECT_EQ(view.colour(), gui::ResolveColour(0xFF000005));
  EXPECT_NE(table->ListEditor(), nullptr);
  EXPECT_EQ(table->DropDown(), nullptr);
}

TEST_F(TableWindowTest, RowsAddedLoadedAndPutShowInTheListView) {
  ScratchFolder folder;
  WriteBytes(folder.File("Table.txt"),
             AnsiBytes("Наименование товара ;Ед. изм\r\nСтол;шт\r\nСтул;шт\r\n"));
  NewTable([&](TznStringTable& t) { t.FileName = AnsiString(folder.File("Table.txt")); });
  Start();
  table->doLoad(EmptyData, 3);
  hl::RunUntilIdle();
  ASSERT_EQ(View().itemCount(), 2);
  EXPECT_EQ(View().columnCount(), 2);
  // The file names its columns without widths, so column 1 gets the ColumnWidth setting, 80, and
  // not the 60 of the column settings.
  EXPECT_EQ(View().columnWidth(1), 80);
  EXPECT_EQ(Utf8(View().cellText(1, 0)), "Стул");

  // An empty event still adds a row; it stays blank until the matrix writes into it below.
  table->doAdd(EmptyData, 0);
  hl::RunUntilIdle();
  EXPECT_EQ(View().itemCount(), 3);
  EXPECT_EQ(View().cellText(2, 0), "");

  TMatrix* matrix = ReadMatrix(MakeLink<&TznStringTable::Matrix>(2, table));
  ASSERT_NE(matrix, nullptr);
  TData value;
  MakeString(value, AnsiString(AnsiBytes("Шкаф")));
  // PutCell takes the column first and cellText the row first, so (0, 2) here is the cell read
  // back as (2, 0).
  matrix->PutCell(0, 2, value);
  hl::RunUntilIdle();
  EXPECT_EQ(Utf8(View().cellText(2, 0)), "Шкаф");
  // The cell text alone would not show a missed repaint, so the picture is searched for the text
  // colour too.
  EXPECT_TRUE(Shot().Holds(CellRect(2, 0), Argb(0xFF000008))) << "the new text is painted";

  // Rows inserted in the middle carry the check boxes of the rows below them along.
  View().SetItemState(1, gui::IndexToStateImageMask(2), gui::LVIS_STATEIMAGEMASK);
  // Index 1 puts the new row before Стул, which moves to row 2. State image 2 is the ticked box,
  // so that is where the tick has to turn up.
  table->AddRowText(AnsiBytes("Полка;шт"), 1, false);
  EXPECT_EQ(View().itemCount(), 4);
  EXPECT_EQ(gui::StateImageIndex(View().itemState(2)), 2u);
  EXPECT_EQ(Utf8(View().cellText(1, 0)), "Полка");
}

TEST_F(TableWindowTest, CheckBoxesFireOnCheckAndKeepFocusChangesFromFiringOnSelect) {
  Receiver selected;
  NewTable([&](TznStringTable& t) {
    t.onCheck = out.Link();
    t.onSelect = selected.Link();
  });
  AddRows({"a", "b", "c"});
  Start();
  // The box is looked up once the form is started and the rows are in, as it is found by hit
  // testing the shown row.
  const gui::Point box = CheckBoxOf(1);
  hl::Click(ViewHandle(), box);
  hl::RunUntilIdle();
  // Without the pause the second click would count as a double click and not as a second toggle.
  hl::AdvanceTime(gui::GetDoubleClickTime() + 1);
  hl::Click(ViewHandle(), box);
  hl::RunUntilIdle();
  // Each call carries the row and the new state of its box: row 1 ticked, then row 1 cleared.
  EXPECT_EQ(out.calls, (std::vector<std::vector<std::string>>{{"1", "1"}, {"1", "0"}}));

  // Space toggles the box of the focused row, whose state word then also carries the focus
  // and selection bits: the whole words are not the two check box states, so nothing fires.
  ClickCell(2, 1);
  hl::TapKey(gui::VK_SPACE);
  hl::RunUntilIdle();
  // The box of row 2 is ticked although no call came; the count below is still that of the two
  // mouse clicks.
  EXPECT_EQ(gui::StateImageIndex(View().itemState(2)), 2u);
  EXPECT_EQ(out.calls.size(), 2u);
  EXPECT_TRUE(selected.calls.empty()) << "with check boxes no state word is exactly 1 or 3";
}

TEST_F(TableWindowTest, WithoutCheckBoxesTheFocusedRowFiresOnSelect) {
  NewTable([&](TznStringTable& t) {
    t.CheckBoxes = false;
    t.onSelect = out.Link();
  });
  AddRows({"a", "b", "c"});
  Start();
  ClickCell(1, 2);
  hl::TapKey(gui::VK_DOWN);
  hl::RunUntilIdle();
  // Each move of the focus gives one call with the row index: the click gives 1, the Down key 2.
  EXPECT_EQ(out.calls, (std::vector<std::vector<std::string>>{{"1"}, {"2"}}));
}

TEST_F(TableWindowTest, AHeaderClickFiresTheCaptionTheIndexOrNothingByTheMode) {
  const struct {
    std::uint8_t mode;
    std::vector<std::vector<std::string>> calls;
  } cases[] = {{0, {{"Кол-во"}}}, {1, {{"2"}}}, {2, {}}};
  for (const auto& c : cases) {
    // out is shared by the three cases, so the calls of the previous mode have to go first.
    out.calls.clear();
    NewTable([&](TznStringTable& t) {
      t.ColumnClickMode = c.mode;
      t.onColumnClick = out.Link();
    });
    Start();
    ClickHeader(2);
    // For the same click on column 2, mode 0 sends the caption, mode 1 the index as text "2", and
    // mode 2 nothing.
    EXPECT_EQ(out.calls, c.calls) << int(c.mode);
    // The table is the last component, so this destroys it and keeps the form, and the next case
    // starts with no other table in the way. The table pointer is stale until NewTable sets it
    // again.
    components.pop_back();
  }
}

TEST_F(TableWindowTest, AColumnTheUserResizedIsSavedWithItsNewWidth) {
  ScratchFolder folder;
  NewTable([&](TznStringTable& t) {
    t.FileName = AnsiString(folder.File("Table.txt"));
    t.HeaderSpec = true;
    t.SaveWidths = true;
  });
  Start();
  const gui::Rect header = gui::GetWindowRect(ViewHandle());
  // The mouse is moved in screen coordinates, so the client origin is added to the positions
  // below.
  const gui::Point origin = gui::ClientToScreen(ViewHandle(), {0, 0});
  ASSERT_GT(header.Width(), 0);
  // With the goods widths this is 130 + 60 = 190, the line between columns 1 and 2.
  const int divider = View().columnWidth(0) + View().columnWidth(1);  // right edge of column 1
  const int y = origin.y + View().headerHeight() / 2;
  hl::MoveMouse({origin.x + divider, y});
  hl::PressButton(1);
  // Dragging the divider by 25 pixels widens column 1 from 60 to 85, the number that has to reach
  // the file.
  hl::MoveMouse({origin.x + divider + 25, y});
  hl::ReleaseButton(1);
  hl::RunUntilIdle();
  ASSERT_EQ(View().columnWidth(1), 85);
  table->doSave(EmptyData, 4);
  const std::string saved = Utf8(ReadBytes(folder.File("Table.txt")));
  // The comparison stops before the third caption. Column 0 keeps its 130, so only the resized
  // column has changed.
  EXPECT_EQ(saved.substr(0, saved.find(";Кол-во")), "Наименование товара =130==0;Ед. изм=85==0");
}

TEST_F(TableWindowTest, ColoursFromTheFileHeaderReachTheListViewAtOnce) {
  ScratchFolder folder;
  // The first line holds four numbers parted by # and then the captions. The first three are the
  // text colour 0xFF0000, the text background 0xFFFFFF and the control colour 0x00FFFF, with red
  // in the lowest byte, so the text is blue and the control yellow.
  WriteBytes(folder.File("Table.txt"), "16711680#16777215#65535#0#A;B\r\nWWW;WWW\r\n");
  NewTable([&](TznStringTable& t) { t.FileName = AnsiString(folder.File("Table.txt")); });
  Start();
  table->doLoad(EmptyData, 3);
  hl::RunUntilIdle();
  EXPECT_EQ(View().textColour(), 0xFF0000u);
  EXPECT_EQ(View().textBackground(), 0xFFFFFFu);
  EXPECT_EQ(View().colour(), 0x00FFFFu);
  // The view's properties alone would not prove that the colours are used, so the picture is
  // checked as well.
  const Screen shot = Shot();
  EXPECT_TRUE(shot.Holds(CellRect(0, 1), 0xFF0000FFu)) << "blue text";
  const gui::Rect row = View().ItemRect(0);
  // One and a half row heights below the only row, where no cell is drawn and the control's own
  // colour shows.
  const int belowRows = row.bottom + View().rowHeight() * 3 / 2;
  EXPECT_EQ(shot.At(CellRect(0, 1).left + 5, belowRows), 0xFFFFFF00u) << "the yellow control";
}

TEST_F(TableWindowTest, TheSelectedRowIsHighlightedInEveryCellAndCellsHaveRaisedEdges) {
  for (const bool rowSelect : {true, false}) {
    NewTable([&](TznStringTable& t) { t.RowSelect = rowSelect; });
    AddRows({"Стол;шт;2;1500;3000", "Стул;шт;4;500;2000"});
    Start();
    // The click lands in column 3 in both modes; without RowSelect the highlight still shows in
    // column 0 alone.
    ClickCell(1, 3);
    const Screen shot = Shot();
    const std::uint32_t highlight = Argb(0x8000000D);
    const std::uint32_t window = Argb(0xFF000005);
    for (int c = 0; c < 5; ++c) {
      const gui::Rect cell = CellRect(1, c);
      const bool lit = rowSelect || c == 0;
      // This point lies inside the raised edge near the top right corner, where the background
      // shows and the short texts do not reach.
      EXPECT_EQ(shot.At(cell.right - 4, cell.top + 3), lit ? highlight : window)
          << rowSelect << " column " << c;
      // The same point in row 0, which is not selected, keeps the window colour, so the highlight
      // does not spill over.
      EXPECT_EQ(shot.At(cell.right - 4, CellRect(0, c).top + 3), window) << c;
      // A raised edge: light at the top left, dark at the bottom right.
      EXPECT_EQ(shot.At(cell.left + 2, cell.top), Argb(gui::SystemColour(gui::COLOR_3DLIGHT))) << c;
      EXPECT_EQ(shot.At(cell.right - 1, cell.bottom - 1),
                Argb(gui::SystemColour(gui::COLOR_3DDKSHADOW)))
          << c;
    }
    components.pop_back();
  }
}

TEST_F(TableWindowTest, RowColourValuesPaintTheirRowAndColumnZeroTextClearsTheCheckBox) {
  NewTable([&](TznStringTable& t) { t.ItemColors = true; });
  // With ItemColors the first field is the row's colour value and not a cell. In 9#65535 the 9
  // picks the text colour, painted red here, and 65535 is the background 0x00FFFF, yellow. The
  // value 0#0 leaves a row in the table's own colours.
  AddRows({"9#65535;WWWW;WWWW", "0#0;WWWW;WWWW"});
  Start();
  const Screen shot = Shot();
  for (int c = 0; c < 2; ++c) {
    const gui::Rect cell = CellRect(0, c);
    EXPECT_EQ(shot.At(cell.right - 4, cell.top + 3), 0xFFFFFF00u) << "yellow, column " << c;
    EXPECT_TRUE(shot.Holds(cell, 0xFFFF0000u)) << "red text, column " << c;
    // Row 1 has the value zero and keeps the table's text background.
    EXPECT_EQ(shot.At(cell.right - 4, CellRect(1, c).top + 3), Argb(0xFF000005)) << c;
  }
  // The text of column 0 starts right of the check box the list view draws over the cell.
  const gui::Rect first = CellRect(0, 0);
  // 16 pixels for the box and 2 for a gap.
  const int textStart = first.left + 16 + 2;
  // The area is inset by 2 pixels to leave out the raised edge. Text that started at the left of
  // the cell would put red pixels in here.
  EXPECT_FALSE(shot.Holds(gui::Rect{first.left + 2, first.top + 2, textStart, first.bottom - 2},
                          0xFFFF0000u));
}

TEST_F(TableWindowTest, IconsLoadedFromAStreamReachTheListViewsImages) {
  NewTable([&](TznStringTable& t) {
    t.SmallIcons = true;
    t.ImageBkColor = 0x00FF00;
  });
  Start();
  ASSERT_NE(View().imageList(gui::ListViewImages::Small), nullptr);
  // The small and the normal images are one and the same list, so icons loaded into it serve both.
  EXPECT_EQ(View().imageList(gui::ListViewImages::Small),
            View().imageList(gui::ListViewImages::Normal));
  EXPECT_EQ(View().imageList(gui::ListViewImages::Small)->size(), 16);
  EXPECT_EQ(View().imageList(gui::ListViewImages::Small)->background(), 0x00FF00u);
  EXPECT_EQ(View().imageList(gui::ListViewImages::State), nullptr);

  stringtable::IconList icons(16, 0);
  // 256 pixels make up the 16 by 16 icon: red for index 0, blue for index 1.
  icons.Add(gui::IconImage{16, 16, std::vector<std::uint32_t>(256, 0xFFFF0000)});
  icons.Add(gui::IconImage{16, 16, std::vector<std::uint32_t>(256, 0xFF0000FF)});
  std::string block;
  // The load below depends on this block, so the test stops here if it cannot be written.
  ASSERT_TRUE(icons.WriteIconFile(block));
  const std::string text = AnsiBytes("A;B\r\n1;x;y\r\n");
  // The container is the text's length, the text, the length of the icon block and the block
  // itself.
  std::string container;
  // Writes a length as four bytes, lowest first: the 12 bytes of the text give 0C 00 00 00.
  auto put = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) container += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(static_cast<std::uint32_t>(text.size()));
  container += text;
  put(static_cast<std::uint32_t>(block.size()));
  container += block;
  TStream stream(container);
  StreamSource source;
  // The table asks for its data through the link during doLoad, so stream and source have to live
  // until the load is done.
  source.stream = &stream;
  table->Stream = source.Link();
  table->doLoad(EmptyData, 0);
  hl::RunUntilIdle();
  EXPECT_EQ(View().imageList(gui::ListViewImages::Small)->count(), 2);
  // With SmallIcons the first field of a row is its image index, so 1;x;y shows icon 1 and has the
  // cells x and y.
  EXPECT_EQ(View().rowImage(0), 1);
}
}  // namespace
}  // namespace tabletest
