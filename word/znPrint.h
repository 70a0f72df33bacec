#pragma once

#include <cstdint>

#include "core/Share.h"

// Prints Word's active document, as many copies as the Copies data input
// (Copies the default) says.
class TZNPrint : public TObj {
 public:
  std::int32_t Copies = 0;
  TLink CopiesLink;  // data input Copies; the Copies setting is its default

  void doPrint(TData& value, std::uint16_t index);
};
