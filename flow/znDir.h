#pragma once

#include <cstdint>

#include "core/Share.h"

// Answers reads with the program folder: the folder of the running
// executable, with its trailing separator.
class TZNDir : public TObj {
 public:
  void Value(TData& value, std::uint16_t index);
};
