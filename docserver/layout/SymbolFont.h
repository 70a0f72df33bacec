// Characters of the symbol fonts (Symbol, Wingdings: font charset 2):
// Symbol's Greek letters, signs and arrows, and the bullets office documents
// use the dingbat fonts for. The layout draws them as the Unicode
// characters they show; their text, as office programs give it to a reader
// of the PDF, is U+F000 plus the font's code, or for the labels of the old
// paragraph numbering the code as a Latin-1 character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zn::layout {

// Symbol has an encoding of its own; the dingbat fonts (Wingdings and the
// other fonts of charset 2) are read for the bullets office programs use.
enum class SymbolFamily : std::uint8_t { Symbol, Dingbats };
SymbolFamily SymbolFamilyOf(std::string_view fontName);

// The Unicode character a symbol font's code shows. Where the document does
// not say which font, a dingbat font is taken: its codes are what bullets
// are written in.
char32_t SymbolCharacter(unsigned char code, SymbolFamily family = SymbolFamily::Dingbats);

enum class SymbolText : std::uint8_t { None, PrivateUse, Bytes };

// The characters SymbolCharacter gave, each as its symbol font code (UTF-8)
// in the private-use area or as the byte itself, spaces left out: one entry
// a drawn character.
std::vector<std::string> SymbolFontText(std::string_view shown, SymbolText form);

}  // namespace zn::layout
