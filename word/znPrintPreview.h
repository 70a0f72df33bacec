#pragma once

#include <cstdint>

#include "core/Share.h"

// Switches Word to the print preview of its active document.
class TZNPrintPreview : public TObj {
 public:
  void doPreview(TData& value, std::uint16_t index);
};
