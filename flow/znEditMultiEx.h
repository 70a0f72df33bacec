#pragma once

#include <cstdint>
#include <vector>

#include "core/Share.h"
#include "flow/SchemeParent.h"

class TZNMultiElementEx;

// The face of an inner scheme to its container: channel i of the container
// fires onWork_i, its reads go to Value_i, and the inner scheme's reads of
// Data_i reach the container's Data_i link in the outer scheme.
class TZNEditMultiEx : public TObj {
 public:
  TZNMultiElementEx* Container = nullptr;  // set by the container that built the instance
  TObj* SchemeInstance = nullptr;          // the inner scheme class object; owns this element
  std::vector<TLink> onWork;               // element 0 is onWork1
  std::vector<TLink> Value;                // element 0 is Value1

  void Data(TData& value, std::uint16_t index);
};

// The factory every inner scheme class provides: builds the scheme in the
// given parent and returns its interface element.
using TSchemeCreator = TZNEditMultiEx* (*)(TSchemeParent parent);
