/*
 * Checks the conversions between the one-byte ANSI code page, here CP1251, and UTF-8, UTF-16 and
 * single code points in three ways. Round trips show that no byte is lost, the C library's iconv
 * gives a second opinion on the mapping, and tables of literal bytes settle what iconv cannot: how
 * many '?' stand for broken or unmappable input. The two tests that rest on iconv skip themselves
 * where it has no CP1251 converter, and the others run regardless.
 */
#include "platform/os/CodePage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>

namespace {

// glibc's own CP1251 converter, an independent account of the code page. It leaves 0x98
// unassigned, where this platform keeps U+0098.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~Iconv() {
    if (Usable()) iconv_close(handle_);
  }
  // A copy would hold the same descriptor and close it a second time.
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // iconv_open reports failure with the value -1 rather than null. The destructor asks here too,
  // so that this value does not reach iconv_close.
  bool Usable() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // Meant for one character at a time: a result longer than the 16 bytes of output makes iconv
  // fail, which comes back as nullopt just as unmappable input does. The input is taken by value
  // because iconv wants a pointer to non-const characters.
  std::optional<std::string> Convert(std::string input) {
    char* in = input.data();
    std::size_t inLeft = input.size();
    std::string output(16, '\0');
    char* out = output.data();
    std::size_t outLeft = output.size();
    // With null buffers iconv just returns to its initial state, so a conversion that failed
    // earlier leaves nothing behind for this one.
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(handle_, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) {
      return std::nullopt;
    }
    // outLeft counts the unused bytes: a two-byte result leaves 14 of the 16, and the string
    // shrinks to 2.
    output.resize(output.size() - outLeft);
    return output;
  }

 private:
  iconv_t handle_;
};

std::string Byte(unsigned value) {
  return std::string(1, static_cast<char>(value));
}

