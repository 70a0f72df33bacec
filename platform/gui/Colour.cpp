#include "platform/gui/Colour.h"

#include <array>

namespace gui {

namespace {

// The classic grey scheme, as 0x00BBGGRR.
constexpr std::array<Colour, kSystemColourCount> kPalette = {
    0xC8D0D4,  // scroll bar
    0xA56E3A,  // desktop
    0x6A240A,  // active caption
    0x808080,  // inactive caption
    0xC8D0D4,  // menu
    0xFFFFFF,  // window
    0x000000,  // window frame
    0x000000,  // menu text
    0x000000,  // window text
    0xFFFFFF,  // caption text
    0xC8D0D4,  // active border
    0xC8D0D4,  // inactive border
    0x808080,  // application workspace
    0x6A240A,  // highlight
    0xFFFFFF,  // highlight text
    0xC8D0D4,  // button face
    0x808080,  // button shadow
    0x808080,  // grey text
    0x000000,  // button text
    0xC8D0D4,  // inactive caption text
    0xFFFFFF,  // button highlight
    0x404040,  // 3-D dark shadow
    0xC8D0D4,  // 3-D light
    0x000000,  // tooltip text
    0xE1FFFF,  // tooltip background
    0xB5B5B5,  // (unassigned)
    0x800000,  // hot-tracked item
    0xF0CAA6,  // active caption gradient
    0xC0C0C0,  // inactive caption gradient
    0xC56A31,  // highlighted menu item
    0xD8E9EC,  // menu bar
};

}  // namespace

Colour SysColour(int index) {
  if (index < 0 || index >= kSystemColourCount) return 0;
  return kPalette[static_cast<std::size_t>(index)];
}

Colour ResolveColour(Colour c) {
  if (c & kSystemColourFlag) return SysColour(static_cast<int>(c & 0xFF));
  return c & 0x00FFFFFF;
}

}  // namespace gui
