#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Share.h"

namespace {

// A component with one input and one data output, recording what reached it.
struct Probe : TObj {
  std::vector<std::string> seen;
  std::vector<std::uint16_t> indices;
  TData answer;  // what the data output answers
  TLink forwardTo;
  bool forward = false;
  bool overwrite = false;
  const void* frame = nullptr;  // where on the stack the input ran

  void doInput(TData& value, std::uint16_t index) {
    frame = __builtin_frame_address(0);
    seen.push_back(ToString(value).str() + "/" + std::string(TypeNames[value.Kind & 0x7F]));
    indices.push_back(index);
    if (value.Kind & kForwardFlag) seen.back() += "!flag-visible";
    if (forward) MakeForward(value, forwardTo, AnsiString(seen.back()));
    if (overwrite) MakeString(value, "changed");
  }
  void Answer(TData& value, std::uint16_t index) {
    indices.push_back(index);
    value = answer;
  }
};

class Links : public ::testing::Test {
 protected:
  void SetUp() override { StartDelivery(); }
  void TearDown() override { StopDelivery(); }
};

TLink InputOf(Probe& p, std::uint16_t index = 0) {
  return MakeLink<&Probe::doInput>(index, &p);
}
TLink AnswerOf(Probe& p, std::uint16_t index = 0) {
  return MakeLink<&Probe::Answer>(index, &p);
}

TData Int(std::int32_t i) {
  TData v;
  MakeInteger(v, i);
  return v;
}

}  // namespace

TEST_F(Links, ConnectedMeansCodeAtOrAbove64K) {
  TLink link;
  EXPECT_FALSE(IsConnected(link));
  link.Code = reinterpret_cast<TPointCode>(std::uintptr_t{0xFFFF});
  EXPECT_FALSE(IsConnected(link));
  Probe p;
  EXPECT_TRUE(IsConnected(InputOf(p)));
}

TEST_F(Links, FiringUnconnectedLinkDoesNothing) {
  TData value = Int(5);
  FireEvent(TLink{}, value);
  EXPECT_EQ(value.Kind, dtInteger);
  EXPECT_EQ(ToInteger(value), 5);
}

TEST_F(Links, FireEventShowsReceiverChangesButCopiesDoNot) {
  Probe p;
  p.overwrite = true;
  TData own = Int(1);
  FireEvent(InputOf(p, 7), own);
  EXPECT_EQ(ToString(own), "changed");
  EXPECT_EQ(p.indices.back(), 7);

  TData kept = Int(1);
  FireCopy(InputOf(p), kept);
  EXPECT_EQ(ToInteger(kept), 1);
  EXPECT_EQ(kept.Kind, dtInteger);

  FireInteger(InputOf(p), 2);
  FireString(InputOf(p), "s");
  FireNull(InputOf(p));
  EXPECT_EQ(p.seen,
            (std::vector<std::string>{"1/Integer", "1/Integer", "2/Integer", "s/String", "/NULL"}));
}

TEST_F(Links, FireCopyOfStringSharesItsCharacters) {
  struct Keeper : TObj {
    AnsiString kept;
    void doInput(TData& value, std::uint16_t) { kept = value.StrValue; }
  } keeper;
  TData value;
  MakeString(value, "a long text that is shared, not copied");
  FireCopy(MakeLink<&Keeper::doInput>(0, &keeper), value);
  EXPECT_EQ(keeper.kept.data(), value.StrValue.data());
}

TEST_F(Links, ForwardingChainRunsAtOneStackDepth) {
  // a forwards to b, b forwards to c; each hop runs after the previous returned.
  Probe a, b, c;
  a.forward = true;
  a.forwardTo = InputOf(b, 2);
  b.forward = true;
  b.forwardTo = InputOf(c, 3);
  TData value = Int(9);
  FireEvent(InputOf(a, 1), value);
  EXPECT_EQ(a.seen, std::vector<std::string>{"9/Integer"});
  EXPECT_EQ(b.seen, std::vector<std::string>{"9/Integer/String"});
  EXPECT_EQ(c.seen, std::vector<std::string>{"9/Integer/String/String"});
  EXPECT_EQ(c.indices, std::vector<std::uint16_t>{3});
  // Handed on, not nested: every hop ran in the same frame of the firing loop.
  EXPECT_EQ(b.frame, a.frame);
  EXPECT_EQ(c.frame, a.frame);
  // c did not forward: the firer's record holds b's text with the flag cleared.
  EXPECT_EQ(value.Kind, dtString);
  EXPECT_EQ(ToString(value), "9/Integer/String");
}

