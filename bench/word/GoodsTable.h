// The goods table both invoice-fill benchmarks hand the library: twelve
// columns, five of them with text, the rest empty, as the invoice's table has.
#pragma once
#include <cstdint>
#include <string>

#include "core/Share.h"
#include "word/znWordTable.h"

namespace zn::bench {

inline constexpr int kGoodsColumns = 12;

struct Goods {
  std::int32_t rows;
  TMatrix matrix;
  explicit Goods(std::int32_t r) : rows(r) {
    matrix.GetCell.Object = this;
    matrix.GetCell.Code = [](void* self, std::int32_t column, std::int32_t row, TData& value) {
      const auto* goods = static_cast<Goods*>(self);
      if (column < 0 || column >= kGoodsColumns || row < 0 || row >= goods->rows) {
        return MakeNull(value);
      }
      if (column >= 5) return MakeString(value, AnsiString());
      MakeString(value, Ansi("Товар " + std::to_string(row) + " / " + std::to_string(column)));
    };
  }
  Goods(const Goods&) = delete;
  Goods& operator=(const Goods&) = delete;

  // The link a fill reads the table through.
  TLink Link() { return MakeLink(0, &AnswerMatrix, &matrix); }

 private:
  static void AnswerMatrix(void* target, TData& value, std::uint16_t) {
    MakeMatrix(value, static_cast<TMatrix*>(target));
  }
};

// The library's table fill of the invoice's first table with `goods`, as
// the program's fill button starts it.
inline void FillGoodsTable(Goods& goods) {
  TZNWordTable table;
  table.Table = 1;
  table.Columns = kGoodsColumns;
  table.Rows = goods.rows;
  table.Matrix = goods.Link();
  table.doFill(EmptyData, 0);
}

}  // namespace zn::bench
