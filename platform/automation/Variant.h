// Automation values. A Variant owns what it holds by value (a string, a
// dispatch reference); a by-reference Variant points at storage its creator
// owns and clearing it frees nothing.
#pragma once

#include <cstdint>

#include "platform/automation/Bstr.h"
#include "platform/automation/HResult.h"

namespace zn::automation {

class IDispatch;

using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_VARIANT = 12;  // only together with VT_BYREF
inline constexpr VARTYPE VT_BYREF = 0x4000;
inline constexpr VARTYPE VT_TYPEMASK = 0x0FFF;

struct Variant {
  VARTYPE vt = VT_EMPTY;
  union {
    std::int32_t lVal;
    VARIANT_BOOL boolVal;
    BSTR bstrVal;
    IDispatch* pdispVal;
    std::int32_t* plVal;
    VARIANT_BOOL* pboolVal;
    BSTR* pbstrVal;
    IDispatch** ppdispVal;
    Variant* pvarVal;
    void* byref;
  };
  Variant() : byref(nullptr) {}
};

// Conversion flag of VariantChangeType: do not ask an object for its value.
inline constexpr std::uint16_t VARIANT_NOVALUEPROP = 0x1;

void VariantInit(Variant* value);
// Frees a held string, releases a held dispatch reference and leaves the
// value empty. By-reference values own nothing and are only emptied.
HRESULT VariantClear(Variant* value);
// Deep copy: strings are duplicated, dispatch references AddRef'ed. The
// destination is cleared first.
HRESULT VariantCopy(Variant* destination, const Variant* source);
// The standard conversions this layer supports: to VT_BOOL, VT_I4 and VT_BSTR
// from empty, I4, BOOL, BSTR (decimal numbers; "true"/"false" for BOOL) and
// DISPATCH (its value property, DISPID_VALUE, unless VARIANT_NOVALUEPROP),
// each also by reference. destination may equal source. Fails with
// DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW or DISP_E_BADVARTYPE and leaves the
// destination untouched.
HRESULT VariantChangeType(Variant* destination, const Variant* source, std::uint16_t flags,
                          VARTYPE type);

// Small constructors for the common by-value and by-reference forms.
Variant MakeI4(std::int32_t value);
Variant MakeBool(bool value);
// Takes ownership of `text`.
Variant MakeBstr(BSTR text);
// Takes over one reference to `object` (does not AddRef).
Variant MakeDispatch(IDispatch* object);
Variant MakeI4Ref(std::int32_t* value);
Variant MakeBoolRef(VARIANT_BOOL* value);
Variant MakeBstrRef(BSTR* value);
Variant MakeDispatchRef(IDispatch** value);
Variant MakeVariantRef(Variant* value);

// The value a possibly by-reference Variant designates, as a by-value view
// (nothing is copied or AddRef'ed; the view must not be cleared). Returns
// false for types this layer does not know.
bool Dereference(const Variant& value, Variant* view);

}  // namespace zn::automation
