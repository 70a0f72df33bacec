/*
 * Passes a read on to the container's link of the same index, or answers dtBreak when there is no
 * container or no such link.
 */
#include "flow/znEditMultiEx.h"

#include "flow/znMultiElementEx.h"

void TZNEditMultiEx::Data(TData& value, std::uint16_t index) {
  if (!Container || index >= Container->Data.size()) {
    value.Kind = dtBreak;
    return;
  }
  ReadRaw(value, Container->Data[index]);
}
