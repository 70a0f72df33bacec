// Automation strings: UTF-16, length-prefixed, allocated and freed only
// through these functions. A null BSTR is an empty string everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zn::automation {

using OLECHAR = char16_t;
using BSTR = OLECHAR*;

// Copies a null-terminated string; nullptr gives nullptr.
BSTR SysAllocString(const OLECHAR* text);
// Copies `length` code units (or leaves them zero when text is nullptr);
// the result is always null-terminated. nullptr when memory runs out.
BSTR SysAllocStringLen(const OLECHAR* text, std::uint32_t length);
void SysFreeString(BSTR text);
std::uint32_t SysStringLen(BSTR text);

// Convenience forms for code that holds the text in a standard string.
BSTR SysAllocString(std::u16string_view text);
std::u16string_view BstrView(BSTR text);

// UTF-8 at the edges of a server (file names, document text). Invalid UTF-8
// sequences become U+FFFD; unpaired surrogates on the way back become U+FFFD.
BSTR Utf8ToBstr(std::string_view utf8);
std::string BstrToUtf8(BSTR text);
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view text);

// Number of automation strings allocated and not yet freed in this process;
// lets tests check that a caller frees every string it converted.
std::size_t LiveBstrCount();

}  // namespace zn::automation
