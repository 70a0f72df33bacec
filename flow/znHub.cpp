/*
 * Sends one incoming event to the outputs in index order.
 */
#include "flow/znHub.h"

#include <algorithm>

void TZNHub::SetOutCount(std::uint16_t count) {
  // A count of 300 becomes 255, the most a byte holds.
  OutCount = static_cast<std::uint8_t>(std::min<std::uint16_t>(count, 255));
  onEvent.assign(OutCount, TLink{});
}

void TZNHub::doEvent(TData& value, std::uint16_t) {
  const std::uint8_t count = OutCount;
  for (std::uint8_t i = 0; i < count; ++i) FireCopy(onEvent[i], value);
}
