/*
 * Translates in both directions between symbol font codes and the Unicode characters they show.
 * SymbolFamilyOf picks the family that SymbolCharacter decodes a code with, and SymbolFontText
 * later turns the decoded text back into codes, one string for each character drawn. Both
 * directions read the same two constant tables, so an entry changed there alters what is shown and
 * what is extracted together.
 */
#include "docserver/layout/SymbolFont.h"

#include <glib.h>

#include <array>
#include <utility>

namespace zn::layout {
namespace {

// The bullets of the dingbat fonts (Wingdings) that office documents use,
// and the bullet for any other of their codes above 0x7F.
constexpr std::array<std::pair<unsigned char, char32_t>, 5> kDingbats = {{
    {0xB7, 0x2022},  // bullet
    {0xA7, 0x25AA},  // small square
    {0xA8, 0x25CF},  // black circle
    {0xD8, 0x27A2},  // arrowhead
    {0xFC, 0x2714},  // check mark
}};

// The Symbol font's encoding from 0x20 on: Greek letters, mathematical
// signs and arrows; 0 where it has no character.
constexpr std::array<char32_t, 0xE0> kSymbol = {
    // 0x20
    0x0020,
    0x0021,
    0x2200,
    0x0023,
    0x2203,
    0x0025,
    0x0026,
    0x220B,
    0x0028,
    0x0029,
    0x2217,
    0x002B,
    0x002C,
    0x2212,
    0x002E,
    0x002F,
    // 0x30
    0x0030,
    0x0031,
    0x0032,
    0x0033,
    0x0034,
    0x0035,
    0x0036,
    0x0037,
    0x0038,
    0x0039,
    0x003A,
    0x003B,
    0x003C,
    0x003D,
    0x003E,
    0x003F,
    // 0x40
    0x2245,
    0x0391,
    0x0392,
    0x03A7,
    0x0394,
    0x0395,
    0x03A6,
    0x0393,
    0x0397,
    0x0399,
    0x03D1,
    0x039A,
    0x039B,
    0x039C,
    0x039D,
    0x039F,
    // 0x50
    0x03A0,
    0x0398,
    0x03A1,
    0x03A3,
    0x03A4,
    0x03A5,
    0x03C2,
    0x03A9,
    0x039E,
    0x03A8,
    0x0396,
    0x005B,
    0x2234,
    0x005D,
    0x22A5,
    0x005F,
    // 0x60
    0x203E,
    0x03B1,
    0x03B2,
    0x03C7,
    0x03B4,
    0x03B5,
    0x03C6,
    0x03B3,
    0x03B7,
    0x03B9,
    0x03D5,
    0x03BA,
    0x03BB,
    0x03BC,
    0x03BD,
    0x03BF,
    // 0x70
    0x03C0,
    0x03B8,
    0x03C1,
    0x03C3,
    0x03C4,
    0x03C5,
    0x03D6,
    0x03C9,
    0x03BE,
    0x03C8,
    0x03B6,
    0x007B,
    0x007C,
    0x007D,
    0x223C,
    0,
    // 0x80 .. 0x9F: none
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    // 0xA0
    0x20AC,
    0x03D2,
    0x2032,
    0x2264,
    0x2044,
    0x221E,
    0x0192,
    0x2663,
    0x2666,
    0x2665,
    0x2660,
    0x2194,
    0x2190,
    0x2191,
    0x2192,
    0x2193,
    // 0xB0
    0x00B0,
    0x00B1,
    0x2033,
    0x2265,
    0x00D7,
    0x221D,
    0x2202,
    0x2022,
    0x00F7,
    0x2260,
    0x2261,
    0x2248,
    0x2026,
    0x23D0,
    0x23AF,
    0x21B5,
    // 0xC0
    0x2135,
    0x2111,
    0x211C,
    0x2118,
    0x2297,
    0x2295,
    0x2205,
    0x2229,
    0x222A,
    0x2283,
    0x2287,
    0x2284,
    0x2282,
    0x2286,
    0x2208,
    0x2209,
    // 0xD0
    0x2220,
    0x2207,
    0x00AE,
    0x00A9,
    0x2122,
    0x220F,
    0x221A,
    0x22C5,
    0x00AC,
    0x2227,
    0x2228,
    0x21D4,
    0x21D0,
    0x21D1,
    0x21D2,
    0x21D3,
    // 0xE0
    0x25CA,
    0x2329,
    0x00AE,
    0x00A9,
    0x2122,
    0x2211,
    0x239B,
    0x239C,
    0x239D,
    0x23A1,
    0x23A2,
    0x23A3,
    0x23A7,
    0x23A8,
    0x23A9,
    0x23AA,
    // 0xF0
    0,
    0x232A,
    0x222B,
    0x2320,
    0x23AE,
    0x2321,
    0x239E,
    0x239F,
    0x23A0,
    0x23A4,
    0x23A5,
    0x23A6,
    0x23AB,
    0x23AC,
    0x23AD,
    0,
};

// The table starts at 0x20, so lower codes must be turned away before the subtraction; 0xFF lands
// on its last entry, 0xDF. A result of 0 means no character.
char32_t SymbolEncoding(unsigned char code) {
  return code >= 0x20 ? kSymbol[code - 0x20] : 0;
}

// Works from the character alone, as the family is not known here. With base 0xF000, U+03B1 is
// found at index 0x41 of the Symbol table, which gives code 0x61 and so U+F061.
char32_t SymbolCodeOf(char32_t shown, char32_t base) {
  for (const auto& [code, character] : kDingbats) {
    if (character == shown) return base + code;
  }
  // ASCII skips the search and keeps its own value as the code. A character listed twice yields
  // its lower code: U+00AE gives 0xD2, not 0xE2.
  if (shown > 0x7F) {
    for (std::size_t i = 0; i < kSymbol.size(); ++i) {
      if (kSymbol[i] == shown) return base + static_cast<char32_t>(i + 0x20);
    }
  }
  // Codes read as themselves, and labels' Latin-1 bytes.
  if (shown > 0x20 && shown <= 0xFF) return base + shown;
  // Spaces, control characters and characters above 0xFF found in neither table come back without
  // the base.
  return shown;
}

}  // namespace

// The match is exact and case-sensitive; any other name counts as a dingbat font.
SymbolFamily SymbolFamilyOf(std::string_view fontName) {
  return fontName == "Symbol" ? SymbolFamily::Symbol : SymbolFamily::Dingbats;
}

// The family matters: 0xA8 is U+2666 in Symbol but U+25CF in a dingbat font. Codes Symbol leaves
// empty fall through to the dingbat rules.
char32_t SymbolCharacter(unsigned char code, SymbolFamily family) {
  if (family == SymbolFamily::Symbol && SymbolEncoding(code) != 0) return SymbolEncoding(code);
  for (const auto& [symbol, character] : kDingbats) {
    if (symbol == code) return character;
  }
  // Unlisted codes from 0x80 up all become the bullet, so SymbolCodeOf gives 0xB7 for them, not
  // the code first read.
  return code < 0x80 ? code : kDingbats.front().second;
}

std::vector<std::string> SymbolFontText(std::string_view shown, SymbolText form) {
  const char32_t base = form == SymbolText::PrivateUse ? 0xF000 : 0;
  std::vector<std::string> codes;
  // The loop steps with g_utf8_next_char, which checks nothing, so malformed text must yield an
  // empty list here.
  if (!g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr)) return codes;
  for (const char* at = shown.data(); at < shown.data() + shown.size(); at = g_utf8_next_char(at)) {
    const char32_t character = g_utf8_get_char(at);
    if (character == ' ') continue;
    // g_unichar_to_utf8 writes up to six bytes and no terminator, hence the explicit length below.
    // U+F0B7 takes three bytes, U+00B7 two.
    std::array<char, 6> utf8{};
    const gint length =
        g_unichar_to_utf8(static_cast<gunichar>(SymbolCodeOf(character, base)), utf8.data());
    codes.emplace_back(utf8.data(), static_cast<std::size_t>(length));
  }
  return codes;
}

}  // namespace zn::layout