TEST_F(Links, ForwardToUnconnectedLinkClearsFlagAndStops) {
  Probe a;
  a.forward = true;  // forwardTo left unconnected
  TData value = Int(4);
  FireEvent(InputOf(a), value);
  EXPECT_EQ(value.Kind, dtString);
  EXPECT_EQ(ToString(value), "4/Integer");
}

TEST_F(Links, ReadStringFallbackOrder) {
  Probe source;
  TData event = Int(5);
  // unconnected, non-empty default: the default wins and the event stays.
  EXPECT_EQ(ReadString(event, TLink{}, "abc"), "abc");
  EXPECT_EQ(ToInteger(event), 5);
  EXPECT_EQ(event.Kind, dtInteger);
  // Break answer behaves like an unconnected link.
  source.answer.Kind = dtBreak;
  EXPECT_EQ(ReadString(event, AnswerOf(source, 4), "abc"), "abc");
  EXPECT_EQ(source.indices.back(), 4);
  // an answer wins over both.
  MakeString(source.answer, "linked");
  EXPECT_EQ(ReadString(event, AnswerOf(source), "abc"), "linked");
  EXPECT_EQ(event.Kind, dtInteger);
  // empty default: the event value is taken and consumed.
  EXPECT_EQ(ReadString(event, TLink{}), "5");
  EXPECT_EQ(event.Kind, dtNull);
  EXPECT_EQ(ReadString(event, TLink{}), "");
}

TEST_F(Links, EventListFeedsSuccessiveReads) {
  TData a, b, c;
  MakeString(a, "A");
  MakeString(b, "B");
  MakeString(c, "C");
  a.Next = &b;
  b.Next = &c;
  TData event = a;
  EXPECT_EQ(ReadString(event, TLink{}), "A");
  EXPECT_EQ(ReadString(event, TLink{}), "B");
  EXPECT_EQ(ReadString(event, TLink{}), "C");
  EXPECT_EQ(ReadString(event, TLink{}), "");
}

TEST_F(Links, ReadIntegerDefaultAndEvent) {
  TData event = Int(3);
  EXPECT_EQ(ReadInteger(event, TLink{}, 7), 7);
  EXPECT_EQ(event.Kind, dtInteger);
  EXPECT_EQ(ReadInteger(event, TLink{}, 0), 3);
  EXPECT_EQ(event.Kind, dtNull);
  EXPECT_EQ(ReadInteger(event, TLink{}, 0), 0);
  Probe source;
  MakeString(source.answer, "12");
  EXPECT_EQ(ReadInteger(event, AnswerOf(source), 7), 12);
  EXPECT_EQ(ReadLinkInteger(AnswerOf(source)), 12);
  source.answer.Kind = dtBreak;
  EXPECT_EQ(ReadLinkInteger(AnswerOf(source)), 0);
  EXPECT_EQ(ReadLinkInteger(TLink{}), 0);
}

TEST_F(Links, ReadValueFallbackOrder) {
  Probe source;
  TData other = Int(2);
  TData event = Int(1);
  event.Next = &other;
  TData result;

  MakeString(source.answer, "answer");
  source.answer.Next = &other;
  ReadValue(event, AnswerOf(source), nullptr, result);
  EXPECT_EQ(ToString(result), "answer");
  EXPECT_EQ(result.Next, nullptr);

  TData fallback;
  MakeString(fallback, "default");
  ReadValue(event, TLink{}, &fallback, result);
  EXPECT_EQ(ToString(result), "default");
  EXPECT_EQ(ToInteger(event), 1);

  TData nullDefault;
  ReadValue(event, TLink{}, &nullDefault, result);  // a NULL default does not count
  EXPECT_EQ(ToInteger(result), 1);
  EXPECT_EQ(result.Next, nullptr);
  EXPECT_EQ(ToInteger(event), 2);  // consumed: moved to the next element
}

namespace {
// A data method that leaves the reader's record as the reader preset it.
struct Silent : TObj {
  void Answer(TData&, std::uint16_t) {}
};
}  // namespace

TEST_F(Links, ReadValueOfASourceThatLeavesTheRecordAloneAnswersNull) {
  Silent source;
  TData event = Int(1);
  TData result;
  MakeString(result, "left over");
  ReadValue(event, MakeLink<&Silent::Answer>(0, &source), nullptr, result);
  EXPECT_EQ(result.Kind, dtNull);  // the preset NULL is the answer, so no fallback
  EXPECT_EQ(ToInteger(event), 1);
}

