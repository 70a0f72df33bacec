#pragma once

#include <cstdint>
#include <vector>

#include "core/Share.h"

// Builds a text from `Mask`, replacing the placeholders %1 ... %N by the texts
// read from `Str1` ... `StrN`, and hands it on through `onResult`.
class TZNFormatStr : public TObj {
 public:
  AnsiString Mask;
  std::int32_t DataCount = 0;
  std::vector<TLink> Str;  // element 0 is Str1
  TLink onResult;

  // Called once by the scheme right after construction.
  void SetDataCount(std::int32_t count);

  void doString(TData& value, std::uint16_t index);

 private:
  // Decides whether the placeholder found at `position` (from 1) is replaced.
  static bool AcceptPlaceholder(void* self, std::size_t position);

  // Scratch texts of one call; nothing carries over to the next.
  AnsiString text_;
  AnsiString placeholder_;
};
