/*
 * Supplies what dispatch servers share: exception information, reference counting, name comparison
 * and typed reading of call arguments. DispArgs hides the reversed storage order and returns
 * pointers into the caller's array, and the Arg functions accept those pointers as they are, null
 * included, so a missing argument becomes a status code without a separate test. The Arg functions
 * write their output only on success. A process-wide counter follows construction and destruction
 * of DispatchObject.
 */
#include "platform/automation/Dispatch.h"

namespace zn::automation {
namespace {

std::atomic<std::size_t> liveObjects{0};

// Simple case folding for the letters member names and argument names use:
// Latin, Latin-1 and Cyrillic.
char16_t Fold(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
  // U+00D7 is the multiplication sign, which sits among the capitals but has no small form.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
  if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 0x20);
  // These capitals lie 0x50 below their small forms, so U+0401 folds to U+0451.
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 0x50);
  return c;
}

void FreeAndNull(BSTR* text) {
  SysFreeString(*text);
  *text = nullptr;
}

}  // namespace

void ClearExcepInfo(ExcepInfo* info) {
  if (info == nullptr) return;
  FreeAndNull(&info->bstrSource);
  FreeAndNull(&info->bstrDescription);
  FreeAndNull(&info->bstrHelpFile);
  *info = ExcepInfo{};
}

HRESULT RaiseException(ExcepInfo* info, std::u16string_view source, std::u16string_view description,
                       HRESULT code) {
  if (info != nullptr) {
    // Frees the strings of an earlier raise before they are overwritten, so `info` must have been
    // initialised.
    ClearExcepInfo(info);
    info->bstrSource = SysAllocString(source);
    info->bstrDescription = SysAllocString(description);
    info->scode = code;
  }
  return DISP_E_EXCEPTION;
}

DispatchObject::DispatchObject() {
  liveObjects.fetch_add(1, std::memory_order_relaxed);
}

DispatchObject::~DispatchObject() {
  liveObjects.fetch_sub(1, std::memory_order_relaxed);
}

std::uint32_t DispatchObject::AddRef() {
  return references_.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint32_t DispatchObject::Release() {
  // The ordering makes writes by other holders visible to the thread that deletes. The count is
  // kept in a local because the object may be gone by the return.
  const std::uint32_t left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

std::size_t DispatchObject::LiveCount() {
  return liveObjects.load(std::memory_order_relaxed);
}

bool NamesEqual(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

DispArgs::DispArgs(const DispParams* params) : params_(params) {}

std::uint32_t DispArgs::PositionalCount() const {
  // More named arguments than arguments in total would make the subtraction wrap, so such a call
  // counts as having none.
  if (params_ == nullptr || params_->cNamedArgs > params_->cArgs) return 0;
  return params_->cArgs - params_->cNamedArgs;
}

Variant* DispArgs::Positional(std::uint32_t index) const {
  if (index >= PositionalCount()) return nullptr;
  // With cArgs 3 and cNamedArgs 1, index 0 reads rgvarg[2] and index 1 reads rgvarg[1]; rgvarg[0]
  // is the named argument.
  return &params_->rgvarg[params_->cArgs - 1 - index];
}

Variant* DispArgs::Named(DISPID id) const {
  if (params_ == nullptr || params_->cNamedArgs > params_->cArgs) return nullptr;
  for (std::uint32_t i = 0; i < params_->cNamedArgs; ++i) {
    if (params_->rgdispidNamedArgs[i] == id) return &params_->rgvarg[i];
  }
  return nullptr;
}

std::uint32_t DispArgs::RgvargIndex(const Variant* arg) const {
  // `arg` must be a non-null pointer obtained from this same DispArgs.
  return static_cast<std::uint32_t>(arg - params_->rgvarg);
}

HRESULT ArgI4(const Variant* arg, std::int32_t* out) {
  if (arg == nullptr) return DISP_E_PARAMNOTFOUND;
  Variant converted;
  const HRESULT hr = VariantChangeType(&converted, arg, 0, VT_I4);
  if (Succeeded(hr)) *out = converted.lVal;
  return hr;
}

HRESULT ArgBool(const Variant* arg, bool* out) {
  if (arg == nullptr) return DISP_E_PARAMNOTFOUND;
  Variant converted;
  const HRESULT hr = VariantChangeType(&converted, arg, 0, VT_BOOL);
  if (Succeeded(hr)) *out = converted.boolVal != VARIANT_FALSE;
  return hr;
}

HRESULT ArgString(const Variant* arg, std::u16string* out) {
  if (arg == nullptr) return DISP_E_PARAMNOTFOUND;
  Variant view;
  if (!Dereference(*arg, &view)) return DISP_E_BADVARTYPE;
  if (view.vt == VT_BSTR) {
    // The common case, read in place rather than through a converted copy.
    out->assign(BstrView(view.bstrVal));
    return S_OK;
  }
  // Tested before converting, so a VT_BOOL, for instance, is a mismatch and does not turn into
  // text.
  if (view.vt != VT_I4) return DISP_E_TYPEMISMATCH;
  Variant converted;
  const HRESULT hr = VariantChangeType(&converted, &view, 0, VT_BSTR);
  if (Failed(hr)) return hr;
  *out = BstrView(converted.bstrVal);
  // The text has been copied out, so the converted string is freed here.
  VariantClear(&converted);
  return S_OK;
}

HRESULT ArgDispatch(const Variant* arg, IDispatch** out) {
  if (arg == nullptr) return DISP_E_PARAMNOTFOUND;
  Variant view;
  if (!Dereference(*arg, &view)) return DISP_E_BADVARTYPE;
  if (view.vt != VT_DISPATCH || view.pdispVal == nullptr) return DISP_E_TYPEMISMATCH;
  view.pdispVal->AddRef();
  *out = view.pdispVal;
  return S_OK;
}

void ReleaseAndNull(IDispatch** object) {
  if (*object != nullptr) (*object)->Release();
  *object = nullptr;
}

}  // namespace zn::automation