TEST_F(Links, ReadMatrixAndReadStreamAcceptOnlyTheirKinds) {
  Probe source;
  MakeString(source.answer, "not a matrix");
  EXPECT_EQ(ReadMatrix(AnswerOf(source)), nullptr);
  EXPECT_EQ(ReadMatrix(TLink{}), nullptr);
  TMatrix matrix;
  MakeMatrix(source.answer, &matrix);
  EXPECT_EQ(ReadMatrix(AnswerOf(source)), &matrix);

  auto* stream = reinterpret_cast<TStream*>(&matrix);  // only the reference travels
  TData event;
  event.Kind = dtStream;
  event.IntValue = reinterpret_cast<std::intptr_t>(stream);
  EXPECT_EQ(ReadStream(event, AnswerOf(source)), nullptr);  // a Matrix answer is no stream
  EXPECT_EQ(event.Kind, dtStream);
  EXPECT_EQ(ReadStream(event, TLink{}), stream);
  EXPECT_EQ(event.Kind, dtNull);
  EXPECT_EQ(ReadStream(event, TLink{}), nullptr);
}

TEST_F(Links, ReadRawMarksUnconnectedAsBreak) {
  TData value = Int(1);
  ReadRaw(value, TLink{});
  EXPECT_EQ(value.Kind, dtBreak);
  Probe source;
  MakeInteger(source.answer, 6);
  ReadRaw(value, AnswerOf(source, 9));
  EXPECT_EQ(ToInteger(value), 6);
  EXPECT_EQ(source.indices.back(), 9);
}

TEST(Delivery, OffMeansSilentFiringAndPresetReads) {
  StopDelivery();
  Probe p;
  TData value = Int(1);
  FireEvent(InputOf(p), value);
  FireCopy(InputOf(p), value);
  EXPECT_TRUE(p.seen.empty());

  MakeString(p.answer, "answer");
  TData event = Int(5);
  // The connected read answers with the preset NULL record: no fallback.
  EXPECT_EQ(ReadString(event, AnswerOf(p), "abc"), "");
  EXPECT_EQ(ToInteger(event), 5);

  StartDelivery();
  EXPECT_TRUE(DeliveryStarted());
  FireEvent(InputOf(p), value);
  EXPECT_EQ(p.seen.size(), 1u);
  StopDelivery();
  EXPECT_FALSE(DeliveryStarted());
  FireEvent(InputOf(p), value);
  EXPECT_EQ(p.seen.size(), 1u);
}

namespace {
std::vector<int> gOrder;
void Second(void*) {
  gOrder.push_back(2);
}
void First(void* object) {
  gOrder.push_back(*static_cast<int*>(object));
  AddStartupCall(&Second, nullptr);  // appended while the list runs
}
}  // namespace

TEST(StartupCalls, CallsAppendedWhileRunningRunInTheSamePass) {
  int one = 1;
  SetStartupDone(false);
  AddStartupCall(&First, &one);
  EXPECT_FALSE(StartupDone());
  RunStartupCalls();
  EXPECT_EQ(gOrder, (std::vector<int>{1, 2}));
  EXPECT_TRUE(StartupDone());
  RunStartupCalls();  // the list was emptied
  EXPECT_EQ(gOrder.size(), 2u);
}

namespace {
std::vector<int> gRan;
void Record(void* object) {
  gRan.push_back(*static_cast<int*>(object));
}
int gLater = 3;
void WithdrawLater(void* object) {
  Record(object);
  WithdrawStartupCalls(&gLater);  // registered after this call, not run yet
}
}  // namespace

TEST(StartupCalls, WithdrawnCallsNeverRun) {
  int one = 1, two = 2;
  gRan.clear();
  AddStartupCall(&Record, &one);
  AddStartupCall(&Record, &two);
  AddStartupCall(&Record, &one);
  WithdrawStartupCalls(&one);
  RunStartupCalls();
  EXPECT_EQ(gRan, (std::vector<int>{2}));
}

TEST(StartupCalls, ACallWithdrawnWhileTheListRunsIsSkipped) {
  int one = 1, four = 4;
  gRan.clear();
  AddStartupCall(&WithdrawLater, &one);
  AddStartupCall(&Record, &gLater);
  AddStartupCall(&Record, &four);
  RunStartupCalls();
  EXPECT_EQ(gRan, (std::vector<int>{1, 4}));
  RunStartupCalls();  // nothing withdrawn is left behind to run later
  EXPECT_EQ(gRan, (std::vector<int>{1, 4}));
}
