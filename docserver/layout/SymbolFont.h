// Characters of the symbol fonts (Symbol, Wingdings: font charset 2) that
// office documents use for list bullets. The layout draws them as the Unicode
// characters they show; their text, as office programs give it to a reader
// of the PDF, is U+F000 plus the font's code, or for the labels of the old
// paragraph numbering the code as a Latin-1 character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zn::layout {

// The Unicode character a symbol font's code shows.
char32_t SymbolCharacter(unsigned char code);

enum class SymbolText : std::uint8_t { None, PrivateUse, Bytes };

// The characters SymbolCharacter gave, each as its symbol font code (UTF-8)
// in the private-use area or as the byte itself, spaces left out: one entry
// a drawn character.
std::vector<std::string> SymbolFontText(std::string_view shown, SymbolText form);

}  // namespace zn::layout
