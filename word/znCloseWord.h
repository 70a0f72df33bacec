#pragma once

#include <cstdint>

#include "core/Share.h"

// Closes the active document and quits Word, when CloseAndQuit is set;
// otherwise does nothing at all.
class TZNCloseWord : public TObj {
 public:
  bool CloseAndQuit = false;

  void doClose(TData& value, std::uint16_t index);
};
