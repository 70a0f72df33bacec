#pragma once

#include <cstdint>

#include "core/Share.h"

// Replaces the first occurrence of a marker in Word's active document, searched
// from the start of the document, by a text.
class TZNPasteTextDoc : public TObj {
 public:
  AnsiString Marker;
  AnsiString Text;
  TLink MarkerLink;  // data input Marker; the Marker setting is its default
  TLink TextLink;    // data input Text; the Text setting is its default

  void doReplace(TData& value, std::uint16_t index);
};
