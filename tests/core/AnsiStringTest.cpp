/*
 * Exercises a reference-counted byte string: copies share one buffer until one of them is changed,
 * and the length is kept explicitly, so a NUL byte inside the text survives editing.
 */
#include "core/AnsiString.h"

#include <gtest/gtest.h>

TEST(AnsiString, CopiesShareCharactersAndMutationCopiesOnWrite) {
  AnsiString a("hello");
  AnsiString b = a;
  EXPECT_EQ(a.data(), b.data());
  EXPECT_EQ(a.ShareCount(), 2u);

  b.Append(" world");
  EXPECT_EQ(a, "hello");
  EXPECT_EQ(b, "hello world");
  EXPECT_EQ(a.ShareCount(), 1u);
}

TEST(AnsiString, EmptyTextIsNulTerminatedAndUnshared) {
  AnsiString empty;
  EXPECT_STREQ(empty.c_str(), "");
  EXPECT_EQ(empty.ShareCount(), 0u);
  AnsiString erased("ab");
  erased.Erase(0, 2);
  EXPECT_TRUE(erased.empty());
  EXPECT_STREQ(erased.c_str(), "");
}

TEST(AnsiString, InsertEraseAndSubstrKeepBytesExact) {
  AnsiString text(std::string_view("a\0c", 3));
  text.Insert(1, "XY");
  EXPECT_EQ(text.view(), std::string_view("aXY\0c", 5));
  text.Erase(3, 1);
  EXPECT_EQ(text, "aXYc");
  EXPECT_EQ(text.Substr(1, 2), "XY");
  EXPECT_EQ(text.Substr(10), "");
  text.Erase(10, 1);  // past the end: nothing
  EXPECT_EQ(text, "aXYc");
}

TEST(AnsiString, InsertingItsOwnCharactersIsSafe) {
  AnsiString text("abc");
  text.Insert(0, text.view());
  EXPECT_EQ(text, "abcabc");
  // The argument is a view into the very buffer that Append may have to replace while growing. Six
  // characters plus ten times three give the 36 below.
  for (int i = 0; i < 10; ++i) text.Append(text.view().substr(0, 3));
  EXPECT_EQ(text.size(), 36u);
  EXPECT_EQ(text.Substr(30), "abcabc");
}
