#pragma once

#include <cstdint>

#include "core/Share.h"

// Keeps a value stored by an event and answers reads with it; every read
// first fires `onEvent`, so a read can set work going.
class TZNEventFromData : public TObj {
 public:
  TLink Data;     // data input read by doData
  TLink onEvent;  // fired on every read of Value

  void doData(TData& value, std::uint16_t index);
  void Value(TData& value, std::uint16_t index);

 private:
  TData stored_;
};