std::string AllBytes() {
  std::string bytes;
  for (unsigned b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

TEST(CodePage, EveryByteRoundTripsThroughUtf8AndUtf16) {
  const std::string bytes = AllBytes();
  EXPECT_EQ(os::Utf8ToAnsi(os::AnsiToUtf8(bytes)), bytes);
  EXPECT_EQ(os::Utf16ToAnsi(os::AnsiToUtf16(bytes)), bytes);
  for (unsigned b = 0; b < 256; ++b) {
    const auto c = static_cast<unsigned char>(b);
    EXPECT_EQ(os::CodePointToAnsi(os::AnsiToCodePoint(c)), static_cast<char>(c)) << b;
    EXPECT_EQ(os::AnsiToUtf16(Byte(b)),
              std::u16string(1, static_cast<char16_t>(os::AnsiToCodePoint(c))))
        << b;
  }
}

TEST(CodePage, AgreesWithTheSystemConverterOnEveryAssignedByte) {
  Iconv toUtf8("UTF-8", "CP1251");
  if (!toUtf8.Usable()) GTEST_SKIP() << "no CP1251 converter in this C library";
  for (unsigned b = 0; b < 256; ++b) {
    if (b == 0x98) continue;
    EXPECT_EQ(os::AnsiToUtf8(Byte(b)), toUtf8.Convert(Byte(b)).value_or("<none>")) << b;
  }
  EXPECT_EQ(os::AnsiToUtf8(Byte(0x98)), "\xC2\x98");
}

TEST(CodePage, MapsExactlyTheCodePointsTheSystemConverterMaps) {
  Iconv toAnsi("CP1251", "UTF-32LE");
  if (!toAnsi.Usable()) GTEST_SKIP() << "no CP1251 converter in this C library";
  // Code points below U+2200 are tried one by one, which takes in the whole code page, its highest
  // being U+2122. Beyond that a step of 0x101 samples the rest and changes the low byte along with
  // the higher ones: U+2200, U+2301, U+2402.
  for (char32_t cp = 0; cp <= 0x10FFFF; cp = cp < 0x2200 ? cp + 1 : cp + 0x101) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (cp == 0x98) continue;
    // Low byte first, as UTF-32LE has it: U+0416 becomes 16 04 00 00. The top byte is zero for
    // anything up to 0x10FFFF.
    const std::string utf32 = {static_cast<char>(cp & 0xFF), static_cast<char>((cp >> 8) & 0xFF),
                               static_cast<char>((cp >> 16) & 0xFF), '\0'};
    EXPECT_EQ(std::string(1, os::CodePointToAnsi(cp)), toAnsi.Convert(utf32).value_or("?"))
        << std::hex << static_cast<unsigned>(cp);
  }
}

struct Utf8Case {
  const char* what;
  std::string utf8;
  std::string ansi;
};

TEST(CodePage, Utf8ToAnsiReplacesWhatTheCodePageCannotHold) {
  const Utf8Case cases[] = {
      {"Cyrillic", "Привет, мир", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0"},
      {"Yo", "Ёё", "\xA8\xB8"},
      {"numero sign", "№ 5", "\xB9 5"},
      {"euro sign", "100 €", "100 \x88"},
      {"Ukrainian and Serbian letters", "ҐґЇїЂђЏџ", "\xA5\xB4\xAF\xBF\x80\x90\x8F\x9F"},
      {"punctuation", "«—»…", "\xAB\x97\xBB\x85"},
      {"Latin letter outside the code page", "café", "caf?"},
      {"CJK, one '?' per character", "中文", "??"},
      {"emoji", "a😀b", "a?b"},
      {"empty", "", ""},
      {"embedded NUL", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"stray continuation byte", "a\x80z", "a?z"},
      {"lead byte at the end", "ab\xD0", "ab?"},
      {"cut-off three-byte sequence", "\xE2\x82", "?"},
      {"broken sequence keeps the breaking byte", "\xE2\x82z", "?z"},
      {"two lead bytes", "\xD0\xD0\x9F", "?\xCF"},
      {"overlong slash", "\xC0\xAF", "??"},
      {"overlong three-byte", "\xE0\x80\xAF", "???"},
      {"UTF-8 encoded surrogate", "\xED\xA0\x80", "???"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "????"},
      {"byte never used by UTF-8", "\xF5\xFF", "??"},
  };
  for (const Utf8Case& c : cases) EXPECT_EQ(os::Utf8ToAnsi(c.utf8), c.ansi) << c.what;
}

struct Utf16Case {
  const char* what;
  std::u16string utf16;
  std::string ansi;
};

TEST(CodePage, Utf16ToAnsiReplacesWhatTheCodePageCannotHold) {
  // The first expected string is split after \xB9 because a hex escape takes in all the hex digits
  // that follow, the 1 included.
  const Utf16Case cases[] = {
      {"Cyrillic and signs", u"Ёж №1 €",
       "\xA8\xE6 \xB9"
       "1 \x88"},
      {"CJK", u"日本", "??"},
      {"surrogate pair is one character", u"x\U0001F600y", "x?y"},
      {"lone high surrogate at the end", std::u16string(u"a") + char16_t{0xD83D}, "a?"},
      {"lone high surrogate before a letter", std::u16string{0xD83D, u'A'}, "?A"},
      {"lone low surrogate", std::u16string{u'A', 0xDE00}, "A?"},
      {"pair in the wrong order", std::u16string{0xDE00, 0xD83D}, "??"},
      {"U+0098 keeps its byte", std::u16string{0x0098}, "\x98"},
  };
  for (const Utf16Case& c : cases) EXPECT_EQ(os::Utf16ToAnsi(c.utf16), c.ansi) << c.what;
}

TEST(CodePage, SingleCharacterConversions) {
  EXPECT_EQ(os::AnsiToCodePoint(0xA8), U'Ё');
  EXPECT_EQ(os::AnsiToCodePoint(0xB9), U'№');
  EXPECT_EQ(os::AnsiToCodePoint(0x88), U'€');
  EXPECT_EQ(os::AnsiToCodePoint('A'), U'A');
  EXPECT_EQ(os::CodePointToAnsi(U'я'), '\xFF');
  EXPECT_EQ(os::CodePointToAnsi(U'™'), '\x99');
  EXPECT_EQ(os::CodePointToAnsi(U'é'), '?');
  EXPECT_EQ(os::CodePointToAnsi(0x1F600), '?');
  EXPECT_EQ(os::CodePointToAnsi(0xD800), '?');
  EXPECT_EQ(os::CodePointToAnsi(0x110000), '?');
  EXPECT_EQ(os::CodePointToAnsi(0xFFFFFFFF), '?');
}

TEST(CodePage, AnsiToLowerFoldsLatinAndCyrillicLetters) {
  const std::string upper = os::Utf8ToAnsi("ABCXYZАБВЭЮЯЁЂЃЉЊЌЋЏЎЈҐЄЇІЅ");
  const std::string lower = os::Utf8ToAnsi("abcxyzабвэюяёђѓљњќћџўјґєїіѕ");
  // The two strings are compared by position, so a length that differs would pair the wrong
  // letters and read past the shorter one.
  ASSERT_EQ(upper.size(), lower.size());
  for (std::size_t i = 0; i < upper.size(); ++i) {
    EXPECT_EQ(os::AnsiToLower(upper[i]), lower[i]) << i;
    EXPECT_EQ(os::AnsiToLower(lower[i]), lower[i]) << i;
  }
  // '@', '[', '`' and '{' are the direct neighbours of A-Z and a-z, so a range that is one too
  // wide shows here.
  for (const char c : os::Utf8ToAnsi("09 @[`{№€«»\\")) EXPECT_EQ(os::AnsiToLower(c), c);
}

}  // namespace
