// Late-bound dispatch: the interface every automation object offers, the
// call arguments and exception information, and a base class for objects
// written in this process.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/automation/Bstr.h"
#include "platform/automation/HResult.h"
#include "platform/automation/Variant.h"

namespace zn::automation {

using DISPID = std::int32_t;

inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;

// Invoke kinds; METHOD and PROPERTYGET may be combined.
inline constexpr std::uint16_t DISPATCH_METHOD = 1;
inline constexpr std::uint16_t DISPATCH_PROPERTYGET = 2;
inline constexpr std::uint16_t DISPATCH_PROPERTYPUT = 4;
inline constexpr std::uint16_t DISPATCH_PROPERTYPUTREF = 8;

// Arguments of one Invoke. Positional arguments are stored last first:
// rgvarg[cArgs - 1] is the first argument. Named arguments come first in
// rgvarg, rgdispidNamedArgs[i] naming rgvarg[i].
struct DispParams {
  Variant* rgvarg = nullptr;
  DISPID* rgdispidNamedArgs = nullptr;
  std::uint32_t cArgs = 0;
  std::uint32_t cNamedArgs = 0;
};

// What a server raised when Invoke answers DISP_E_EXCEPTION. The strings
// belong to the caller once Invoke returns; ClearExcepInfo frees them.
struct ExcepInfo {
  std::uint16_t wCode = 0;
  BSTR bstrSource = nullptr;
  BSTR bstrDescription = nullptr;
  BSTR bstrHelpFile = nullptr;
  std::uint32_t dwHelpContext = 0;
  HRESULT scode = S_OK;
};

void ClearExcepInfo(ExcepInfo* info);
// Fills `info` (when not null) and returns DISP_E_EXCEPTION, for servers.
HRESULT RaiseException(ExcepInfo* info, std::u16string_view source, std::u16string_view description,
                       HRESULT code = E_FAIL);

class IDispatch {
 public:
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
  // Resolves names[0] as a member and names[1..] as the names of its named
  // arguments; unknown ones get DISPID_UNKNOWN and the call answers
  // DISP_E_UNKNOWNNAME.
  virtual HRESULT GetIDsOfNames(const OLECHAR* const* names, std::uint32_t count, DISPID* ids) = 0;
  // `result` null means the caller asks for no result. `argError` (may be
  // null) receives the index in rgvarg of a rejected argument.
  virtual HRESULT Invoke(DISPID member, std::uint16_t flags, DispParams* params, Variant* result,
                         ExcepInfo* exception, std::uint32_t* argError) = 0;
  // Non-zero when every object answering the same identity resolves every
  // name alike, for as long as the process runs: a client may then keep
  // the answers of GetIDsOfNames per class. 0 promises nothing.
  virtual std::uint32_t ClassIdentity() const { return 0; }

 protected:
  IDispatch() = default;
  IDispatch(const IDispatch&) = default;
  IDispatch& operator=(const IDispatch&) = default;
  ~IDispatch() = default;
};

// Reference counting for objects implemented in this process. Starts with
// one reference held by whoever created it; deletes itself at zero.
class DispatchObject : public IDispatch {
 public:
  DispatchObject();
  DispatchObject(const DispatchObject&) = delete;
  DispatchObject& operator=(const DispatchObject&) = delete;

  std::uint32_t AddRef() override;
  std::uint32_t Release() override;

  // Objects of this kind alive in the process, for leak checks in tests.
  static std::size_t LiveCount();

 protected:
  virtual ~DispatchObject();

 private:
  std::atomic<std::uint32_t> references_{1};
};

// Member and argument names compare without regard to case (simple case
// folding of Latin and Cyrillic letters).
bool NamesEqual(std::u16string_view a, std::u16string_view b);

// Server-side view of DispParams: positional arguments in natural order and
// named arguments by id. The Variants returned may be by reference.
class DispArgs {
 public:
  explicit DispArgs(const DispParams* params);

  std::uint32_t PositionalCount() const;
  // Argument `index` (0 = first); nullptr when there is no such argument.
  Variant* Positional(std::uint32_t index) const;
  // The named argument `id` (DISPID_PROPERTYPUT for a property's new value).
  Variant* Named(DISPID id) const;
  // Position of `arg` in rgvarg, for the argError of Invoke.
  std::uint32_t RgvargIndex(const Variant* arg) const;

 private:
  const DispParams* params_;
};

// Typed reads of one argument, by-reference forms seen through. A null
// `arg` answers DISP_E_PARAMNOTFOUND.
HRESULT ArgI4(const Variant* arg, std::int32_t* out);
HRESULT ArgBool(const Variant* arg, bool* out);
// BSTR as is, I4 as decimal text; anything else DISP_E_TYPEMISMATCH.
HRESULT ArgString(const Variant* arg, std::u16string* out);
// The object, AddRef'ed; a null dispatch is DISP_E_TYPEMISMATCH.
HRESULT ArgDispatch(const Variant* arg, IDispatch** out);

// Releases `*object` if not null and sets it to null.
void ReleaseAndNull(IDispatch** object);

}  // namespace zn::automation
