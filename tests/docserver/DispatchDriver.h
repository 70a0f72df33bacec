// Late-bound calls the way the word-processor library makes them: the name
// resolved on every call, arguments in the classic reversed order, named
// arguments first, by-reference strings and integers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/Dispatch.h"

namespace zn::doctest {

struct CallResult {
  automation::HRESULT hr = automation::S_OK;
  automation::Variant value;  // owned; cleared by the destructor
  std::u16string message;     // exception description, if any
  automation::HRESULT scode = automation::S_OK;

  CallResult() = default;
  CallResult(CallResult&& other) noexcept;
  CallResult& operator=(CallResult&&) = delete;
  ~CallResult();
  bool ok() const { return automation::Succeeded(hr); }
  // Takes the object out of the result (the caller releases it).
  automation::IDispatch* TakeObject();
};

// `args` in natural order; for a property put the one argument is the value.
CallResult Call(automation::IDispatch* object, std::u16string_view member, std::uint16_t flags,
                std::vector<automation::Variant> args = {}, std::u16string_view namedArgument = {});

// Shorthands; strings and integers travel by reference as the library sends them.
CallResult Get(automation::IDispatch* object, std::u16string_view member);
CallResult Method(automation::IDispatch* object, std::u16string_view member);
CallResult MethodWithString(automation::IDispatch* object, std::u16string_view member,
                            std::u16string_view text);
CallResult ItemOf(automation::IDispatch* object, std::int32_t index);
CallResult PutInt(automation::IDispatch* object, std::u16string_view member, std::int32_t value);
CallResult PutBool(automation::IDispatch* object, std::u16string_view member, bool value);
CallResult PutString(automation::IDispatch* object, std::u16string_view member,
                     std::u16string_view text);
CallResult InformationOf(automation::IDispatch* selection, std::int32_t code);

// A chain of property gets from `root`; null when any step fails.
automation::IDispatch* Chain(automation::IDispatch* root, std::vector<std::u16string_view> members);

}  // namespace zn::doctest
