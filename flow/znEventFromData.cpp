#include "flow/znEventFromData.h"

void TZNEventFromData::doData(TData& value, std::uint16_t) {
  TData read;
  ReadValue(value, Data, nullptr, read);
  stored_ = read;
}

void TZNEventFromData::Value(TData& value, std::uint16_t) {
  FireEvent(onEvent, value);
  // Whatever the receivers left in the record, the reader gets the value
  // stored last, including one stored while onEvent ran.
  value = stored_;
}
