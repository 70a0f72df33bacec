/*
 * Checks the value layer beneath automation calls: counted strings, variants that own or merely
 * refer to their contents, conversions between types, and the reading of call arguments. Ownership
 * is checked by counting. String counts are compared with a figure noted inside the test, while
 * object counts are absolute, so an object leaked by one test also fails later tests in the same
 * process.
 */
#include <gtest/gtest.h>

#include "platform/automation/Automation.h"
#include "tests/platform/automation/TestSupport.h"

namespace zn::automation {
namespace {

using testing::Str;
using testing::TagObject;

// The null inside the text counts towards the length of 3, and s[3] is the terminator behind it.
TEST(Bstr, KeepsLengthEmbeddedNullsAndCountsLiveStrings) {
  const std::size_t before = LiveBstrCount();
  const char16_t text[] = {u'a', 0, u'b'};
  BSTR s = SysAllocStringLen(text, 3);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(s[3], 0);
  EXPECT_EQ(BstrView(s), std::u16string_view(text, 3));
  EXPECT_EQ(LiveBstrCount(), before + 1);
  SysFreeString(s);
  // Freeing null must be harmless and must not lower the live count.
  SysFreeString(nullptr);
  EXPECT_EQ(LiveBstrCount(), before);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  // The cast selects the pointer overload; a null pointer gives a null string, not an empty one.
  EXPECT_EQ(SysAllocString(static_cast<const OLECHAR*>(nullptr)), nullptr);
}

TEST(Bstr, ConvertsUtf8BothWaysAndReplacesWhatIsInvalid) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  // Each byte that cannot be decoded becomes one U+FFFD, so the overlong pair gives two and the
  // encoded surrogate three. The literal with the stray byte is split because the hex escape would
  // otherwise take the b as another digit.
  const Case cases[] = {
      {"", u""},
      {"Платёжное поручение", u"Платёжное поручение"},
      {"\xF0\x9F\x98\x80 ok", u"\U0001F600 ok"},
      {"a\xFF"
       "b",
       u"a\uFFFDb"},                            // stray byte
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong '/'
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xD0", u"\uFFFD"},                      // truncated sequence
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
  }
  EXPECT_EQ(Utf16ToUtf8(u"Счёт-фактура.rtf"), "Счёт-фактура.rtf");
  // In the other direction a lone surrogate becomes EF BF BD, which is U+FFFD in UTF-8.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t{0xD800})), "\xEF\xBF\xBD");
  BSTR s = Utf8ToBstr("Дата");
  EXPECT_EQ(BstrToUtf8(s), "Дата");
  SysFreeString(s);
}

// The value is compared only when the conversion is expected to succeed; the zeros in failing rows
// are fillers.
struct Conversion {
  const char* label;
  Variant source;
  VARTYPE target;
  HRESULT hr;
  std::int32_t value;  // lVal for VT_I4, boolVal for VT_BOOL
};

// The table covers by-value and by-reference sources. The variables referred to are declared
// before it and must stay alive until the loop is done. VARIANT_TRUE is -1, which is why true
// converts to -1 and not 1.
TEST(VariantChangeType, StandardConversionsToBooleanAndInteger) {
  std::int32_t i4 = 42;
  VARIANT_BOOL b = VARIANT_TRUE;
  BSTR text = SysAllocString(u" -17 ");
  Variant inner = MakeI4(0);
  const Conversion cases[] = {
      {"empty to I4", Variant(), VT_I4, S_OK, 0},
      {"empty to BOOL", Variant(), VT_BOOL, S_OK, VARIANT_FALSE},
      {"I4 to BOOL", MakeI4(5), VT_BOOL, S_OK, VARIANT_TRUE},
      {"zero to BOOL", MakeI4(0), VT_BOOL, S_OK, VARIANT_FALSE},
      {"true to I4 is -1", MakeBool(true), VT_I4, S_OK, -1},
      {"false to I4", MakeBool(false), VT_I4, S_OK, 0},
      {"number text to I4", Str(u"123"), VT_I4, S_OK, 123},
      {"signed text to I4", Str(u"+7"), VT_I4, S_OK, 7},
      {"largest I4", Str(u"2147483647"), VT_I4, S_OK, 2147483647},
      {"text overflows I4", Str(u"2147483648"), VT_I4, DISP_E_OVERFLOW, 0},
      {"huge text overflows I4", Str(u"99999999999999999999"), VT_I4, DISP_E_OVERFLOW, 0},
      {"words to I4", Str(u"twelve"), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {"empty text to I4", Str(u""), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {"true text to BOOL", Str(u"TRUE"), VT_BOOL, S_OK, VARIANT_TRUE},
      {"false text to BOOL", Str(u"False"), VT_BOOL, S_OK, VARIANT_FALSE},
      {"number text to BOOL", Str(u"0"), VT_BOOL, S_OK, VARIANT_FALSE},
      {"words to BOOL", Str(u"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, 0},
      {"I4 by reference", MakeI4Ref(&i4), VT_I4, S_OK, 42},
      {"BOOL by reference", MakeBoolRef(&b), VT_I4, S_OK, -1},
      {"BSTR by reference", MakeBstrRef(&text), VT_I4, S_OK, -17},
      {"variant by reference", MakeVariantRef(&inner), VT_BOOL, S_OK, VARIANT_FALSE},
      {"null dispatch", MakeDispatch(nullptr), VT_I4, DISP_E_TYPEMISMATCH, 0},
  };
  for (const Conversion& c : cases) {
    // 999 occurs in no row, so it shows whether a failed conversion touched the destination.
    Variant out = MakeI4(999);
    const HRESULT hr = VariantChangeType(&out, &c.source, 0, c.target);
    EXPECT_EQ(hr, c.hr) << c.label;
    if (Succeeded(hr)) {
      EXPECT_EQ(out.vt, c.target) << c.label;
      EXPECT_EQ(c.target == VT_I4 ? out.lVal : out.boolVal, c.value) << c.label;
    } else {
      EXPECT_EQ(out.vt, VT_I4) << c.label << ": a failed conversion keeps the destination";
      EXPECT_EQ(out.lVal, 999) << c.label;
    }
  }
  // The rows own their strings. They are const, so a shallow copy of each source is cleared
  // instead; by-reference rows free nothing, which is why text is freed separately below.
  for (const Conversion& c : cases) {
    Variant owned = c.source;
    VariantClear(&owned);
  }
  SysFreeString(text);
}

// The object answers DISPID_VALUE with the string "12", which is then converted to 12.
// VARIANT_NOVALUEPROP forbids that detour, leaving a type mismatch.
TEST(VariantChangeType, ObjectConvertsThroughItsValueProperty) {
  Variant object = MakeDispatch(new TagObject(u"12"));
  Variant out;
  EXPECT_EQ(VariantChangeType(&out, &object, 0, VT_I4), S_OK);
  EXPECT_EQ(out.lVal, 12);
  EXPECT_EQ(VariantChangeType(&out, &object, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
  VariantClear(&object);
  EXPECT_EQ(DispatchObject::LiveCount(), 0u);
}

TEST(VariantChangeType, InPlaceAndUnknownTypes) {
  const std::size_t strings = LiveBstrCount();
  Variant v = Str(u"-1");
  // Source and destination are the same variant, so the text must be read before it is replaced.
  // "-1" is a nonzero number and therefore true.
  EXPECT_EQ(VariantChangeType(&v, &v, 0, VT_BOOL), S_OK);
  EXPECT_EQ(v.vt, VT_BOOL);
  EXPECT_EQ(v.boolVal, VARIANT_TRUE);
  EXPECT_EQ(LiveBstrCount(), strings) << "the replaced string is freed";
  Variant weird;
  weird.vt = 5;  // a type this layer does not carry
  EXPECT_EQ(VariantChangeType(&v, &weird, 0, VT_I4), DISP_E_BADVARTYPE);
  EXPECT_EQ(VariantChangeType(&v, &v, 0, 5), DISP_E_BADVARTYPE);
  // One level of reference is followed, as the conversion table shows; a reference to a reference
  // is refused as a bad type.
  Variant nested = MakeVariantRef(&v);
  Variant twice = MakeVariantRef(&nested);
  EXPECT_EQ(VariantChangeType(&v, &twice, 0, VT_I4), DISP_E_BADVARTYPE);
}

// Follows one object and one string through copies. Copying the object raises its count, and
// copying the string over that copy drops it again, so one object is left until a is cleared.
TEST(Variant, ClearAndCopyOwnWhatTheyHold) {
  const std::size_t strings = LiveBstrCount();
  auto* object = new TagObject(u"x");
  Variant a = MakeDispatch(object);
  Variant b = Str(u"text");
  Variant c;
  EXPECT_EQ(VariantCopy(&c, &a), S_OK);  // AddRef'ed
  EXPECT_EQ(VariantCopy(&c, &b), S_OK);  // releases the object copy, duplicates the string
  EXPECT_NE(c.bstrVal, b.bstrVal);
  EXPECT_EQ(BstrView(c.bstrVal), u"text");
  // An alias of the string that b owns, not a second copy; clearing b frees it, so held must not
  // be used after that.
  BSTR held = b.bstrVal;
  Variant ref = MakeBstrRef(&held);
  EXPECT_EQ(VariantClear(&ref), S_OK);
  EXPECT_EQ(ref.vt, VT_EMPTY);
  EXPECT_EQ(BstrView(held), u"text") << "clearing a reference frees nothing";
  VariantClear(&b);
  VariantClear(&c);
  EXPECT_EQ(LiveBstrCount(), strings);
  EXPECT_EQ(DispatchObject::LiveCount(), 1u);
  VariantClear(&a);
  EXPECT_EQ(DispatchObject::LiveCount(), 0u);
}

// Ё is included because it lies outside the contiguous Cyrillic range А to Я, where a simple
// offset between cases would miss it. Cells and Celss have the same letters in another order.
TEST(Dispatch, NamesMatchWithoutRegardToCase) {
  EXPECT_TRUE(NamesEqual(u"visible", u"Visible"));
  EXPECT_TRUE(NamesEqual(u"Printout", u"PRINTOUT"));
  EXPECT_TRUE(NamesEqual(u"ДатаЁ", u"дАТАё"));
  EXPECT_FALSE(NamesEqual(u"Item", u"Items"));
  EXPECT_FALSE(NamesEqual(u"Cells", u"Celss"));
}

// Index 0 of rgvarg is the named value, 1 the second positional argument and 2 the first, so
// Positional(0) maps back to index 2. The second argument is a reference and reads as 9.
TEST(Dispatch, ArgumentsReadInNaturalOrderAndByName) {
  std::int32_t byRef = 9;
  // rgvarg: named arguments first, then the positional ones last to first.
  Variant rgvarg[] = {MakeI4(100), MakeI4Ref(&byRef), MakeI4(1)};
  DISPID named[] = {DISPID_PROPERTYPUT};
  DispParams params{rgvarg, named, 3, 1};
  const DispArgs args(&params);
  ASSERT_EQ(args.PositionalCount(), 2u);
  std::int32_t first = 0;
  std::int32_t second = 0;
  std::int32_t value = 0;
  EXPECT_EQ(ArgI4(args.Positional(0), &first), S_OK);
  EXPECT_EQ(ArgI4(args.Positional(1), &second), S_OK);
  EXPECT_EQ(ArgI4(args.Named(DISPID_PROPERTYPUT), &value), S_OK);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 9);
  EXPECT_EQ(value, 100);
  EXPECT_EQ(args.Positional(2), nullptr);
  EXPECT_EQ(args.Named(7), nullptr);
  EXPECT_EQ(ArgI4(args.Positional(2), &first), DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(args.RgvargIndex(args.Positional(0)), 2u);
  // One named argument among zero arguments: an unsigned 0 - 1 would wrap to a huge count, so the
  // expected answer is no arguments at all.
  DispParams inconsistent{rgvarg, named, 0, 1};
  EXPECT_EQ(DispArgs(&inconsistent).PositionalCount(), 0u);
  EXPECT_EQ(DispArgs(&inconsistent).Named(DISPID_PROPERTYPUT), nullptr);
}

// A number is accepted where a string is wanted, but a boolean is not.
TEST(Dispatch, TypedArgumentReads) {
  std::u16string text;
  Variant number = MakeI4(-5);
  EXPECT_EQ(ArgString(&number, &text), S_OK);
  EXPECT_EQ(text, u"-5");
  Variant flag = MakeBool(true);
  EXPECT_EQ(ArgString(&flag, &text), DISP_E_TYPEMISMATCH);
  // Strings come out as they are, by value or by reference, embedded nulls included.
  const std::u16string withNull(u"a\0b", 3);
  BSTR held = SysAllocString(withNull);
  BSTR empty = nullptr;
  // Taken after held was allocated, so only strings created by the reads themselves could change
  // the count.
  const std::size_t liveBefore = LiveBstrCount();
  const struct {
    Variant arg;
    std::u16string expected;
  } strings[] = {{MakeBstr(held), withNull},
                 {MakeBstrRef(&held), withNull},
                 {MakeBstr(nullptr), u""},
                 {MakeBstrRef(&empty), u""}};
  for (const auto& [arg, expected] : strings) {
    // Stale text makes a read that leaves its output untouched visible, above all in the rows that
    // expect an empty string.
    text = u"previous";
    EXPECT_EQ(ArgString(&arg, &text), S_OK);
    EXPECT_EQ(text, expected);
  }
  EXPECT_EQ(LiveBstrCount(), liveBefore) << "reading a string argument leaves no string behind";
  SysFreeString(held);
  bool b = false;
  EXPECT_EQ(ArgBool(&flag, &b), S_OK);
  EXPECT_TRUE(b);
  IDispatch* object = nullptr;
  EXPECT_EQ(ArgDispatch(&number, &object), DISP_E_TYPEMISMATCH);
  // A null object is refused like a wrong type, so code that gets S_OK from ArgDispatch can call
  // the object without a null check.
  Variant none = MakeDispatch(nullptr);
  EXPECT_EQ(ArgDispatch(&none, &object), DISP_E_TYPEMISMATCH);
}

TEST(Dispatch, RaisedExceptionCarriesSourceDescriptionAndCode) {
  ExcepInfo info;
  EXPECT_EQ(RaiseException(&info, u"Server", u"Это не работает", E_INVALIDARG), DISP_E_EXCEPTION);
  EXPECT_EQ(BstrView(info.bstrSource), u"Server");
  EXPECT_EQ(BstrView(info.bstrDescription), u"Это не работает");
  EXPECT_EQ(info.scode, E_INVALIDARG);
  // Noted while the source and description are still alive, hence the expected drop of two.
  // Clearing also nulls the pointer, so no freed string stays reachable through it.
  const std::size_t strings = LiveBstrCount();
  ClearExcepInfo(&info);
  EXPECT_EQ(LiveBstrCount(), strings - 2);
  EXPECT_EQ(info.bstrSource, nullptr);
}

}  // namespace
}  // namespace zn::automation
