#pragma once

#include <cstdint>

#include "core/Share.h"

// A pass-through on the data side: a read of Value is answered by reading Data.
class TZNGetData : public TObj {
 public:
  TLink Data;

  void Value(TData& value, std::uint16_t index);
};
