#include "platform/os/CodePage.h"

#include <array>
#include <cstdint>

namespace os {
namespace {

// Code points of the bytes 0x80..0xFF. 0x98 is unassigned in the code page; it stands for the
// C1 control U+0098 so that every byte survives a round trip.
constexpr std::array<char16_t, 128> kUpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // 0xB8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 0xC0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 0xC8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 0xD0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 0xD8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // 0xE0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // 0xE8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // 0xF0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // 0xF8
};

constexpr char kReplacement = '?';

constexpr char32_t ByteToCodePoint(unsigned char c) {
  return c < 0x80 ? char32_t{c} : char32_t{kUpperHalf[c - 0x80u]};
}

// The upper half's code points lie in four 256-wide pages; the reverse table keeps one row of
// bytes per page (0 = no byte), found by the code point's page number.
constexpr int ReversePageRow(char32_t cp) {
  switch (cp >> 8) {
    case 0x00:
      return 0;
    case 0x04:
      return 1;
    case 0x20:
      return 2;
    case 0x21:
      return 3;
    default:
      return -1;
  }
}

constexpr auto kReverse = [] {
  std::array<unsigned char, 4 * 256> rows{};
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
    const char32_t cp = kUpperHalf[byte - 0x80];
    rows[static_cast<std::size_t>(ReversePageRow(cp)) * 256 + (cp & 0xFF)] =
        static_cast<unsigned char>(byte);
  }
  return rows;
}();

constexpr char CodePointToByte(char32_t cp) {
  if (cp < 0x80) return static_cast<char>(cp);
  const int row = ReversePageRow(cp);
  if (row < 0) return kReplacement;
  const unsigned char byte = kReverse[static_cast<std::size_t>(row) * 256 + (cp & 0xFF)];
  return byte != 0 ? static_cast<char>(byte) : kReplacement;
}

struct Utf8Bytes {
  std::uint8_t length;
  std::array<char, 3> bytes;  // every code point of the code page is below U+10000
};

constexpr Utf8Bytes EncodeUtf8(char32_t cp) {
  if (cp < 0x80) return {1, {static_cast<char>(cp), 0, 0}};
  if (cp < 0x800) {
    return {2, {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F)), 0}};
  }
  return {3,
          {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
           static_cast<char>(0x80 | (cp & 0x3F))}};
}

constexpr auto kUtf8 = [] {
  std::array<Utf8Bytes, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    table[byte] = EncodeUtf8(ByteToCodePoint(static_cast<unsigned char>(byte)));
  }
  return table;
}();

constexpr char32_t LowerCodePoint(char32_t cp) {
  if (cp >= U'A' && cp <= U'Z') return cp + 0x20;
  if (cp >= 0x0400 && cp <= 0x040F) return cp + 0x50;  // Ѐ..Џ -> ѐ..џ
  if (cp >= 0x0410 && cp <= 0x042F) return cp + 0x20;  // А..Я -> а..я
  if (cp == 0x0490) return 0x0491;                     // Ґ -> ґ
  return cp;
}

constexpr auto kLower = [] {
  std::array<char, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    table[byte] =
        CodePointToByte(LowerCodePoint(ByteToCodePoint(static_cast<unsigned char>(byte))));
  }
  return table;
}();

constexpr char32_t kIllFormed = 0xFFFFFFFF;

// Decodes one UTF-8 sequence at `pos` and moves past it. An ill-formed sequence yields kIllFormed
// and is skipped by its maximal ill-formed subpart: the lead byte and the continuation bytes that
// were valid so far, never the byte that broke the sequence.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos++]);
  if (lead < 0x80) return lead;
  int continuations = 0;
  char32_t cp = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
    cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    cp = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    cp = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return kIllFormed;
  }
  for (; continuations > 0; --continuations) {
    if (pos == text.size()) return kIllFormed;
    const auto next = static_cast<unsigned char>(text[pos]);
    if (next < low || next > high) return kIllFormed;
    cp = (cp << 6) | (next & 0x3Fu);
    ++pos;
    low = 0x80;
    high = 0xBF;
  }
  return cp;
}

bool IsSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDFFF;
}
bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

char32_t AnsiToCodePoint(unsigned char c) {
  return ByteToCodePoint(c);
}

char CodePointToAnsi(char32_t cp) {
  return CodePointToByte(cp);
}

char AnsiToLower(char c) {
  return kLower[static_cast<unsigned char>(c)];
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::size_t length = 0;
  for (const char c : ansi) length += kUtf8[static_cast<unsigned char>(c)].length;
  // Every byte stores all three bytes of its table entry and advances by its true length; the
  // two bytes of slack keep the last store inside the string, and shrinking keeps the buffer.
  std::string utf8(length + 2, '\0');
  char* out = utf8.data();
  for (const char c : ansi) {
    const Utf8Bytes& encoded = kUtf8[static_cast<unsigned char>(c)];
    out[0] = encoded.bytes[0];
    out[1] = encoded.bytes[1];
    out[2] = encoded.bytes[2];
    out += encoded.length;
  }
  utf8.resize(length);
  return utf8;
}

std::string Utf8ToAnsi(std::string_view utf8) {
  // Every character takes at least one UTF-8 byte, so the input's size bounds the result's.
  std::string ansi(utf8.size(), '\0');
  char* out = ansi.data();
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t cp = DecodeUtf8(utf8, pos);
    *out++ = cp == kIllFormed ? kReplacement : CodePointToByte(cp);
  }
  ansi.resize(static_cast<std::size_t>(out - ansi.data()));
  return ansi;
}

std::u16string AnsiToUtf16(std::string_view ansi) {
  std::u16string utf16(ansi.size(), u'\0');
  char16_t* out = utf16.data();
  for (const char c : ansi)
    *out++ = static_cast<char16_t>(ByteToCodePoint(static_cast<unsigned char>(c)));
  return utf16;
}

std::string Utf16ToAnsi(std::u16string_view utf16) {
  std::string ansi(utf16.size(), '\0');
  char* out = ansi.data();
  for (std::size_t pos = 0; pos < utf16.size(); ++pos) {
    const char16_t unit = utf16[pos];
    if (!IsSurrogate(unit)) {
      *out++ = CodePointToByte(unit);
      continue;
    }
    // A well-formed pair is one character beyond the code page; a lone surrogate is one
    // ill-formed unit. Either becomes a single '?'.
    if (IsHighSurrogate(unit) && pos + 1 < utf16.size() && IsLowSurrogate(utf16[pos + 1])) ++pos;
    *out++ = kReplacement;
  }
  ansi.resize(static_cast<std::size_t>(out - ansi.data()));
  return ansi;
}

}  // namespace os
