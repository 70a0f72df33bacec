/*
 * Calls automation objects by member name through IDispatch, as a late-bound script would. Call
 * does the work: it resolves the names to ids, lays out the arguments, invokes the member and
 * collects status, value and error text in a CallResult. The other helpers choose the flags and
 * wrap their arguments for it. A CallResult owns its value and clears it on destruction, so an
 * object that must outlive it has to be taken out first.
 */
#include "tests/docserver/DispatchDriver.h"

#include <algorithm>

namespace zn::doctest {

using namespace automation;

CallResult::CallResult(CallResult&& other) noexcept
    : hr(other.hr), value(other.value), message(std::move(other.message)), scode(other.scode) {
  // The source has to forget the value, or its destructor would release the same string or object
  // again.
  other.value = Variant();
}

CallResult::~CallResult() {
  VariantClear(&value);
}

// Passes the reference on to the caller, who must release it. Emptying the value keeps the
// destructor from releasing it too; a result that is not an object stays in place and gives null.
IDispatch* CallResult::TakeObject() {
  if (value.vt != VT_DISPATCH) return nullptr;
  IDispatch* object = value.pdispVal;
  value = Variant();
  return object;
}

CallResult Call(IDispatch* object, std::u16string_view member, std::uint16_t flags,
                std::vector<Variant> args, std::u16string_view namedArgument) {
  CallResult result;
  std::u16string name(member);
  std::u16string named(namedArgument);
  std::vector<const OLECHAR*> names = {name.c_str()};
  if (!named.empty()) names.push_back(named.c_str());
  DISPID ids[2] = {DISPID_UNKNOWN, DISPID_UNKNOWN};
  result.hr = object->GetIDsOfNames(names.data(), static_cast<std::uint32_t>(names.size()), ids);
  if (Failed(result.hr)) return result;
  // IDispatch expects the arguments last first, with named ones at the front. After the reversal
  // namedArgument therefore applies to the last element the caller passed.
  std::reverse(args.begin(), args.end());
  // A property put must label the new value with DISPID_PROPERTYPUT, so in that case the id looked
  // up for a named argument is not used.
  DISPID namedIds[1] = {flags == DISPATCH_PROPERTYPUT ? DISPID_PROPERTYPUT : ids[1]};
  DispParams params;
  params.rgvarg = args.data();
  params.cArgs = static_cast<std::uint32_t>(args.size());
  if (flags == DISPATCH_PROPERTYPUT || !named.empty()) {
    params.rgdispidNamedArgs = namedIds;
    params.cNamedArgs = 1;
  }
  ExcepInfo exception;
  std::uint32_t argError = 0;
  result.hr = object->Invoke(ids[0], flags, &params, &result.value, &exception, &argError);
  result.message = std::u16string(BstrView(exception.bstrDescription));
  result.scode = exception.scode;
  ClearExcepInfo(&exception);
  return result;
}

CallResult Get(IDispatch* object, std::u16string_view member) {
  return Call(object, member, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
}

CallResult Method(IDispatch* object, std::u16string_view member) {
  return Call(object, member, DISPATCH_METHOD);
}

CallResult MethodWithString(IDispatch* object, std::u16string_view member,
                            std::u16string_view text) {
  // The argument refers to this local variable, so the string is freed only after the call has
  // returned.
  BSTR value = SysAllocString(text);
  CallResult result = Call(object, member, DISPATCH_METHOD, {MakeBstrRef(&value)});
  SysFreeString(value);
  return result;
}

CallResult ItemOf(IDispatch* object, std::int32_t index) {
  return Call(object, u"Item", DISPATCH_METHOD | DISPATCH_PROPERTYGET, {MakeI4Ref(&index)});
}

CallResult PutInt(IDispatch* object, std::u16string_view member, std::int32_t value) {
  return Call(object, member, DISPATCH_PROPERTYPUT, {MakeI4(value)});
}

CallResult PutBool(IDispatch* object, std::u16string_view member, bool value) {
  return Call(object, member, DISPATCH_PROPERTYPUT, {MakeBool(value)});
}

CallResult PutString(IDispatch* object, std::u16string_view member, std::u16string_view text) {
  BSTR value = SysAllocString(text);
  CallResult result = Call(object, member, DISPATCH_PROPERTYPUT, {MakeBstrRef(&value)});
  SysFreeString(value);
  return result;
}

CallResult InformationOf(IDispatch* selection, std::int32_t code) {
  return Call(selection, u"Information", DISPATCH_PROPERTYGET, {MakeI4(code)});
}

IDispatch* Chain(IDispatch* root, std::vector<std::u16string_view> members) {
  // The extra reference lets the loop release every object alike without using up the caller's.
  // With no members, root itself is returned with that reference, which the caller must release.
  root->AddRef();
  IDispatch* current = root;
  for (std::u16string_view member : members) {
    CallResult step = Get(current, member);
    current->Release();
    current = step.ok() ? step.TakeObject() : nullptr;
    if (!current) return nullptr;
  }
  return current;
}

}  // namespace zn::doctest
