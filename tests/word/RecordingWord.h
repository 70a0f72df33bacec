// An in-process stand-in for "Word.Application" that records every
// GetIDsOfNames and Invoke made on it and on the objects it hands out, and
// answers just enough of the object model for the library's operations.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/Automation.h"

namespace word_test {

// What the fake knows of one searchable text: whether and where it sits in a
// table.
struct FakeMarker {
  bool inTable = true;
  std::int32_t column = 0;
  std::int32_t row = 0;
};

struct RecordingState {
  // One line per call, in order:
  //   "? Name[ ArgName]"                      GetIDsOfNames
  //   "<object path>.<Name> <kinds> (<args>)[ ->]"  Invoke; "->" when a result is asked for
  // Arguments are written TYPE:value in natural order, named ones first as
  // name=..., the property value as put=...
  std::vector<std::string> log;
  std::map<std::string, FakeMarker> markers;  // texts Execute finds (UTF-8)
  // Fail the call with this 1-based number (GetIDsOfNames and Invoke counted
  // together); 0 fails nothing.
  std::size_t failCall = 0;
  bool quit = false;
  std::size_t calls = 0;
  std::string findText;
  const FakeMarker* selected = nullptr;
  std::vector<std::u16string> names;  // interned member and argument names; DISPID = index + 1
};

// Registers the fake as the in-process server of "Word.Application" in a
// per-user class registry of its own; every created application gets the
// state returned by State() of the latest creation.
class FakeWordInstallation {
 public:
  FakeWordInstallation();
  ~FakeWordInstallation();
  FakeWordInstallation(const FakeWordInstallation&) = delete;
  FakeWordInstallation& operator=(const FakeWordInstallation&) = delete;

  // The state of the most recently created application; null before one.
  RecordingState* State() const { return states_.empty() ? nullptr : states_.back().get(); }
  std::size_t Created() const { return states_.size(); }
  // The application object the last creation returned (not AddRef'ed).
  zn::automation::IDispatch* LastApplication() const { return last_; }
  // Makes creation fail from now on.
  void Uninstall();

 private:
  std::string folder_;
  std::string previousConfig_;
  bool hadConfig_ = false;
  std::vector<std::shared_ptr<RecordingState>> states_;
  zn::automation::IDispatch* last_ = nullptr;
};

}  // namespace word_test
