#pragma once

#include <cstdint>
#include <vector>

#include "core/Share.h"

// Turns one event into a fixed, ordered sequence: every output gets its own
// copy of the value exactly as it arrived.
class TZNHub : public TObj {
 public:
  std::uint8_t OutCount = 0;
  std::vector<TLink> onEvent;  // element 0 is onEvent1

  // Called once by the scheme before any link is stored; at most 255 outputs.
  void SetOutCount(std::uint16_t count);

  void doEvent(TData& value, std::uint16_t index);
};
