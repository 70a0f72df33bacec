/*
 * Answers late-bound calls by looking members up in the table a derived class supplies.
 * GetIDsOfNames turns names into ids; Invoke finds the row for an id, takes the application's
 * mutex and lets InvokeLocked check the call before the derived class's Call runs. The argument
 * readers and result writers are for use inside Call: they throw on bad input, and InvokeLocked
 * turns what they throw into a result code and exception information. The observer is told only
 * after the mutex has been released.
 */
#include "docserver/objects/AutomationObject.h"

#include <array>
#include <atomic>
#include <mutex>
#include <new>

#include "docserver/rtf/RtfError.h"

namespace zn::docserver {
namespace {

using namespace automation;

constexpr std::u16string_view kSource = u"Word.Application document server";

// An argument the client got wrong, reported with its position.
class ArgumentError : public AutomationError {
 public:
  // Holds the pointer DispArgs gave, not a copy, so the error has meaning only while that call's
  // arguments live; InvokeLocked turns it back into an index.
  ArgumentError(const std::string& message, HRESULT code, const Variant* argument)
      : AutomationError(message, code), argument_(argument) {}
  const Variant* argument() const { return argument_; }

 private:
  const Variant* argument_;
};

// Clients may set several flags at once, commonly method and property get together, because their
// syntax does not tell the two apart. The member's own kinds decide: with both flags, a member
// that allows only kGet is read as a property. The kinds are numbered differently from the
// DISPATCH flags, so each pair is tested by itself.
CallKind KindOf(std::uint16_t flags, std::uint8_t allowed) {
  if ((flags & DISPATCH_PROPERTYPUT) && (allowed & kPut)) return CallKind::Put;
  if ((flags & DISPATCH_METHOD) && (allowed & kMethod)) return CallKind::Method;
  if ((flags & DISPATCH_PROPERTYGET) && (allowed & kGet)) return CallKind::Get;
  throw AutomationError("The member cannot be used that way.", DISP_E_MEMBERNOTFOUND);
}

void ThrowArgument(const std::string& message, HRESULT code, const Variant* argument) {
  throw ArgumentError(message, code, argument);
}

const Variant* Required(const DispArgs& args, std::uint32_t index, std::string_view name) {
  const Variant* arg = args.Positional(index);
  if (!arg) {
    throw AutomationError("The argument " + std::string(name) + " is missing.",
                          DISP_E_PARAMNOTOPTIONAL);
  }
  return arg;
}

// The new value of a property: named DISPID_PROPERTYPUT by the book, or
// the last positional argument from callers that do not name it.
const Variant* PutArgument(const DispArgs& args) {
  const Variant* arg = args.Named(DISPID_PROPERTYPUT);
  // A property with parameters has them before its value: in Item(2) = 5 the positions are 0 for
  // the 2 and 1 for the 5, so the last one is taken.
  if (!arg && args.PositionalCount() > 0) arg = args.Positional(args.PositionalCount() - 1);
  if (!arg) {
    throw AutomationError("The new value of the property is missing.", DISP_E_PARAMNOTOPTIONAL);
  }
  return arg;
}

}  // namespace

std::uint32_t AutomationObject::ClassIdentity() const {
  // A class is its member table; its identity is its place in the order in
  // which the tables were first asked about. Asked once per object handed
  // out, so taken without a lock: a table is looked for among those seen,
  // and claims the next free place when it is not there.
  static constexpr std::size_t kClasses = 64;
  // Shared by all objects in the process and only ever filled, never emptied, so an identity once
  // given stays the same while the process runs.
  static std::array<std::atomic<const Member*>, kClasses> seen{};
  const Member* table = Members().data();
  for (std::size_t i = 0; i < kClasses; ++i) {
    const Member* there = seen[i].load(std::memory_order_acquire);
    // When another thread takes the place first, the exchange puts that thread's table into
    // `there`, and the test below sees whether it was the same one. The strong form matters: a
    // spurious failure would pass over a free place and could give one table two identities.
    if (there == nullptr &&
        seen[i].compare_exchange_strong(there, table, std::memory_order_acq_rel)) {
      return static_cast<std::uint32_t>(i + 1);
    }
    if (there == table) return static_cast<std::uint32_t>(i + 1);
  }
  return 0;  // more classes than this server has: no promise
}

std::string ToUtf8(std::u16string_view text) {
  return Utf16ToUtf8(text);
}

// The first name is the member's, the others are names of its arguments. A null name is treated as
// an empty one.
HRESULT AutomationObject::GetIDsOfNames(const OLECHAR* const* names, std::uint32_t count,
                                        DISPID* ids) {
  if (!names || !ids || count == 0) return E_INVALIDARG;
  // Set before any lookup, so names that are not found read as unknown whichever way the method
  // returns.
  for (std::uint32_t i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  const Member* found = nullptr;
  const std::u16string_view name = names[0] ? std::u16string_view(names[0]) : std::u16string_view();
  for (const Member& member : Members()) {
    if (NamesEqual(member.name, name)) {
      found = &member;
      break;
    }
  }
  if (!found) return DISP_E_UNKNOWNNAME;
  ids[0] = found->id;
  HRESULT answer = S_OK;
  for (std::uint32_t i = 1; i < count; ++i) {
    const std::u16string_view argument =
        names[i] ? std::u16string_view(names[i]) : std::u16string_view();
    for (const auto& [known, id] : found->namedArguments) {
      if (NamesEqual(known, argument)) ids[i] = id;
    }
    // The loop goes on after an unknown argument: with the second of three names unknown, the
    // first and third still get their ids, and the answer reports the failure.
    if (ids[i] == DISPID_UNKNOWN) answer = DISP_E_UNKNOWNNAME;
  }
  return answer;
}

HRESULT AutomationObject::Invoke(DISPID id, std::uint16_t flags, DispParams* params,
                                 Variant* result, ExcepInfo* exception, std::uint32_t* argError) {
  const Member* member = nullptr;
  for (const Member& candidate : Members()) {
    // Takes the last row with the id, whereas GetIDsOfNames takes the first with the name; rows
    // sharing an id should therefore agree in kinds and named arguments.
    if (candidate.id == id) member = &candidate;
  }
  if (!member) return DISP_E_MEMBERNOTFOUND;
  HRESULT answer = S_OK;
  {
    // Held for the checks and the member's work, and released at the end of this block, because
    // the observer runs without the mutex.
    std::lock_guard lock(guard_.mutex());
    answer = InvokeLocked(*member, flags, params, result, exception, argError);
  }
  // A property get changes nothing a window shows.
  if (flags != DISPATCH_PROPERTYGET) guard_.Answered();
  return answer;
}

// Runs with the guard's mutex held. The kind and the shape of the arguments are checked before
// Call, so a derived class sees only kinds its table allows and named arguments it lists.
HRESULT AutomationObject::InvokeLocked(const Member& member, std::uint16_t flags,
                                       DispParams* params, Variant* result, ExcepInfo* exception,
                                       std::uint32_t* argError) {
  // Stands in for missing parameters, so that DispArgs has an empty list to read.
  DispParams none;
  const DispArgs args(params ? params : &none);
  // Done before anything can throw, since the handlers below clear the result and must not find
  // leftover contents in it.
  if (result) VariantInit(result);
  try {
    const CallKind kind = KindOf(flags, member.kinds);
    // Named arguments are counted within cArgs, so there cannot be more of them than arguments.
    if (params && ((params->cArgs > 0 && !params->rgvarg) || params->cNamedArgs > params->cArgs)) {
      throw AutomationError("The arguments are malformed.", E_INVALIDARG);
    }
    if (params && params->cNamedArgs > 0 && !params->rgdispidNamedArgs) {
      throw AutomationError("Named arguments are malformed.", DISP_E_PARAMNOTFOUND);
    }
    for (std::uint32_t i = 0; params && i < params->cNamedArgs; ++i) {
      const DISPID named = params->rgdispidNamedArgs[i];
      // The id of a property's new value is accepted for a put only, without being in the member's
      // table.
      bool known = kind == CallKind::Put && named == DISPID_PROPERTYPUT;
      for (const auto& entry : member.namedArguments) known = known || entry.second == named;
      if (!known)
        throw AutomationError("The member has no such named argument.", DISP_E_PARAMNOTFOUND);
    }
    Call(member.id, kind, args, result);
    return S_OK;
  } catch (const ArgumentError& error) {
    // This handler must precede the one for its base class, or the argument's position would be
    // lost. The argument array is stored last first, so the index comes from DispArgs and is not
    // the position the client wrote.
    if (argError && error.argument()) *argError = args.RgvargIndex(error.argument());
    if (result) VariantClear(result);
    return RaiseException(exception, kSource, Utf8ToUtf16(error.what()), error.code());
  } catch (const AutomationError& error) {
    if (result) VariantClear(result);
    // Returned as a plain code without exception information, as Invoke does for an id it does not
    // know.
    if (error.code() == DISP_E_MEMBERNOTFOUND) return DISP_E_MEMBERNOTFOUND;
    return RaiseException(exception, kSource, Utf8ToUtf16(error.what()), error.code());
  } catch (const rtf::RtfError& error) {
    if (result) VariantClear(result);
    return RaiseException(exception, kSource, Utf8ToUtf16(error.what()), E_FAIL);
  } catch (const std::bad_alloc&) {
    if (result) VariantClear(result);
    return RaiseException(exception, kSource, u"There is not enough memory to do this.",
                          E_OUTOFMEMORY);
  } catch (const std::exception& error) {
    if (result) VariantClear(result);
    return RaiseException(exception, kSource, Utf8ToUtf16(error.what()), E_FAIL);
  }
}

std::u16string AutomationObject::StringArg(const DispArgs& args, std::uint32_t index,
                                           std::string_view name) {
  const Variant* arg = Required(args, index, name);
  std::u16string value;
  // A value that cannot be read as a text is reported with its position, unlike a missing one,
  // which has none to report.
  if (Failed(ArgString(arg, &value))) {
    ThrowArgument("The argument " + std::string(name) + " must be a text.", DISP_E_TYPEMISMATCH,
                  arg);
  }
  return value;
}

std::string AutomationObject::FileNameArg(const DispArgs& args, std::uint32_t index,
                                          std::string_view name) {
  const std::u16string value = StringArg(args, index, name);
  // Checked on the UTF-16 text, before conversion; StringArg has already made sure the argument is
  // present.
  if (value.find(u'\0') != std::u16string::npos) {
    ThrowArgument("The argument " + std::string(name) + " holds a NUL character.", E_INVALIDARG,
                  args.Positional(index));
  }
  return ToUtf8(value);
}

std::int32_t AutomationObject::IntArg(const DispArgs& args, std::uint32_t index,
                                      std::string_view name) {
  const Variant* arg = Required(args, index, name);
  std::int32_t value = 0;
  if (Failed(ArgI4(arg, &value))) {
    ThrowArgument("The argument " + std::string(name) + " must be a number.", DISP_E_TYPEMISMATCH,
                  arg);
  }
  return value;
}

std::u16string AutomationObject::PutString(const DispArgs& args) {
  const Variant* arg = PutArgument(args);
  std::u16string value;
  if (Failed(ArgString(arg, &value)))
    ThrowArgument("The value must be a text.", DISP_E_TYPEMISMATCH, arg);
  return value;
}

std::u16string_view AutomationObject::PutText(const DispArgs& args, std::u16string& storage) {
  const Variant* arg = PutArgument(args);
  Variant view;
  // By-reference forms are followed first. The view returned lies on the caller's string and not
  // on the local variant, so it is good after this method ends; other types are converted into
  // `storage`, which must outlive the view.
  if (Dereference(*arg, &view) && view.vt == VT_BSTR) return BstrView(view.bstrVal);
  storage = PutString(args);
  return storage;
}

std::int32_t AutomationObject::PutInt(const DispArgs& args) {
  const Variant* arg = PutArgument(args);
  std::int32_t value = 0;
  if (Failed(ArgI4(arg, &value)))
    ThrowArgument("The value must be a number.", DISP_E_TYPEMISMATCH, arg);
  return value;
}

bool AutomationObject::PutBool(const DispArgs& args) {
  const Variant* arg = PutArgument(args);
  bool value = false;
  if (Failed(ArgBool(arg, &value)))
    ThrowArgument("The value must be true or false.", DISP_E_TYPEMISMATCH, arg);
  return value;
}

void AutomationObject::ReturnObject(Variant* result, IDispatch* object) {
  if (!result) {
    // The reference was handed over with the object, so with nowhere to put it, it has to be
    // released here or the object would leak.
    object->Release();
    return;
  }
  *result = MakeDispatch(object);
}

void AutomationObject::ReturnInt(Variant* result, std::int32_t value) {
  if (result) *result = MakeI4(value);
}

void AutomationObject::ReturnBool(Variant* result, bool value) {
  if (result) *result = MakeBool(value);
}

void AutomationObject::ReturnString(Variant* result, std::u16string_view value) {
  if (!result) return;
  BSTR text = SysAllocString(value);
  // A null string for an empty value is fine, as automation treats a null BSTR as empty. For other
  // text it means the allocation failed, which InvokeLocked reports as E_OUTOFMEMORY.
  if (!text && !value.empty()) throw std::bad_alloc();
  *result = MakeBstr(text);
}

}  // namespace zn::docserver
