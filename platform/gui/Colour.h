#pragma once

// Colours and the one classic system palette they resolve from.
//
// A Colour is 0x00BBGGRR for a plain colour, or a value with the top bit set (usually
// 0xFF000000 | index) naming the system colour of its low byte.

#include <cstdint>

#include "platform/gui/Types.h"

namespace gui {

// System colour indices.
constexpr int COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2,
              COLOR_INACTIVECAPTION = 3, COLOR_MENU = 4, COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6,
              COLOR_MENUTEXT = 7, COLOR_WINDOWTEXT = 8, COLOR_CAPTIONTEXT = 9,
              COLOR_ACTIVEBORDER = 10, COLOR_INACTIVEBORDER = 11, COLOR_APPWORKSPACE = 12,
              COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15,
              COLOR_BTNSHADOW = 16, COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18,
              COLOR_INACTIVECAPTIONTEXT = 19, COLOR_BTNHIGHLIGHT = 20, COLOR_3DDKSHADOW = 21,
              COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23, COLOR_INFOBK = 24, COLOR_HOTLIGHT = 26,
              COLOR_GRADIENTACTIVECAPTION = 27, COLOR_GRADIENTINACTIVECAPTION = 28,
              COLOR_MENUHILIGHT = 29, COLOR_MENUBAR = 30;
constexpr int kSystemColourCount = 31;

constexpr Colour kSystemColourFlag = 0x80000000;
// The encoded form of a system colour, e.g. SystemColour(COLOR_BTNFACE) == 0xFF00000F.
constexpr Colour SystemColour(int index) {
  return 0xFF000000u | static_cast<Colour>(index & 0xFF);
}

// The palette entry of a system colour index as 0x00BBGGRR; black for an index outside it.
Colour SysColour(int index);

// A colour as 0x00BBGGRR: system colours are looked up, plain colours lose their top byte.
Colour ResolveColour(Colour c);

constexpr std::uint8_t RedOf(Colour rgb) {
  return static_cast<std::uint8_t>(rgb & 0xFF);
}
constexpr std::uint8_t GreenOf(Colour rgb) {
  return static_cast<std::uint8_t>((rgb >> 8) & 0xFF);
}
constexpr std::uint8_t BlueOf(Colour rgb) {
  return static_cast<std::uint8_t>((rgb >> 16) & 0xFF);
}
constexpr Colour Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<Colour>(r) | (static_cast<Colour>(g) << 8) | (static_cast<Colour>(b) << 16);
}

}  // namespace gui
