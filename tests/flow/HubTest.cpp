#include "flow/znHub.h"

#include <string>
#include <utility>
#include <vector>

#include "FlowFixture.h"

namespace {
// Consumes its value and turns it into a text, as a formatter would.
struct Consumer : TObj {
  void doInput(TData& value, std::uint16_t) { MakeString(value, "consumed"); }
};
}  // namespace

TEST_F(Flow, HubWithNoOutputsDoesNothing) {
  TZNHub hub;
  hub.SetOutCount(0);
  TData value = StringValue("x");
  hub.doEvent(value, 0);
  EXPECT_EQ(ToString(value), "x");
}

namespace {
// One receiver per output, all writing into one shared log, so the log shows
// which output fired when.
struct Step : TObj {
  Step() = default;
  Step(std::vector<std::string>* into, std::string label) : log(into), name(std::move(label)) {}
  std::vector<std::string>* log = nullptr;
  std::string name;
  void doInput(TData& value, std::uint16_t) {
    log->push_back(name + "=" + ToString(value).str());
    MakeString(value, "consumed");  // what a formatter does to its copy
  }
};
}  // namespace

TEST_F(Flow, HubFiresConnectedOutputsInOrderSkippingGaps) {
  TZNHub hub;
  hub.SetOutCount(10);
  // outputs 1..8 connected except 4; 9 and 10 not
  std::vector<std::string> log;
  Step steps[10];
  for (int i = 0; i < 10; ++i) {
    steps[i].log = &log;
    steps[i].name = "out" + std::to_string(i + 1);
    if (i < 8 && i != 3) hub.onEvent[i] = MakeLink<&Step::doInput>(0, &steps[i]);
  }
  TData value;
  MakeInteger(value, 5);
  hub.doEvent(value, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"out1=5", "out2=5", "out3=5", "out5=5", "out6=5",
                                           "out7=5", "out8=5"}));
  EXPECT_EQ(value.Kind, dtInteger);  // the caller's record is never modified
  EXPECT_EQ(ToInteger(value), 5);
}

TEST_F(Flow, HubFiresTheNextOutputOnlyAfterEverythingTheLastOneSetOff) {
  // Output 1 leads into a second hub whose two outputs fire before output 2.
  TZNHub outer, inner;
  outer.SetOutCount(2);
  inner.SetOutCount(2);
  std::vector<std::string> log;
  Step a(&log, "inner1"), b(&log, "inner2"), c(&log, "outer2");
  outer.onEvent[0] = MakeLink<&TZNHub::doEvent>(0, &inner);
  outer.onEvent[1] = MakeLink<&Step::doInput>(0, &c);
  inner.onEvent[0] = MakeLink<&Step::doInput>(0, &a);
  inner.onEvent[1] = MakeLink<&Step::doInput>(0, &b);
  TData value = StringValue("x");
  outer.doEvent(value, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"inner1=x", "inner2=x", "outer2=x"}));
}

TEST_F(Flow, HubGivesEveryOutputTheValueAsItArrivedWhateverTheIndex) {
  TZNHub hub;
  hub.SetOutCount(2);
  Consumer first;
  Recorder second;
  hub.onEvent[0] = MakeLink<&Consumer::doInput>(0, &first);
  hub.onEvent[1] = MakeLink<&Recorder::doInput>(0, &second);
  TData empty;
  hub.doEvent(empty, 0);
  hub.doEvent(empty, 3);
  EXPECT_EQ(second.seen, (std::vector<std::string>{":NULL", ":NULL"}));
}

TEST_F(Flow, HubCountIsCappedAt255) {
  TZNHub hub;
  hub.SetOutCount(300);
  EXPECT_EQ(hub.OutCount, 255);
  EXPECT_EQ(hub.onEvent.size(), 255u);
}
