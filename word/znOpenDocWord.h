#pragma once

#include <cstdint>

#include "core/Share.h"

// Opens the document named by the FileName data input (FileName the default)
// in Word; it becomes the active document.
class TZNOpenDocWord : public TObj {
 public:
  AnsiString FileName;
  TLink FileNameLink;  // data input FileName; the FileName setting is its default

  void doOpen(TData& value, std::uint16_t index);
};
