// Where pages lie on the desk and what the window keeps per user.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "docserver/window/PageArrangement.h"
#include "docserver/window/WindowSettings.h"
#include "tests/docserver/DocTestSupport.h"

namespace zn::window {
namespace {

using layout::PageSize;

// Expected positions are built from the class's own constant, so a changed gap does not break
// these tests.
constexpr double kGap = PageArrangement::kGap;
const PageSize kA4{595, 842};
const PageSize kLandscape{842, 595};

TEST(PageArrangementTest, OneColumnIsCentredWithAGapAroundEveryPage) {
  PageArrangement pages;
  // The arguments after the page sizes are the scale, the pages per row and the width of the view.
  // Here the pages start at x = 202.5 and 79.
  pages.Arrange({kA4, kLandscape, kA4}, 1, 1, 1000);
  ASSERT_EQ(pages.count(), 3u);
  EXPECT_DOUBLE_EQ(pages.box(0).x, (1000 - 595) / 2.0);
  EXPECT_DOUBLE_EQ(pages.box(0).y, kGap);
  EXPECT_DOUBLE_EQ(pages.box(1).y, kGap + 842 + kGap);
  EXPECT_DOUBLE_EQ(pages.box(1).x, (1000 - 842) / 2.0);
  // Three stacked pages have four gaps: one above, two between and one below.
  EXPECT_DOUBLE_EQ(pages.height(), kGap * 4 + 842 * 2 + 595);
  EXPECT_DOUBLE_EQ(pages.width(), 842 + 2 * kGap);
}

// At scale 2 the page is 1190 wide in a view of 300. Plain centring would put it at x = -445, out
// of reach to the left, so the gap is the smallest x.
TEST(PageArrangementTest, ANarrowViewKeepsTheGapAtTheLeft) {
  PageArrangement pages;
  pages.Arrange({kA4}, 2, 1, 300);
  EXPECT_DOUBLE_EQ(pages.box(0).x, kGap);
  EXPECT_DOUBLE_EQ(pages.box(0).width, 1190);
}

TEST(PageArrangementTest, RowsOfSeveralPagesShareTheirTop) {
  PageArrangement pages;
  // Five pages, two to a row, give the rows 0-1, 2-3 and 4. Page 3 therefore has the same row top
  // as page 2.
  pages.Arrange({kA4, kA4, kA4, kA4, kA4}, 0.5, 2, 2000);
  EXPECT_DOUBLE_EQ(pages.box(0).y, pages.box(1).y);
  EXPECT_DOUBLE_EQ(pages.box(1).x, pages.box(0).x + 297.5 + kGap);
  EXPECT_GT(pages.box(2).y, pages.box(0).y);
  EXPECT_DOUBLE_EQ(pages.RowTopOf(3), pages.box(2).y);
  EXPECT_EQ(pages.PageAt(pages.box(4).y + 1), 4u);
}

TEST(PageArrangementTest, PagesBetweenFindsWhatABandMeets) {
  PageArrangement pages;
  pages.Arrange({kA4, kA4, kA4, kA4}, 1, 1, 1000);
  const double second = pages.box(1).y;
  // The expected range is half open: {1, 2} means page 1 alone, and equal numbers mean no page. A
  // band that ends in the gap above a page does not meet it, while one that starts there and
  // reaches the page does.
  struct Case {
    double top, bottom;
    std::size_t first, last;
  } cases[] = {
      {0, 10, 0, 0},                                     // in the gap above the first page
      {second + 1, second + 10, 1, 2},                   // inside one page
      {second - kGap / 2, second + 1, 1, 2},             // the gap before a page belongs to it
      {pages.box(0).y + 800, second + 100, 0, 2},        // across two pages
      {0, pages.height(), 0, 4},                         // everything
      {pages.height() + 50, pages.height() + 60, 3, 4},  // past the end: the last row
      {100, 100, 0, 0},                                  // an empty band
  };
  for (const Case& c : cases) {
    const auto [first, last] = pages.PagesBetween(c.top, c.bottom);
    EXPECT_EQ(first, c.first) << c.top << ".." << c.bottom;
    EXPECT_EQ(last, c.last) << c.top << ".." << c.bottom;
  }
  PageArrangement none;
  // Without pages the range is empty and PageAt gives 0, which is then not a valid index, so
  // callers have to check count() first.
  none.Arrange({}, 1, 1, 1000);
  EXPECT_EQ(none.PagesBetween(0, 100), (std::pair<std::size_t, std::size_t>{0, 0}));
  EXPECT_EQ(none.PageAt(50), 0u);
}

TEST(PageArrangementTest, FittingScalesFitTheWidestAndTallestPages) {
  // Taking the two side gaps from the view leaves 842, exactly the widest page, so the scale is 1.
  const double width = FitWidthScale({kA4, kLandscape}, 1, 842 + 2 * kGap);
  EXPECT_DOUBLE_EQ(width, 1);
  // The width of 10000 is no limit here, so the height decides; in the next check it is the other
  // way round, with two pages and three gaps across.
  const double whole = WholePageScale({kA4}, 1, 10000, 842 + 2 * kGap);
  EXPECT_DOUBLE_EQ(whole, 1);
  EXPECT_DOUBLE_EQ(WholePageScale({kA4, kA4}, 2, 595 * 2 + 3 * kGap, 10000), 1);
  // A view one point wide is narrower than the gaps alone, so the space left for the page would be
  // negative.
  EXPECT_GT(FitWidthScale({kA4}, 1, 1), 0) << "never zero or negative";
}

TEST(WindowSettingsTest, SavedSettingsComeBackAndGarbageGivesDefaults) {
  doctest::ScratchFolder folder;
  const std::string path = folder.File("deep/er/window.conf");
  WindowSettings settings;
  settings.x = 40;
  settings.y = 50;
  settings.width = 1100;
  settings.height = 700;
  settings.zoomMode = ZoomMode::Percent;
  settings.zoomPercent = 150;
  ASSERT_TRUE(SaveWindowSettings(path, settings));
  const WindowSettings back = LoadWindowSettings(path);
  EXPECT_EQ(back.x, 40);
  EXPECT_EQ(back.y, 50);
  EXPECT_EQ(back.width, 1100);
  EXPECT_EQ(back.height, 700);
  EXPECT_EQ(back.zoomMode, ZoomMode::Percent);
  EXPECT_DOUBLE_EQ(back.zoomPercent, 150);

  // Numbers out of range are pulled to the nearest limit: the zoom to its maximum, the width of -5
  // up to 200. Values that cannot be read, such as "abc" or "sideways", keep their defaults, and
  // the empty line, the lone "=" and the key without a value are skipped.
  doctest::WriteFile(path, "zoom=1e9\nwidth=-5\nx=abc\nzoom-mode=sideways\n\n=\nheight");
  const WindowSettings clamped = LoadWindowSettings(path);
  const WindowSettings defaults;
  EXPECT_DOUBLE_EQ(clamped.zoomPercent, kMaxZoomPercent);
  EXPECT_EQ(clamped.width, 200);
  EXPECT_EQ(clamped.x, defaults.x);
  EXPECT_EQ(clamped.zoomMode, defaults.zoomMode);
  EXPECT_EQ(clamped.height, defaults.height);
  EXPECT_EQ(LoadWindowSettings(folder.File("missing")).width, defaults.width);
}

TEST(WindowSettingsTest, TheFileLiesBelowTheUsersConfigFolder) {
  const char* before = std::getenv("XDG_CONFIG_HOME");
  // Copied because setenv may invalidate the pointer getenv returned. Afterwards the pointer is
  // only compared with null, to tell an unset variable from an empty one.
  const std::string saved = before ? before : "";
  ::setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
  EXPECT_EQ(WindowSettingsPath(), "/somewhere/config/znflow/docserver-window.conf");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  ::setenv("HOME", "/home/user", 1);
  EXPECT_EQ(WindowSettingsPath(), "/home/user/.config/znflow/docserver-window.conf")
      << "a relative folder is not a config home";
  if (before) {
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
}  // namespace zn::window
