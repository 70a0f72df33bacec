#pragma once

// Fonts: a face name, a pixel height, a style and a character set, as the components describe
// them. Faces this machine lacks (for example "MS Sans Serif") resolve through fontconfig to an
// installed face with the same advance widths when there is one (Liberation Sans for the classic
// interface faces), else to an installed face of the same kind; either covers the character set's
// script.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gui/Types.h"

namespace gui {

// Style bits.
constexpr std::uint8_t kFontBold = 0x01, kFontItalic = 0x02, kFontUnderline = 0x04,
                       kFontStrikeOut = 0x08;

// Character sets. In this process DEFAULT_CHARSET means the ANSI code page's (Cyrillic).
constexpr std::uint8_t ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2,
                       RUSSIAN_CHARSET = 204, EASTEUROPE_CHARSET = 238;

struct Font {
  std::string face = "MS Sans Serif";  // ANSI
  // Pixels. Negative: the character (em) height; positive: the cell height (ascent plus
  // descent); 0: the default height, as -11.
  int height = -11;
  std::uint8_t style = 0;
  std::uint8_t charset = DEFAULT_CHARSET;
  Colour colour = 0;  // text colour of the control using the font
  friend bool operator==(const Font&, const Font&) = default;
};

// The installed family a face resolves to (UTF-8), e.g. "MS Sans Serif" -> "Liberation Sans".
// Resolved once per face and character set and remembered.
std::string ResolveFontFamily(std::string_view faceAnsi, std::uint8_t charset);

struct FontMetrics {
  int ascent = 0;
  int descent = 0;
  int height = 0;            // ascent + descent
  int averageCharWidth = 0;  // width of "x"
};
FontMetrics GetFontMetrics(const Font& font);

}  // namespace gui
