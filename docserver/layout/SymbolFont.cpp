#include "docserver/layout/SymbolFont.h"

#include <glib.h>

#include <array>
#include <utility>

namespace zn::layout {
namespace {

// The codes drawn as a character of their own; other codes below 0x80 show
// as themselves, the rest as the bullet.
constexpr std::array<std::pair<unsigned char, char32_t>, 5> kShown = {{
    {0xB7, 0x2022},  // bullet
    {0xA7, 0x25AA},  // small square
    {0xA8, 0x25CF},  // black circle
    {0xD8, 0x27A2},  // arrowhead
    {0xFC, 0x2714},  // check mark
}};

char32_t SymbolCodeOf(char32_t shown, char32_t base) {
  for (const auto& [code, character] : kShown) {
    if (character == shown) return base + code;
  }
  // Codes read as themselves, and labels' Latin-1 bytes.
  if (shown > 0x20 && shown <= 0xFF) return base + shown;
  return shown;
}

}  // namespace

char32_t SymbolCharacter(unsigned char code) {
  for (const auto& [symbol, character] : kShown) {
    if (symbol == code) return character;
  }
  return code < 0x80 ? code : kShown.front().second;
}

std::vector<std::string> SymbolFontText(std::string_view shown, SymbolText form) {
  const char32_t base = form == SymbolText::PrivateUse ? 0xF000 : 0;
  std::vector<std::string> codes;
  if (!g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr)) return codes;
  for (const char* at = shown.data(); at < shown.data() + shown.size(); at = g_utf8_next_char(at)) {
    const char32_t character = g_utf8_get_char(at);
    if (character == ' ') continue;
    std::array<char, 6> utf8{};
    const gint length =
        g_unichar_to_utf8(static_cast<gunichar>(SymbolCodeOf(character, base)), utf8.data());
    codes.emplace_back(utf8.data(), static_cast<std::size_t>(length));
  }
  return codes;
}

}  // namespace zn::layout
