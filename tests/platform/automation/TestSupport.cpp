/*
 * Lets tests call automation objects by name and keeps them apart from the user's configuration.
 * Get and Put go through Call, which resolves the names, lays the arguments out in rgvarg order
 * and clears them; GetString and GetI4 build on Get. ScopedUserConfig changes the environment of
 * the whole process, so it must outlive whatever is meant to read that folder.
 */
#include "tests/platform/automation/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zn::automation::testing {

// Without an ExcepInfo from the caller, a raised exception shows only as its HRESULT.
HRESULT Call(IDispatch* object, std::u16string_view member, std::uint16_t flags,
             std::vector<Variant> positional, Variant* result, std::vector<NamedArg> named,
             ExcepInfo* exception) {
  std::vector<std::u16string> names{std::u16string(member)};
  for (const NamedArg& arg : named) {
    if (!arg.name.empty()) names.push_back(arg.name);
  }
  // The pointers look into the strings in names, so that vector must not change from here on.
  std::vector<const OLECHAR*> pointers;
  for (const auto& name : names) pointers.push_back(name.c_str());
  std::vector<DISPID> ids(names.size());
  HRESULT hr = object->GetIDsOfNames(pointers.data(), static_cast<std::uint32_t>(pointers.size()),
                                     ids.data());
  std::vector<Variant> rgvarg;
  std::vector<DISPID> namedIds;
  // Index 0 is the member, so argument names start at 1. A put value has no name to look up and
  // does not advance the index.
  std::size_t nextName = 1;
  for (NamedArg& arg : named) {
    namedIds.push_back(arg.name.empty() ? DISPID_PROPERTYPUT : ids[nextName++]);
    rgvarg.push_back(arg.value);
  }
  // Named values lead and positional ones follow in reverse: positional a, b with named n becomes
  // n, b, a.
  for (auto it = positional.rbegin(); it != positional.rend(); ++it) rgvarg.push_back(*it);
  if (Succeeded(hr)) {
    DispParams params{rgvarg.data(), namedIds.data(), static_cast<std::uint32_t>(rgvarg.size()),
                      static_cast<std::uint32_t>(namedIds.size())};
    hr = object->Invoke(ids[0], flags, &params, result, exception, nullptr);
  }
  // Runs even when the lookup failed, because the arguments belong to this function either way.
  for (Variant& value : rgvarg) VariantClear(&value);
  return hr;
}

// A failed call is recorded but does not stop the test; the caller then gets whatever the result
// holds.
Variant Get(IDispatch* object, std::u16string_view member) {
  Variant result;
  EXPECT_EQ(Call(object, member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, &result), S_OK)
      << "getting " << Utf16ToUtf8(member);
  return result;
}

HRESULT Put(IDispatch* object, std::u16string_view member, Variant value) {
  return Call(object, member, DISPATCH_PROPERTYPUT, {}, nullptr, {{u"", value}});
}

std::u16string GetString(IDispatch* object, std::u16string_view member) {
  Variant value = Get(object, member);
  std::u16string text = value.vt == VT_BSTR ? std::u16string(BstrView(value.bstrVal)) : u"<none>";
  VariantClear(&value);
  return text;
}

// Returns -1 after a recorded failure when the type is wrong, so -1 alone does not prove an error.
std::int32_t GetI4(IDispatch* object, std::u16string_view member) {
  Variant value = Get(object, member);
  EXPECT_EQ(value.vt, VT_I4);
  const std::int32_t number = value.vt == VT_I4 ? value.lVal : -1;
  VariantClear(&value);
  return number;
}

Variant Str(std::u16string_view text) {
  return MakeBstr(SysAllocString(text));
}

// mkdtemp writes the final name into the pattern, which must therefore be mutable. The old value
// is copied because setenv may invalidate the pointer from getenv.
ScopedUserConfig::ScopedUserConfig() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zn-automation-XXXXXX").string();
  folder_ = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  if (const char* previous = std::getenv("XDG_CONFIG_HOME")) {
    previous_ = previous;
    hadPrevious_ = true;
  }
  setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
}

// A variable that was unset is removed again, not left empty. The error_code overload keeps a
// failed removal from throwing out of the destructor.
ScopedUserConfig::~ScopedUserConfig() {
  if (hadPrevious_) {
    setenv("XDG_CONFIG_HOME", previous_.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

// The stream is a temporary, so the text is flushed and the file closed when the statement ends.
void ScopedUserConfig::WriteRegistry(const std::string& text) const {
  std::filesystem::create_directories(folder_ + "/znflow");
  std::ofstream(folder_ + "/znflow/classes.reg", std::ios::binary) << text;
}

// Takes a single name only; a request with argument names fails with every id set to
// DISPID_UNKNOWN.
HRESULT TagObject::GetIDsOfNames(const OLECHAR* const* names, std::uint32_t count, DISPID* ids) {
  for (std::uint32_t i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  if (count != 1 || !NamesEqual(names[0], u"Tag")) return DISP_E_UNKNOWNNAME;
  ids[0] = 1;
  return S_OK;
}

HRESULT TagObject::Invoke(DISPID member, std::uint16_t flags, DispParams* params, Variant* result,
                          ExcepInfo*, std::uint32_t*) {
  if (member != 1 && member != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
  if ((flags & DISPATCH_PROPERTYPUT) != 0) {
    return ArgString(DispArgs(params).Named(DISPID_PROPERTYPUT), &tag_);
  }
  if (result != nullptr) *result = MakeBstr(SysAllocString(tag_));
  return S_OK;
}

}  // namespace zn::automation::testing
