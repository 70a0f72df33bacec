/*
 * Lays pages out in rows and finds pages again by height. Arrange rebuilds everything from the
 * page sizes, and the lookups then read that result, so they hold only until sizes, scale, columns
 * or view width change. Rows are appended downwards, which keeps their tops and bottoms sorted for
 * the binary searches. The two scale functions need no arrangement; their result can serve as the
 * scale for Arrange.
 */
#include "docserver/window/PageArrangement.h"

#include <algorithm>

namespace zn::window {
namespace {

// Keeps a scale positive when the gaps alone fill the view: a width of 20 with one column leaves
// 20 - 32 = -12, which becomes 0.01.
constexpr double kSmallestScale = 0.01;

// Width and height may come from different pages. Starting at 1 by 1 keeps the divisions below
// defined for an empty document.
layout::PageSize LargestPage(const std::vector<layout::PageSize>& pages) {
  layout::PageSize largest{1, 1};
  for (const layout::PageSize& page : pages) {
    largest.width = std::max(largest.width, page.width);
    largest.height = std::max(largest.height, page.height);
  }
  return largest;
}

}  // namespace

void PageArrangement::Arrange(const std::vector<layout::PageSize>& pages, double scale,
                              std::size_t columns, double viewWidth) {
  columns_ = std::max<std::size_t>(columns, 1);
  boxes_.assign(pages.size(), PageBox{});
  rowTops_.clear();
  rowBottoms_.clear();
  width_ = 0;
  double top = kGap;
  for (std::size_t first = 0; first < pages.size(); first += columns_) {
    const std::size_t last = std::min(first + columns_, pages.size());
    // The loop condition guarantees a page in the row, so this unsigned subtraction cannot wrap.
    double rowWidth = kGap * static_cast<double>(last - first - 1);
    double rowHeight = 0;
    for (std::size_t page = first; page < last; ++page) {
      rowWidth += pages[page].width * scale;
      rowHeight = std::max(rowHeight, pages[page].height * scale);
    }
    // In a view of 1000, two pages 300 wide make a row of 616 and start at 192 and 508. A row too
    // wide for the view starts at the gap instead.
    double x = std::max(kGap, (viewWidth - rowWidth) / 2);
    for (std::size_t page = first; page < last; ++page) {
      const double height = pages[page].height * scale;
      boxes_[page] = {x, top + (rowHeight - height) / 2, pages[page].width * scale, height};
      x += boxes_[page].width + kGap;
    }
    width_ = std::max(width_, rowWidth + 2 * kGap);
    rowTops_.push_back(top);
    rowBottoms_.push_back(top + rowHeight);
    top += rowHeight + kGap;
  }
  height_ = top;
}

std::size_t PageArrangement::RowAt(double y) const {
  // The first row whose bottom lies below y; the last row past the end.
  const auto row = std::upper_bound(rowBottoms_.begin(), rowBottoms_.end(), y);
  // With rows at 16 to 116 and 132 to 232, y = 120 in the gap gives the second row, and so does y
  // = 116, as a bottom edge is not part of its row.
  if (row == rowBottoms_.end()) return rowBottoms_.empty() ? 0 : rowBottoms_.size() - 1;
  return static_cast<std::size_t>(row - rowBottoms_.begin());
}

std::pair<std::size_t, std::size_t> PageArrangement::PagesBetween(double top, double bottom) const {
  if (boxes_.empty() || bottom <= top) return {0, 0};
  const std::size_t firstRow = RowAt(top);
  const auto pastRows = std::lower_bound(rowTops_.begin(), rowTops_.end(), bottom);
  const std::size_t lastRow = static_cast<std::size_t>(pastRows - rowTops_.begin());
  // A band inside a gap meets no row: for the rows 16 to 116 and 132 to 232, the band 120 to 130
  // gives 1 for both values.
  if (lastRow <= firstRow) return {0, 0};
  return {firstRow * columns_, std::min(lastRow * columns_, boxes_.size())};
}

std::size_t PageArrangement::PageAt(double y) const {
  return boxes_.empty() ? 0 : RowAt(y) * columns_;
}

double PageArrangement::RowTopOf(std::size_t page) const {
  const std::size_t row = page / columns_;
  return row < rowTops_.size() ? rowTops_[row] : 0;
}

double FitWidthScale(const std::vector<layout::PageSize>& pages, std::size_t columns,
                     double viewWidth) {
  const double n = static_cast<double>(std::max<std::size_t>(columns, 1));
  // A row of n pages has n - 1 gaps between them and one at each side. Two columns in a view of
  // 900 leave 900 - 48 = 852.
  const double room = viewWidth - PageArrangement::kGap * (n + 1);
  return std::max(kSmallestScale, room / (LargestPage(pages).width * n));
}

double WholePageScale(const std::vector<layout::PageSize>& pages, std::size_t columns,
                      double viewWidth, double viewHeight) {
  const double byHeight = (viewHeight - 2 * PageArrangement::kGap) / LargestPage(pages).height;
  return std::max(kSmallestScale, std::min(FitWidthScale(pages, columns, viewWidth), byHeight));
}

}  // namespace zn::window
