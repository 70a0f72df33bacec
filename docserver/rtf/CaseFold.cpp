/*
 * Maps each UTF-16 unit to one folded unit, so folded text keeps its length and positions.
 * FoldCase sends a unit to the helper for its block, which either adds a fixed distance or steps
 * to the neighbour in a pair; units that no rule names, surrogates among them, come back
 * unchanged.
 */
#include "docserver/rtf/CaseFold.h"

namespace zn::rtf {
namespace {

bool InRange(char16_t c, char16_t low, char16_t high) {
  return c >= low && c <= high;
}
// Blocks where each capital is directly followed by its small letter.
char16_t FoldPairs(char16_t c, bool capitalIsEven) {
  // With capitalIsEven, 0x0100 becomes 0x0101 and 0x0101 stays; without it, 0x0139 becomes 0x013A.
  const bool even = (c % 2) == 0;
  return even == capitalIsEven ? static_cast<char16_t>(c + 1) : c;
}

char16_t FoldLatin(char16_t c) {
  // The gaps between these ranges matter: 0x0130, 0x0131 and 0x0138 are not such pairs and must
  // stay as they are.
  if (InRange(c, 0x0100, 0x012F) || InRange(c, 0x0132, 0x0137) || InRange(c, 0x014A, 0x0177)) {
    return FoldPairs(c, true);
  }
  // Here the capitals are the odd units, so the parity is turned round.
  if (InRange(c, 0x0139, 0x0148) || InRange(c, 0x0179, 0x017E)) return FoldPairs(c, false);
  if (c == 0x0178) return 0x00FF;
  if (c == 0x017F) return 's';
  if (InRange(c, 0x01CD, 0x01DC)) return FoldPairs(c, false);
  if (InRange(c, 0x01DE, 0x01EF) || InRange(c, 0x01F8, 0x021F) || InRange(c, 0x0222, 0x0233) ||
      InRange(c, 0x0246, 0x024F)) {
    return FoldPairs(c, true);
  }
  if (InRange(c, 0x1E00, 0x1E95) || InRange(c, 0x1EA0, 0x1EFF)) return FoldPairs(c, true);
  if (c == 0x1E9E) return 0x00DF;
  return c;
}

char16_t FoldGreek(char16_t c) {
  if (InRange(c, 0x0391, 0x03A1) || InRange(c, 0x03A3, 0x03AB))
    return static_cast<char16_t>(c + 32);
  if (c == 0x0386) return 0x03AC;
  if (InRange(c, 0x0388, 0x038A)) return static_cast<char16_t>(c + 37);
  if (c == 0x038C) return 0x03CC;
  if (InRange(c, 0x038E, 0x038F)) return static_cast<char16_t>(c + 63);
  // Final sigma folds to the ordinary small sigma, so both forms match.
  if (c == 0x03C2) return 0x03C3;
  if (InRange(c, 0x03D8, 0x03EF)) return FoldPairs(c, true);
  return c;
}

char16_t FoldCyrillic(char16_t c) {
  if (InRange(c, 0x0410, 0x042F)) return static_cast<char16_t>(c + 32);
  // 0x0400 becomes 0x0450, past the small letters that the line above folds to.
  if (InRange(c, 0x0400, 0x040F)) return static_cast<char16_t>(c + 80);
  if (InRange(c, 0x0460, 0x0481) || InRange(c, 0x048A, 0x04BF) || InRange(c, 0x04D0, 0x052F)) {
    return FoldPairs(c, true);
  }
  if (c == 0x04C0) return 0x04CF;
  if (InRange(c, 0x04C1, 0x04CE)) return FoldPairs(c, false);
  return c;
}

}  // namespace

char16_t FoldCase(char16_t c) {
  if (c < 0x80) return InRange(c, 'A', 'Z') ? static_cast<char16_t>(c + 32) : c;
  if (c < 0x100) {
    if (c == 0x00B5) return 0x03BC;
    // 0x00D7 is the multiplication sign, which has no small form.
    return InRange(c, 0x00C0, 0x00DE) && c != 0x00D7 ? static_cast<char16_t>(c + 32) : c;
  }
  if (c < 0x0370 || InRange(c, 0x1E00, 0x1EFF)) return FoldLatin(c);
  if (c < 0x0400) return FoldGreek(c);
  if (c < 0x0530) return FoldCyrillic(c);
  if (InRange(c, 0x0531, 0x0556)) return static_cast<char16_t>(c + 48);
  if (InRange(c, 0xFF21, 0xFF3A)) return static_cast<char16_t>(c + 32);
  return c;
}

std::u16string FoldCase(std::u16string_view text) {
  std::u16string folded(text);
  for (char16_t& c : folded) c = FoldCase(c);
  return folded;
}

}  // namespace zn::rtf
