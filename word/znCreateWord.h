#pragma once

#include <cstdint>

#include "core/Share.h"

// Starts Word: a new application object on every doCreate, made visible when
// Visible is set.
class TZNCreateWord : public TObj {
 public:
  bool Visible = false;

  void doCreate(TData& value, std::uint16_t index);
};
