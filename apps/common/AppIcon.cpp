/*
 * Turns two character drawings, 16 and 32 pixels square, into ARGB images and registers them as
 * one icon resource while static objects are being constructed. ToImage walks a drawing row by row
 * and asks Palette for each pixel's colour, and kProgramIcon takes both results under
 * kProgramIconName. The drawings are compile-time constants, so they are ready before that object
 * is built. A program reaches the icon by name through gui::LoadIcon, not through a symbol from
 * here.
 */
#include "apps/common/AppIcon.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/gui/Icon.h"

namespace {

// The program's icon: a tile with a link running from one point to another.
// One character per pixel; Palette gives the colour of each.
constexpr std::array<std::string_view, 16> kImage16 = {
    "..kkkkkkkkkkkk..", ".kllllllllllllk.", "klOOlllllllllllk", "kOooowwwwwwwwllk",
    "kOooowwwwwwwwllk", "klOOllllllwwwllk", "kllllllllwwwlllk", "kbbbbbbbwwwbbbbk",
    "kbbbbbwwwbbbbbbk", "kbbbbwwwbbbbbbbk", "kbbbwwwbbbbbOObk", "kbbwwwwwwwwoooOk",
    "kbbwwwwwwwwoooOk", "kbbbbbbbbbbbOObk", ".kbbbbbbbbbbbbk.", "..kkkkkkkkkkkk..",
};

constexpr std::array<std::string_view, 32> kImage32 = {
    "...kkkkkkkkkkkkkkkkkkkkkkkkkk...", "..kllllllllllllllllllllllllllk..",
    ".kllllllllllllllllllllllllllllk.", "kllllllllllllllllllllllllllllllk",
    "kllllllllllllllllllllllllllllllk", "kllllllllllllllllllllllllllllllk",
    "kllllOOOlllllllllllllllllllllllk", "klllOoooOwwwwwwwwwwwwwwwwllllllk",
    "klllooooowwwwwwwwwwwwwwwwllllllk", "klllooooowwwwwwwwwwwwwwwwllllllk",
    "klllOoooOwwwwwwwwwwwwwwwwllllllk", "kllllOOOlllllllllllwwwwwwllllllk",
    "klllllllllllllllllwwwwwwlllllllk", "klllllllllllllllwwwwwwlllllllllk",
    "kbbbbbbbbbbbbbbwwwwwwbbbbbbbbbbk", "kbbbbbbbbbbbbbwwwwwwbbbbbbbbbbbk",
    "kbbbbbbbbbbbwwwwwwbbbbbbbbbbbbbk", "kbbbbbbbbbbwwwwwwbbbbbbbbbbbbbbk",
    "kbbbbbbbbbwwwwwwbbbbbbbbbbbbbbbk", "kbbbbbbbwwwwwwbbbbbbbbbbbbbbbbbk",
    "kbbbbbbwwwwwwbbbbbbbbbbbOOObbbbk", "kbbbbbbwwwwwwwwwwwwwwwwOoooObbbk",
    "kbbbbbbwwwwwwwwwwwwwwwwooooobbbk", "kbbbbbbwwwwwwwwwwwwwwwwooooobbbk",
    "kbbbbbbwwwwwwwwwwwwwwwwOoooObbbk", "kbbbbbbbbbbbbbbbbbbbbbbbOOObbbbk",
    "kbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbk", "kbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbk",
    "kbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbk", ".kbbbbbbbbbbbbbbbbbbbbbbbbbbbbk.",
    "..kbbbbbbbbbbbbbbbbbbbbbbbbbbk..", "...kkkkkkkkkkkkkkkkkkkkkkkkkk...",
};

// The top byte is alpha, 0xFF for an opaque pixel. Case matters: 'o' and 'O' are different
// colours. The corner dots take the default and come out transparent, and so would a mistyped
// letter.
std::uint32_t Palette(char pixel) {
  switch (pixel) {
    case 'k':
      return 0xFF1C335E;  // outline
    case 'l':
      return 0xFF5A93DB;  // upper face
    case 'b':
      return 0xFF2F6FC0;  // lower face
    case 'w':
      return 0xFFFFFFFF;  // the link
    case 'o':
      return 0xFFF7A835;  // a point
    case 'O':
      return 0xFFC06A10;  // a point's rim
    default:
      return 0x00000000;  // transparent
  }
}

// N serves as width, height and row count, so each row must be exactly N characters long; a
// shorter or longer one would shift the pixels after it. Pixel (x, y) lands at y * N + x: in
// kImage16 the 'O' at x = 1, y = 3 is entry 49.
template <std::size_t N>
gui::IconImage ToImage(const std::array<std::string_view, N>& rows) {
  gui::IconImage image;
  image.width = static_cast<int>(N);
  image.height = static_cast<int>(N);
  image.argb.reserve(N * N);
  for (std::string_view row : rows)
    for (char pixel : row) image.argb.push_back(Palette(pixel));
  return image;
}

const gui::IconResource kProgramIcon(kProgramIconName, {ToImage(kImage16), ToImage(kImage32)});

}  // namespace
