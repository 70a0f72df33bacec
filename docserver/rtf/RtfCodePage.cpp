/*
 * Translates between the bytes of single-byte code pages and UTF-16 units. Bytes and units below
 * 0x80 stand for themselves, so the tables hold only the upper 128 entries. Decoding indexes a
 * table directly; encoding searches a copy of the same table sorted by unit, built at compile time
 * so that the two directions cannot drift apart. CodePageOfCharset can name pages that have no
 * table here, and both directions handle that case.
 */
#include "docserver/rtf/RtfCodePage.h"

#include <algorithm>
#include <array>

namespace zn::rtf {
namespace {

using HighHalf = std::array<char16_t, 128>;

// Marks a byte with no character in its page. DecodeByte also returns it when the page has no
// table, so a caller cannot tell the two cases apart.
constexpr char16_t kNone = 0xFFFD;

// Entry i belongs to byte 0x80 + i, so the order is the data: byte 0xC0 is entry 64, 0x0410.
constexpr HighHalf kCp1251 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    kNone,  0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

constexpr HighHalf MakeCp1252() {
  HighHalf table{};
  constexpr char16_t low[32] = {0x20AC, kNone,  0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, kNone,  0x017D, kNone,
                                kNone,  0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, kNone,  0x017E, 0x0178};
  for (int i = 0; i < 32; ++i) table[static_cast<std::size_t>(i)] = low[i];
  // From byte 0xA0 up the unit equals the byte: i = 32 gives 0x00A0 and i = 127 gives 0x00FF.
  for (int i = 32; i < 128; ++i)
    table[static_cast<std::size_t>(i)] = static_cast<char16_t>(0x80 + i);
  return table;
}
constexpr HighHalf kCp1252 = MakeCp1252();

constexpr HighHalf kCp1250 = {
    0x20AC, kNone,  0x201A, kNone,  0x201E, 0x2026, 0x2020, 0x2021, kNone,  0x2030, 0x0160, 0x2039,
    0x015A, 0x0164, 0x017D, 0x0179, kNone,  0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    kNone,  0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141,
    0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB,
    0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
    0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};

// A page added here needs its line in ReverseOf too, or its bytes would decode but its units could
// not be encoded.
const HighHalf* TableOf(int codePage) {
  switch (codePage) {
    case 1250:
      return &kCp1250;
    case 1251:
      return &kCp1251;
    case 1252:
      return &kCp1252;
    default:
      return nullptr;
  }
}

// A table turned round for writing: the units in order, each with the
// first byte that stands for it.
struct Coded {
  char16_t unit;
  unsigned char byte;
};
using Reverse = std::array<Coded, 128>;

constexpr Reverse MakeReverse(const HighHalf& table) {
  Reverse reverse{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    reverse[i] = Coded{table[i], static_cast<unsigned char>(0x80 + i)};
  }
  // Ordering by unit is what the binary search in EncodeUnit relies on. The byte breaks ties, so
  // among equal units the search lands on the lowest byte.
  std::sort(reverse.begin(), reverse.end(), [](const Coded& a, const Coded& b) {
    return a.unit != b.unit ? a.unit < b.unit : a.byte < b.byte;
  });
  return reverse;
}
constexpr Reverse kReverse1250 = MakeReverse(kCp1250);
constexpr Reverse kReverse1251 = MakeReverse(kCp1251);
constexpr Reverse kReverse1252 = MakeReverse(kCp1252);

const Reverse* ReverseOf(int codePage) {
  switch (codePage) {
    case 1250:
      return &kReverse1250;
    case 1251:
      return &kReverse1251;
    case 1252:
      return &kReverse1252;
    default:
      return nullptr;
  }
}

}  // namespace

// The result may be a page without a table, such as 932 for charset 128; its bytes from 0x80 up
// then decode to U+FFFD.
int CodePageOfCharset(std::int32_t charset, int documentCodePage) {
  switch (charset) {
    case 0:
      return 1252;
    case 1:
      return documentCodePage;
    case 2:
      return 1252;  // symbol fonts: bytes stand for glyphs, not letters
    case 77:
      return 10000;
    case 128:
      return 932;
    case 129:
      return 949;
    case 134:
      return 936;
    case 136:
      return 950;
    case 161:
      return 1253;
    case 162:
      return 1254;
    case 163:
      return 1258;
    case 177:
      return 1255;
    case 178:
      return 1256;
    case 186:
      return 1257;
    case 204:
      return 1251;
    case 222:
      return 874;
    case 238:
      return 1250;
    case 254:
      return 437;
    case 255:
      return 850;
    default:
      // An unknown charset is treated like charset 1 and takes the document's own page.
      return documentCodePage;
  }
}

char16_t DecodeByte(int codePage, unsigned char byte) {
  if (byte < 0x80) return byte;
  const HighHalf* table = TableOf(codePage);
  // Bytes below 0x80 have already returned, so the index stays within 0 to 127.
  return table ? (*table)[byte - 0x80] : kNone;
}

std::optional<unsigned char> EncodeUnit(int codePage, char16_t unit) {
  if (unit < 0x80) return static_cast<unsigned char>(unit);
  // The holes in a table are sorted in with the real entries. Without this test U+FFFD would be
  // found and written as the first hole, byte 0x81 in page 1252.
  if (unit == kNone) return std::nullopt;
  const Reverse* reverse = ReverseOf(codePage);
  if (!reverse) return std::nullopt;
  // Finds the first entry not below `unit`: 0x20AC gives byte 0x88 in page 1251 but 0x80 in page
  // 1252.
  const auto found =
      std::lower_bound(reverse->begin(), reverse->end(), unit,
                       [](const Coded& coded, char16_t u) { return coded.unit < u; });
  // The search stops at the next larger unit when `unit` is missing, so equality has to be checked
  // as well as the end.
  if (found == reverse->end() || found->unit != unit) return std::nullopt;
  return found->byte;
}

}  // namespace zn::rtf
