// Helpers shared by the automation tests: late-bound calls by name, an
// isolated per-user configuration and a tiny in-process object.
#pragma once

#include <string>
#include <vector>

#include "platform/automation/Automation.h"

namespace zn::automation::testing {

struct NamedArg {
  std::u16string name;  // empty: the new value of a property put
  Variant value;
};

// Resolves `member` (and the named arguments' names) with GetIDsOfNames and
// invokes it. `positional` is in natural order. Takes ownership of every
// argument value and clears it after the call.
HRESULT Call(IDispatch* object, std::u16string_view member, std::uint16_t flags,
             std::vector<Variant> positional, Variant* result = nullptr,
             std::vector<NamedArg> named = {}, ExcepInfo* exception = nullptr);

// Property get of a value; the result must be cleared by the caller.
Variant Get(IDispatch* object, std::u16string_view member);
HRESULT Put(IDispatch* object, std::u16string_view member, Variant value);
std::u16string GetString(IDispatch* object, std::u16string_view member);
std::int32_t GetI4(IDispatch* object, std::u16string_view member);

Variant Str(std::u16string_view text);

// Points XDG_CONFIG_HOME at a fresh folder for the lifetime of the object, so
// that the user's own class registry cannot influence a test.
class ScopedUserConfig {
 public:
  ScopedUserConfig();
  ~ScopedUserConfig();
  ScopedUserConfig(const ScopedUserConfig&) = delete;
  ScopedUserConfig& operator=(const ScopedUserConfig&) = delete;

  void WriteRegistry(const std::string& text) const;
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
  std::string previous_;
  bool hadPrevious_ = false;
};

// An in-process object with one property, "Tag", and DISPID_VALUE answering
// the tag too.
class TagObject final : public DispatchObject {
 public:
  explicit TagObject(std::u16string tag) : tag_(std::move(tag)) {}
  HRESULT GetIDsOfNames(const OLECHAR* const* names, std::uint32_t count, DISPID* ids) override;
  HRESULT Invoke(DISPID member, std::uint16_t flags, DispParams* params, Variant* result,
                 ExcepInfo* exception, std::uint32_t* argError) override;

 private:
  std::u16string tag_;
};

}  // namespace zn::automation::testing
