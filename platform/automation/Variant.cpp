/*
 * Copies, clears, dereferences and converts automation values. A conversion first gets a by-value
 * view of its source from Dereference; then it copies the view if the type already matches, asks
 * an object for its value property, or lets ConvertPlain pick a converter by target type. The
 * result is built in a local Variant and stored in the destination only on success. Variant has no
 * destructor, so whatever a local one owns must be cleared or handed on by hand.
 */
#include "platform/automation/Variant.h"

#include <charconv>
#include <limits>
#include <string>

#include "platform/automation/Dispatch.h"

namespace zn::automation {
namespace {

bool IsKnownByValue(VARTYPE type) {
  return type == VT_EMPTY || type == VT_I4 || type == VT_BOOL || type == VT_BSTR ||
         type == VT_DISPATCH;
}

std::u16string_view Trim(std::u16string_view text) {
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
  return text;
}

// Accepts an optional sign and decimal digits between blanks. Empty text and trailing characters
// such as "12a" are a type mismatch, since from_chars must consume the whole string.
HRESULT ParseI4(std::u16string_view text, std::int32_t* out) {
  text = Trim(text);
  std::string ascii;
  for (char16_t c : text) {
    // Checked before narrowing, because the cast would drop the high byte: U+0131 would turn into
    // 0x31, the digit 1.
    if (c > 0x7F) return DISP_E_TYPEMISMATCH;
    ascii.push_back(static_cast<char>(c));
  }
  // from_chars takes a minus sign but no plus sign.
  if (!ascii.empty() && ascii.front() == '+') ascii.erase(0, 1);
  // Parsing into 64 bits leaves two overflow checks: 3000000000 parses and fails the range test
  // below, while a number of thirty digits already fails in from_chars.
  std::int64_t value = 0;
  const char* end = ascii.data() + ascii.size();
  auto [stop, error] = std::from_chars(ascii.data(), end, value);
  if (error == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
  if (error != std::errc() || stop != end) return DISP_E_TYPEMISMATCH;
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return DISP_E_OVERFLOW;
  }
  *out = static_cast<std::int32_t>(value);
  return S_OK;
}

HRESULT ParseBool(std::u16string_view text, VARIANT_BOOL* out) {
  text = Trim(text);
  if (NamesEqual(text, u"true")) {
    *out = VARIANT_TRUE;
    return S_OK;
  }
  if (NamesEqual(text, u"false")) {
    *out = VARIANT_FALSE;
    return S_OK;
  }
  // Text that is neither word must be a number: "2" gives true, "0" false, and "yes" fails with
  // the type mismatch of ParseI4.
  std::int32_t number = 0;
  const HRESULT hr = ParseI4(text, &number);
  if (Failed(hr)) return hr;
  *out = number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// The value of an object is its DISPID_VALUE property.
HRESULT ValueProperty(IDispatch* object, Variant* value) {
  if (object == nullptr) return DISP_E_TYPEMISMATCH;
  DispParams none;
  const HRESULT hr =
      object->Invoke(DISPID_VALUE, DISPATCH_PROPERTYGET, &none, value, nullptr, nullptr);
  if (Failed(hr)) return DISP_E_TYPEMISMATCH;
  // ConvertPlain needs a plain value, so an object whose value is again an object or a reference
  // is refused, not followed further. The returned value is owned here and has to be cleared.
  if (value->vt == VT_DISPATCH || (value->vt & VT_BYREF) != 0) {
    VariantClear(value);
    return DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

HRESULT ToI4(const Variant& source, std::int32_t* out) {
  switch (source.vt) {
    case VT_EMPTY:
      *out = 0;
      return S_OK;
    case VT_I4:
      *out = source.lVal;
      return S_OK;
    // The stored number is widened as it is, so VARIANT_TRUE becomes -1, not 1.
    case VT_BOOL:
      *out = source.boolVal;
      return S_OK;
    case VT_BSTR:
      return ParseI4(BstrView(source.bstrVal), out);
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

HRESULT ToBool(const Variant& source, VARIANT_BOOL* out) {
  switch (source.vt) {
    case VT_EMPTY:
      *out = VARIANT_FALSE;
      return S_OK;
    case VT_I4:
      *out = source.lVal != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    case VT_BOOL:
      *out = source.boolVal != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    case VT_BSTR:
      return ParseBool(BstrView(source.bstrVal), out);
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// The caller owns the new string. An empty source still allocates a string of length zero, because
// a null result is reported as out of memory.
HRESULT ToBstr(const Variant& source, BSTR* out) {
  std::u16string text;
  switch (source.vt) {
    case VT_EMPTY:
      break;
    case VT_I4:
      for (char c : std::to_string(source.lVal)) text.push_back(static_cast<char16_t>(c));
      break;
    case VT_BOOL:
      text = source.boolVal != 0 ? u"True" : u"False";
      break;
    case VT_BSTR:
      text = BstrView(source.bstrVal);
      break;
    default:
      return DISP_E_TYPEMISMATCH;
  }
  *out = SysAllocString(text);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Converts a by-value, non-object source.
HRESULT ConvertPlain(const Variant& source, VARTYPE type, Variant* out) {
  // Stays in place for a target other than the three below, for example when a number is to become
  // VT_DISPATCH.
  HRESULT hr = DISP_E_BADVARTYPE;
  switch (type) {
    case VT_I4:
      hr = ToI4(source, &out->lVal);
      break;
    case VT_BOOL:
      hr = ToBool(source, &out->boolVal);
      break;
    case VT_BSTR:
      hr = ToBstr(source, &out->bstrVal);
      break;
    default:
      break;
  }
  // The type is set last, so after a failure `out` still has the type it came with and claims no
  // string.
  if (Succeeded(hr)) out->vt = type;
  return hr;
}

}  // namespace

// Overwrites without releasing anything; a value that owns a string or reference must go through
// VariantClear instead.
void VariantInit(Variant* value) {
  value->vt = VT_EMPTY;
  value->byref = nullptr;
}

HRESULT VariantClear(Variant* value) {
  if (value == nullptr) return E_INVALIDARG;
  // The types are compared whole: with VT_BYREF set neither branch matches, and the storage
  // pointed at stays untouched.
  if (value->vt == VT_BSTR) {
    SysFreeString(value->bstrVal);
  } else if (value->vt == VT_DISPATCH && value->pdispVal != nullptr) {
    value->pdispVal->Release();
  }
  VariantInit(value);
  return S_OK;
}

HRESULT VariantCopy(Variant* destination, const Variant* source) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  if (destination == source) return S_OK;
  Variant copy = *source;
  if (source->vt == VT_BSTR && source->bstrVal != nullptr) {
    // Copying by length keeps null characters inside the string.
    copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
    if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
  } else if (source->vt == VT_DISPATCH && source->pdispVal != nullptr) {
    source->pdispVal->AddRef();
  }
  // Cleared only once the copy owns its content: a failed allocation leaves the destination as it
  // was, and releasing the old object cannot take away a reference the copy needs.
  VariantClear(destination);
  *destination = copy;
  return S_OK;
}

bool Dereference(const Variant& value, Variant* view) {
  VariantInit(view);
  if ((value.vt & VT_BYREF) == 0) {
    if (!IsKnownByValue(value.vt)) return false;
    *view = value;
    return true;
  }
  if (value.byref == nullptr) return false;
  switch (value.vt & ~VT_BYREF) {
    case VT_I4:
      view->lVal = *value.plVal;
      break;
    case VT_BOOL:
      view->boolVal = *value.pboolVal;
      break;
    case VT_BSTR:
      view->bstrVal = *value.pbstrVal;
      break;
    case VT_DISPATCH:
      view->pdispVal = *value.ppdispVal;
      break;
    case VT_VARIANT:
      // A variant by reference designates a by-value variant; one level only.
      if ((value.pvarVal->vt & VT_BYREF) != 0 || !IsKnownByValue(value.pvarVal->vt)) return false;
      *view = *value.pvarVal;
      return true;
    default:
      return false;
  }
  // Set only on success, so a view that is refused stays VT_EMPTY. For a reference to a number,
  // 0x4003 becomes 3.
  view->vt = value.vt & ~VT_BYREF;
  return true;
}

HRESULT VariantChangeType(Variant* destination, const Variant* source, std::uint16_t flags,
                          VARTYPE type) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  Variant view;
  if (!Dereference(*source, &view)) return DISP_E_BADVARTYPE;
  Variant converted;
  HRESULT hr = S_OK;
  if (type == VT_EMPTY) {
    // Converting to empty just empties the destination.
  } else if (view.vt == type) {
    hr = VariantCopy(&converted, &view);
  } else if (view.vt == VT_DISPATCH) {
    if ((flags & VARIANT_NOVALUEPROP) != 0) return DISP_E_TYPEMISMATCH;
    Variant value;
    hr = ValueProperty(view.pdispVal, &value);
    // ConvertPlain makes its own string even if the property already is one, so the fetched value
    // can be cleared below either way.
    if (Succeeded(hr)) hr = ConvertPlain(value, type, &converted);
    VariantClear(&value);
  } else {
    hr = ConvertPlain(view, type, &converted);
  }
  if (Failed(hr)) return hr;
  // This must come last: when destination and source are the same, the view borrows the string or
  // object that is freed here.
  VariantClear(destination);
  *destination = converted;
  return S_OK;
}

Variant MakeI4(std::int32_t value) {
  Variant v;
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

Variant MakeBool(bool value) {
  Variant v;
  v.vt = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

Variant MakeBstr(BSTR text) {
  Variant v;
  v.vt = VT_BSTR;
  v.bstrVal = text;
  return v;
}

Variant MakeDispatch(IDispatch* object) {
  Variant v;
  v.vt = VT_DISPATCH;
  v.pdispVal = object;
  return v;
}

// Only the address is stored, so the variable must outlive the Variant; Dereference reads whatever
// it holds at that moment.
Variant MakeI4Ref(std::int32_t* value) {
  Variant v;
  v.vt = VT_I4 | VT_BYREF;
  v.plVal = value;
  return v;
}

Variant MakeBoolRef(VARIANT_BOOL* value) {
  Variant v;
  v.vt = VT_BOOL | VT_BYREF;
  v.pboolVal = value;
  return v;
}

Variant MakeBstrRef(BSTR* value) {
  Variant v;
  v.vt = VT_BSTR | VT_BYREF;
  v.pbstrVal = value;
  return v;
}

Variant MakeDispatchRef(IDispatch** value) {
  Variant v;
  v.vt = VT_DISPATCH | VT_BYREF;
  v.ppdispVal = value;
  return v;
}

// The Variant pointed at must hold its value directly; Dereference refuses a reference to a
// reference.
Variant MakeVariantRef(Variant* value) {
  Variant v;
  v.vt = VT_VARIANT | VT_BYREF;
  v.pvarVal = value;
  return v;
}

}  // namespace zn::automation
