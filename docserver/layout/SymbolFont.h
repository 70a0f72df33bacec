// Characters of the symbol fonts (Symbol, Wingdings: font charset 2) that
// office documents use for list bullets. The layout draws them as the Unicode
// characters they show; their text, as office programs give it to a reader
// of the PDF, is U+F000 plus the font's code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zn::layout {

// The Unicode character a symbol font's code shows.
char32_t SymbolCharacter(unsigned char code);

// The characters SymbolCharacter gave, each as its symbol font code in the
// private-use area (UTF-8), spaces left out: one entry a drawn character.
std::vector<std::string> SymbolFontText(std::string_view shown);

}  // namespace zn::layout
