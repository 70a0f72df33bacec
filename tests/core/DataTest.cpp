#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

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
  EXPECT_EQ(TypeNames[dtNull], "NULL");
  EXPECT_EQ(TypeNames[dtString], "String");
  EXPECT_EQ(TypeNames[dtReal], "Real");
  EXPECT_EQ(TypeNames[dtStream], "Stream");
  EXPECT_EQ(TypeNames[dtMatrix], "Matrix");
  EXPECT_EQ(TypeNames[dtBreak], "Break");
}

TEST(Data, ZeroFilledValueIsNull) {
  alignas(TData) unsigned char raw[sizeof(TData)];
  std::memset(raw, 0, sizeof raw);
  auto* value = new (raw) TData;  // the default state is the all-zero record
  EXPECT_EQ(value->Kind, dtNull);
  EXPECT_EQ(ToString(*value), "");
  EXPECT_EQ(ToInteger(*value), 0);
  EXPECT_EQ(value->Next, nullptr);
  value->~TData();
}

TEST(Data, ValuesWithoutTextConvertToEmptyAndZero) {
  TMatrix matrix;
  TData m;
  MakeMatrix(m, &matrix);
  for (std::uint8_t kind : {dtBreak, dtStream, dtData, dtObject}) {
    TData value;
    value.Kind = kind;
    value.IntValue = 42;
    EXPECT_EQ(ToString(value), "") << int(kind);
    EXPECT_EQ(ToInteger(value), 0) << int(kind);
  }
  EXPECT_EQ(ToString(m), "");
  EXPECT_EQ(ToInteger(m), 0);
}

TEST(Data, IntegerToString) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "0"}, {-7, "-7"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
  for (auto [i, text] : cases) {
    TData value;
    MakeInteger(value, i);
    EXPECT_EQ(ToString(value), text);
  }
}

TEST(Data, RealToStringUsesFifteenDigitsWithoutExponent) {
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
  };
  for (auto [r, text] : cases) EXPECT_EQ(ToString(Real(r)), text) << r;
}

TEST(Data, RealToStringOfNonFiniteValuesIsDefined) {
  EXPECT_EQ(ToString(Real(std::numeric_limits<double>::infinity())), "INF");
  EXPECT_EQ(ToString(Real(-std::numeric_limits<double>::infinity())), "-INF");
  EXPECT_EQ(ToString(Real(std::nan(""))), "NAN");
}

TEST(Data, StringToIntegerParsesLikeTheClassicRoutine) {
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

TEST(Data, RealToIntegerRoundsTiesToEvenInSixtyFourBits) {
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
  const Case cases[] = {{"a=b", "a", "b"}, {"a=", "a", ""}, {"ab", "ab", "ab"},
                        {"=b", "", "b"},   {"", "", ""},    {"a=b=c", "a", "b=c"}};
  for (const auto& c : cases) {
    AnsiString text(c.text);
    AnsiString token("stale");
    TakeToken(text, '=', token);
    EXPECT_EQ(token, c.token) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
}

TEST(TextRoutines, PosFrom) {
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
  ReplaceAll(text, "X", "XX");
  EXPECT_EQ(text, "aXXbXX");

  text = "aXbX";
  ReplaceAll(text, "X", "XX", &RefuseAll, nullptr);
  EXPECT_EQ(text, "aXbX");

  text = "XXXX";
  ReplaceAll(text, "X", "-", &AcceptEven, nullptr);
  EXPECT_EQ(text, "X-X-");

  text = "abc";
  ReplaceAll(text, "", "z");
  EXPECT_EQ(text, "abc");

  text = "aaa";
  ReplaceAll(text, "a", "");
  EXPECT_EQ(text, "");
}
