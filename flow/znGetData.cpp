/*
 * Reads straight into the caller's record and keeps no copy.
 */
#include "flow/znGetData.h"

void TZNGetData::Value(TData& value, std::uint16_t) {
  ReadRaw(value, Data);
}
