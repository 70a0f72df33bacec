// Simple (one unit to one unit) Unicode case folding for text search:
// Latin, Greek, Cyrillic, Armenian and the full-width Latin letters.
#pragma once

#include <string>
#include <string_view>

namespace zn::rtf {

char16_t FoldCase(char16_t unit);
std::u16string FoldCase(std::u16string_view text);

}  // namespace zn::rtf
