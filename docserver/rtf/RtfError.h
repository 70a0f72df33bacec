// The one exception type of the document engine; its message is meant for
// the person who asked for the operation.
#pragma once

#include <stdexcept>

namespace zn::rtf {

class RtfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace zn::rtf
