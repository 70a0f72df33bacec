// Where the pages of a document lie on the grey desk: rows of one or more
// pages (one for the normal view, several side by side in preview),
// centred in the view, with a gap around every page. Pixels throughout,
// in the desk's own coordinates (0,0 is its top-left corner).
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "docserver/layout/DocumentLayout.h"

namespace zn::window {

struct PageBox {
  double x = 0, y = 0, width = 0, height = 0;
};

class PageArrangement {
 public:
  static constexpr double kGap = 16;

  // `scale` is pixels per point; rows narrower than `viewWidth` are centred in it.
  void Arrange(const std::vector<layout::PageSize>& pages, double scale, std::size_t columns,
               double viewWidth);

  double width() const { return width_; }
  double height() const { return height_; }
  std::size_t count() const { return boxes_.size(); }
  const PageBox& box(std::size_t page) const { return boxes_[page]; }
  // The pages whose rows meet the band [top, bottom): [first, last).
  std::pair<std::size_t, std::size_t> PagesBetween(double top, double bottom) const;
  // The first page of the row that holds `y` (the nearest row outside them).
  std::size_t PageAt(double y) const;
  // Top of the row that holds `page`.
  double RowTopOf(std::size_t page) const;

 private:
  std::size_t RowAt(double y) const;

  std::vector<PageBox> boxes_;
  std::vector<double> rowTops_;
  std::vector<double> rowBottoms_;
  std::size_t columns_ = 1;
  double width_ = 0;
  double height_ = 0;
};

// Scales (pixels per point) at which the widest page, or a whole row of
// `columns` pages, fits the view.
double FitWidthScale(const std::vector<layout::PageSize>& pages, std::size_t columns,
                     double viewWidth);
double WholePageScale(const std::vector<layout::PageSize>& pages, std::size_t columns,
                      double viewWidth, double viewHeight);

}  // namespace zn::window
