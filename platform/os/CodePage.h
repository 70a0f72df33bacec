#pragma once

// Conversions between the process's ANSI code page (Windows-1251) and Unicode.
//
// Texts inside the system are 8-bit strings in the ANSI code page; they are converted only where
// they leave or enter the process (display, file names, automation strings, typed characters).
// Every one of the 256 ANSI bytes has a code point (0x98, which the code page leaves unassigned,
// stands for U+0098), so ANSI -> Unicode -> ANSI always gives the original bytes back. The other
// direction is lossy: a character the code page cannot hold, a malformed UTF-8 sequence (one "?"
// per maximal ill-formed subpart) and a lone surrogate all become '?'.
//
// All functions are table driven and allocate nothing beyond their result.

#include <string>
#include <string_view>

namespace os {

std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);
std::u16string AnsiToUtf16(std::string_view ansi);
std::string Utf16ToAnsi(std::u16string_view utf16);

char32_t AnsiToCodePoint(unsigned char c);
// '?' when the code page has no byte for cp.
char CodePointToAnsi(char32_t cp);

// The lower-case form of an ANSI letter (Latin and Cyrillic); any other byte unchanged. Names
// that compare without regard to case (registry keys, profile sections) compare folded bytes.
char AnsiToLower(char c);

}  // namespace os
