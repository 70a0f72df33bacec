#pragma once

#include <cstdint>

#include "core/Share.h"

// Answers reads with the program folder: the folder of the running
// executable, with its trailing separator (the user's own copy of it where a
// system-wide installation leaves that folder read-only to the user).
class TZNDir : public TObj {
 public:
  void Value(TData& value, std::uint16_t index);
};
