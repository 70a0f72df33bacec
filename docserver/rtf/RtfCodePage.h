// The single-byte code pages RTF documents name through \ansicpg, \cpg and
// \fcharset, decoded to and encoded from UTF-16.
#pragma once

#include <cstdint>
#include <optional>

namespace zn::rtf {

inline constexpr int kDefaultCodePage = 1252;

// The code page of a font character set; `documentCodePage` stands in for
// the default character set (1).
int CodePageOfCharset(std::int32_t charset, int documentCodePage);

// A byte of `codePage` as a UTF-16 unit. Bytes of code pages without a
// table here decode to U+FFFD above 0x7F.
char16_t DecodeByte(int codePage, unsigned char byte);

// The byte that stands for `unit` in `codePage`, if there is one.
std::optional<unsigned char> EncodeUnit(int codePage, char16_t unit);

}  // namespace zn::rtf
