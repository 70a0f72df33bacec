#include "flow/znHub.h"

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

TEST_F(Flow, HubFiresConnectedOutputsInOrderSkippingGaps) {
  TZNHub hub;
  hub.SetOutCount(10);
  Recorder r;
  // outputs 1..8 connected, 9 and 10 not, and a gap at 4 filled by a consumer
  Consumer consumer;
  for (int i = 0; i < 8; ++i) hub.onEvent[i] = MakeLink<&Recorder::doInput>(0, &r);
  hub.onEvent[3] = MakeLink<&Consumer::doInput>(0, &consumer);
  TData value;
  MakeInteger(value, 5);
  hub.doEvent(value, 0);
  EXPECT_EQ(r.seen, std::vector<std::string>(7, "5:Integer"));
  EXPECT_EQ(value.Kind, dtInteger);  // the caller's record is never modified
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
