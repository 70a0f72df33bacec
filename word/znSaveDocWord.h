#pragma once

#include <cstdint>

#include "core/Share.h"

// Saves Word's active document under the name read from the FileName data
// input (FileName the default), exactly as read.
class TZNSaveDocWord : public TObj {
 public:
  AnsiString FileName;
  TLink FileNameLink;  // data input FileName; the FileName setting is its default

  void doSave(TData& value, std::uint16_t index);
};
