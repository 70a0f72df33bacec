/*
 * Checks how a formatter fills the numbered places in its mask from linked sources or, failing
 * those, from the event value. Each test sets the mask and the argument count, fires an event at
 * doString through FireEvent, and then reads the result from the same value or from a receiver
 * linked to onResult. The Flow fixture keeps delivery on meanwhile.
 */
#include "flow/znFormatStr.h"

#include "FlowFixture.h"

namespace {
struct MaskCase {
  const char* mask;
  std::vector<const char*> arguments;  // one linked source per argument
  const char* expected;
};

std::string Format(const MaskCase& c) {
  TZNFormatStr formatter;
  formatter.Mask = Ansi(c.mask);
  formatter.SetDataCount(static_cast<std::int32_t>(c.arguments.size()));
  // Sized once and not grown afterwards, because the links hold pointers to its elements.
  std::vector<Source> sources(c.arguments.size());
  for (std::size_t i = 0; i < c.arguments.size(); ++i) {
    MakeString(sources[i].answer, Ansi(c.arguments[i]));
    formatter.Str[i] = MakeLink<&Source::Value>(0, &sources[i]);
  }
  TData value;
  FireEvent(MakeLink<&TZNFormatStr::doString>(0, &formatter), value);
  EXPECT_EQ(value.Kind, dtString);  // the forward request is the firing loop's alone
  return ToString(value).str();
}
}  // namespace

// In the "Z%" row, filling the first %1 leaves Z%%1, whose %%1 then counts as an escape and
// shrinks to %1, giving Z%1. With one argument %10 stays as it is, since the digit after the 1
// makes it a different number.
TEST_F(Flow, FormatterMasks) {
  const std::vector<MaskCase> cases = {
      {"%1", {}, "%1"},
      {"%1sf.rtf", {"/opt/Docs/"}, "/opt/Docs/sf.rtf"},
      {"%%1", {"X"}, "%1"},
      {"%%%1", {"X"}, "%%1"},
      {"%10", {"X"}, "%10"},
      {"%10", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "ten"}, "ten"},
      {"%1%1", {"Y"}, "YY"},
      {"%1%1", {"Z%"}, "Z%1"},
      {"%1a", {"X"}, "Xa"},
      {"100%1", {"X"}, "100X"},
      {"%1-%2", {"%2", "b"}, "b-b"},  // a later pass sees what an earlier one inserted
      {"%12", {"X"}, "%12"},
      {"%1", {"%1"}, "%1"},  // an inserted placeholder is not rescanned
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c), c.expected) << c.mask;
}

// The first argument uses up the event value, so the second finds nothing and yields empty text:
// v- and not v-v.
TEST_F(Flow, FormatterFeedsTheEventValueToTheFirstUnconnectedArgument) {
  TZNFormatStr formatter;
  formatter.Mask = "%1-%2";
  formatter.SetDataCount(2);
  TData value = StringValue("v");
  FireEvent(MakeLink<&TZNFormatStr::doString>(0, &formatter), value);
  EXPECT_EQ(ToString(value), "v-");

  TData empty;
  FireEvent(MakeLink<&TZNFormatStr::doString>(0, &formatter), empty);
  EXPECT_EQ(ToString(empty), "-");
}

TEST_F(Flow, FormatterArgumentAnsweringBreakFallsBackToTheEvent) {
  TZNFormatStr formatter;
  formatter.Mask = "[%1]";
  formatter.SetDataCount(1);
  Source declines;
  declines.answer.Kind = dtBreak;
  formatter.Str[0] = MakeLink<&Source::Value>(0, &declines);
  TData value = StringValue("event");
  FireEvent(MakeLink<&TZNFormatStr::doString>(0, &formatter), value);
  EXPECT_EQ(ToString(value), "[event]");
}

TEST_F(Flow, FormatterHandsTheResultOnThroughTheFiringLoop) {
  TZNFormatStr formatter;
  formatter.Mask = Ansi("%1Платёжное поручение");
  formatter.SetDataCount(1);
  Source folder;
  MakeString(folder.answer, "/opt/app/");
  formatter.Str[0] = MakeLink<&Source::Value>(0, &folder);
  Recorder result;
  formatter.onResult = MakeLink<&Recorder::doInput>(0, &result);

  TData value;
  FireEvent(MakeLink<&TZNFormatStr::doString>(0, &formatter), value);
  ASSERT_EQ(result.seen.size(), 1u);
  // Recorder keeps the ANSI bytes, so the expected text goes through Ansi as well.
  EXPECT_EQ(result.seen[0], "/opt/app/" + Ansi("Платёжное поручение").str() + ":String");
}
