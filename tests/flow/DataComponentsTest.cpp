#include <string>
#include <vector>

#include "FlowFixture.h"
#include "flow/znDir.h"
#include "flow/znEventFromData.h"
#include "flow/znGetData.h"

namespace {
// On a read of the store, stores a fresh value into it (as a receiver of onEvent may).
struct Refresher : TObj {
  TZNEventFromData* store = nullptr;
  void doInput(TData&, std::uint16_t) {
    TData fresh = StringValue("fresh");
    store->doData(fresh, 0);
  }
};
}  // namespace

TEST_F(Flow, StoreAnswersNullBeforeFirstStoreAndKeepsItsValue) {
  TZNEventFromData store;
  TLink read = MakeLink<&TZNEventFromData::Value>(0, &store);
  TData event;
  EXPECT_EQ(ReadString(event, read, "default"), "");  // NULL is an answer, not Break

  TData value = StringValue("kept");
  store.doData(value, 0);
  EXPECT_EQ(ReadString(event, read, "default"), "kept");
  EXPECT_EQ(ReadString(event, read, "default"), "kept");
}

TEST_F(Flow, StoreTakesLinkedSourceOverTheEvent) {
  TZNEventFromData store;
  Source source;
  MakeInteger(source.answer, 42);
  store.Data = MakeLink<&Source::Value>(0, &source);
  TData event = StringValue("event");
  store.doData(event, 0);
  EXPECT_EQ(ToString(event), "event");
  TData read;
  store.Value(read, 0);
  EXPECT_EQ(ToInteger(read), 42);
}

TEST_F(Flow, StoreFiresBeforeAnsweringAndAnswersWhatWasStoredMeanwhile) {
  TZNEventFromData store;
  Refresher refresher;
  refresher.store = &store;
  store.onEvent = MakeLink<&Refresher::doInput>(0, &refresher);
  TData stale = StringValue("stale");
  store.doData(stale, 0);
  TData read;
  store.Value(read, 0);
  EXPECT_EQ(ToString(read), "fresh");
}

TEST_F(Flow, PassThroughAndProgramFolder) {
  TZNGetData pass;
  TData value;
  pass.Value(value, 0);
  EXPECT_EQ(value.Kind, dtBreak);

  TZNDir dir;
  pass.Data = MakeLink<&TZNDir::Value>(0, &dir);
  TData event;
  const AnsiString folder = ReadString(event, MakeLink<&TZNGetData::Value>(0, &pass));
  EXPECT_EQ(folder.str(), ZN_TEST_BINARY_DIR);  // ASCII build path: ANSI and UTF-8 agree
}

namespace {
// A data source with several outputs behind one method, told apart by the index.
struct IndexedSource : TObj {
  std::vector<std::uint16_t> indexes;
  void Value(TData& value, std::uint16_t index) {
    indexes.push_back(index);
    MakeInteger(value, 100 + index);
  }
};
}  // namespace

TEST_F(Flow, PassThroughReadsItsSourceWithItsOwnLinkIndex) {
  IndexedSource source;
  TZNGetData pass;
  pass.Data = MakeLink<&IndexedSource::Value>(2, &source);
  TData event;
  EXPECT_EQ(ReadInteger(event, MakeLink<&TZNGetData::Value>(5, &pass)), 102);
  EXPECT_EQ(source.indexes, (std::vector<std::uint16_t>{2}));
}

TEST_F(Flow, StoreConsumesTheEventValueItStores) {
  // The event's list feeds one read per element: the store takes the first,
  // and the next reader of the same event gets the second.
  TZNEventFromData store;
  TData second = StringValue("second");
  TData event = StringValue("first");
  event.Next = &second;
  store.doData(event, 0);
  EXPECT_EQ(ToString(event), "second");
  EXPECT_EQ(event.Next, nullptr);
  TData single = StringValue("only");
  store.doData(single, 0);
  EXPECT_EQ(single.Kind, dtNull);
  TData read;
  store.Value(read, 0);
  EXPECT_EQ(ToString(read), "only");
  EXPECT_EQ(read.Next, nullptr);
}
