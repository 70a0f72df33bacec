/*
 * Checks the tagged TData record and the text helpers that work beside it. The helpers Real and
 * String build records that the tests pass to ToString and ToInteger, comparing the results with
 * tables of exact expected values. Conversions that could be affected by the process locale run
 * once per locale through a parameterised fixture, which restores the previous locale afterwards.
 * The remaining tests cover sharing of text between copies, resetting of the record's pointers,
 * and splitting, searching and replacing in strings.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <string>

#include "core/Share.h"

namespace {
TData Real(double r) {
  TData value;
  value.Kind = dtReal;
  value.RealValue = r;
  return value;
}
TData String(const char* s) {
  TData value;
  MakeString(value, s);
  return value;
}
}  // namespace

TEST(Data, TypeNameTableHasTheCodesInOrder) {
  const char* const expected[] = {"NULL", "Integer", "String",  "Data",   "Combo",  "StrList",
                                  "Icon", "Real",    "Color",   "Script", "Stream", "Bitmap",
                                  "Wave", "Array",   "ComboEx", "Font",   "Matrix", "Jpeg",
                                  "Menu", "Code",    "Object",  "Break"};
  ASSERT_EQ(TypeNames.size(), std::size(expected));
  for (std::size_t code = 0; code < std::size(expected); ++code)
    EXPECT_EQ(TypeNames[code], expected[code]) << code;
  EXPECT_EQ(TypeNames[dtReal], "Real");
  EXPECT_EQ(TypeNames[dtMatrix], "Matrix");
  EXPECT_EQ(TypeNames[dtBreak], "Break");
}

TEST(Data, ZeroFilledValueIsNull) {
  // The bytes are used as a record without running its constructor, the way
  // zero-initialised memory (a cleared block, a static) holds one.
  alignas(TData) unsigned char raw[sizeof(TData)];
  std::memset(raw, 0, sizeof raw);
  const auto* value = std::launder(reinterpret_cast<const TData*>(raw));
  EXPECT_EQ(value->Kind, dtNull);
  EXPECT_EQ(ToString(*value), "");
  // These checks hold only while dtNull is code 0 and a zeroed string member reads as empty, so
  // renumbering the kinds or giving the string a non-zero empty state breaks them.
  EXPECT_EQ(ToInteger(*value), 0);
  EXPECT_EQ(value->ForwardLink, nullptr);
  EXPECT_EQ(value->Next, nullptr);
  TData copy = *value;
  EXPECT_EQ(copy.Kind, dtNull);
  EXPECT_TRUE(copy.StrValue.empty());
}

TEST(Data, ValuesWithoutTextConvertToEmptyAndZero) {
  TMatrix matrix;
  TData m;
  MakeMatrix(m, &matrix);
  for (std::uint8_t kind : {dtBreak, dtStream, dtData, dtObject}) {
    TData value;
    value.Kind = kind;
    // A non-zero payload makes the check meaningful: a conversion that ignored Kind would answer
    // 42 instead of empty text and 0.
    value.IntValue = 42;
    EXPECT_EQ(ToString(value), "") << int(kind);
    EXPECT_EQ(ToInteger(value), 0) << int(kind);
  }
  EXPECT_EQ(ToString(m), "");
  EXPECT_EQ(ToInteger(m), 0);
}

// The conversions must not depend on the process locale: GTK switches it to
// the user's one at start-up, and a Russian locale writes "," as the decimal
// point and may group digits.
class ConversionInLocale : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // A later setlocale call may overwrite the string this one returns, so the name is copied
    // before the locale changes.
    saved_ = std::setlocale(LC_ALL, nullptr);
    // A fatal failure here skips the test body, but TearDown still runs, so the saved name has to
    // be set before this point.
    ASSERT_NE(std::setlocale(LC_ALL, GetParam()), nullptr)
        << GetParam() << " is not installed; scripts/install-deps.sh generates it";
  }
  void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

 private:
  std::string saved_;
};
// GoogleTest accepts only letters, digits and underscores in parameter names, so "ru_RU.UTF-8"
// cannot be used as it stands.
std::string LocaleTestName(const testing::TestParamInfo<const char*>& locale) {
  return locale.param[0] == 'C' ? "C" : "Russian";
}
INSTANTIATE_TEST_SUITE_P(Locales, ConversionInLocale, testing::Values("C", "ru_RU.UTF-8"),
                         LocaleTestName);

TEST_P(ConversionInLocale, IntegerToString) {
  // The lowest value is written as a subtraction because 2147483648 does not fit an int before the
  // minus sign is applied.
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "0"}, {-7, "-7"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
  for (auto [i, text] : cases) {
    TData value;
    MakeInteger(value, i);
    EXPECT_EQ(ToString(value), text);
  }
}

TEST_P(ConversionInLocale, RealToStringUsesFifteenDigitsWithoutExponent) {
  // Digits beyond the fifteenth significant one are rounded away and filled with zeros:
  // 123456789012345678 keeps 123456789012346 and gains three zeros. A tie goes to the even digit,
  // so 1234567890123445 drops to ...440 while 1234567890123455 rises to ...460. Negative zero
  // loses its sign.
  const std::pair<double, const char*> cases[] = {
      {0.1, "0.1"},
      {123.456, "123.456"},
      {-2.5, "-2.5"},
      {100, "100"},
      {1e-5, "0.00001"},
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {1e20, "100000000000000000000"},
      {-0.0, "0"},
      {0.0, "0"},
      {123456789012345678.0, "123456789012346000"},
      {0.30000000000000004, "0.3"},
      {-1234.5, "-1234.5"},
      {0.5, "0.5"},
      // Exact ties at the fifteenth digit (integers below 2^53 are exact).
      {1234567890123445.0, "1234567890123440"},
      {1234567890123455.0, "1234567890123460"},
      {-1234567890123445.0, "-1234567890123440"},
  };
  for (auto [r, text] : cases) EXPECT_EQ(ToString(Real(r)), text) << r;
}

TEST(Data, RealToStringOfNonFiniteValuesIsDefined) {
  EXPECT_EQ(ToString(Real(std::numeric_limits<double>::infinity())), "INF");
  EXPECT_EQ(ToString(Real(-std::numeric_limits<double>::infinity())), "-INF");
  EXPECT_EQ(ToString(Real(std::nan(""))), "NAN");
}

TEST_P(ConversionInLocale, StringToIntegerParsesLikeTheClassicRoutine) {
  // One optional sign and then digits are read, stopping at the first other character, so a
  // leading space or a second sign gives 0. Overflow wraps to 32 bits: 4294967297 is 2^32 + 1 and
  // gives 1, and 2147483648 becomes the lowest integer.
  const std::pair<const char*, std::int32_t> cases[] = {
      {"12abc", 12},
      {" 12", 0},
      {"+5", 5},
      {"--5", 0},
      {"-", 0},
      {"007", 7},
      {"", 0},
      {"abc", 0},
      {"-17", -17},
      {"4294967297", 1},
      {"2147483648", -2147483647 - 1},
      {"-2147483648", -2147483647 - 1},
  };
  for (auto [text, i] : cases) EXPECT_EQ(ToInteger(String(text)), i) << text;
}

TEST_P(ConversionInLocale, RealToIntegerRoundsTiesToEvenInSixtyFourBits) {
  // The rounded value is reduced to its low 32 bits, so 4294967297.0 gives 1 and 2147483648.0
  // gives the lowest integer. 1e30 is too large even for 64 bits and must give 0, as NaN does
  // below.
  const std::pair<double, std::int32_t> cases[] = {
      {2.5, 2},    {3.5, 4}, {-2.5, -2},        {-3.5, -4},
      {1.4999, 1}, {0.5, 0}, {4294967297.0, 1}, {2147483648.0, -2147483647 - 1},
      {1e30, 0},
  };
  for (auto [r, i] : cases) EXPECT_EQ(ToInteger(Real(r)), i) << r;
  EXPECT_EQ(ToInteger(Real(std::nan(""))), 0);
}

TEST(Data, CopyingSharesTextAndDestroyingReleasesIt) {
  TData a = String("shared");
  {
    TData b = a;
    EXPECT_EQ(a.StrValue.data(), b.StrValue.data());
    EXPECT_EQ(a.StrValue.ShareCount(), 2u);
  }
  EXPECT_EQ(a.StrValue.ShareCount(), 1u);
}

TEST(Data, ConstructorsClearListAndForward) {
  TData other;
  TLink link;
  TData value;
  // Both pointers are set beforehand so that the null checks below show MakeInteger resetting
  // them.
  value.Next = &other;
  value.ForwardLink = &link;
  MakeInteger(value, 3);
  EXPECT_EQ(value.Kind, dtInteger);
  EXPECT_EQ(value.Next, nullptr);
  EXPECT_EQ(value.ForwardLink, nullptr);
}

TEST(TextRoutines, TakeToken) {
  struct Case {
    const char* text;
    const char* token;
    const char* rest;
  };
  // Without a separator the token receives the whole text and the text stays as it was, unlike
  // "a=", which leaves it empty. A loop that waits for the text to become empty would therefore
  // not end on "ab".
  const Case cases[] = {{"a=b", "a", "b"}, {"a=", "a", ""}, {"ab", "ab", "ab"},
                        {"=b", "", "b"},   {"", "", ""},    {"a=b=c", "a", "b=c"}};
  for (const auto& c : cases) {
    AnsiString text(c.text);
    // The old content shows that the token is overwritten even when the result is empty, as for
    // "=b".
    AnsiString token("stale");
    TakeToken(text, '=', token);
    EXPECT_EQ(token, c.token) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
}

TEST(TextRoutines, PosFrom) {
  // Positions count from 1 and 0 means not found. A search from 3 in "abcb" skips the "b" at 2 and
  // finds the one at 4; an empty pattern is never found.
  EXPECT_EQ(PosFrom("b", "abcb", 1), 2u);
  EXPECT_EQ(PosFrom("b", "abcb", 3), 4u);
  EXPECT_EQ(PosFrom("b", "abcb", 5), 0u);
  EXPECT_EQ(PosFrom("", "abc", 1), 0u);
  EXPECT_EQ(PosFrom("", "abc", 2), 0u);
  EXPECT_EQ(PosFrom("abcd", "abc", 1), 0u);
  EXPECT_EQ(PosFrom("cb", "abcb", 3), 3u);
  EXPECT_EQ(PosFrom("ab", "abcb", 0), 1u);  // before the first position: from the start
}

namespace {
bool RefuseAll(void*, std::size_t) {
  return false;
}
bool AcceptEven(void*, std::size_t position) {
  return position % 2 == 0;
}
}  // namespace

TEST(TextRoutines, ReplaceAll) {
  AnsiString text("aXbX");
  // The replacement contains the pattern, so the search has to go on behind the inserted text;
  // looking at it again would never finish.
  ReplaceAll(text, "X", "XX");
  EXPECT_EQ(text, "aXXbXX");

  text = "aXbX";
  ReplaceAll(text, "X", "XX", &RefuseAll, nullptr);
  EXPECT_EQ(text, "aXbX");

  text = "XXXX";
  // Positions passed to the callback count from 1, so the second and fourth characters are the
  // ones replaced.
  ReplaceAll(text, "X", "-", &AcceptEven, nullptr);
  EXPECT_EQ(text, "X-X-");

  text = "abc";
  ReplaceAll(text, "", "z");
  EXPECT_EQ(text, "abc");

  text = "aaa";
  ReplaceAll(text, "a", "");
  EXPECT_EQ(text, "");
}
