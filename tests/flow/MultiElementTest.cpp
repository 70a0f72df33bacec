#include "flow/znMultiElementEx.h"

#include "FlowFixture.h"
#include "flow/znEditMultiEx.h"
#include "flow/znEventFromData.h"
#include "flow/znHub.h"

namespace {

// An inner scheme in the shape the generator emits: the interface element
// first, then the components, then the links, destroyed in reverse order.
// Channel 1 stores the event value (or, on Data1, what the outer scheme
// offers) and answers it on Value1; channel 2 hands a text back by forwarding.
class TClassMultiElementEx_Test : public TObj {
 public:
  static inline int alive = 0;
  static inline int built = 0;
  static inline int startupRuns = 0;

  explicit TClassMultiElementEx_Test(TSchemeParent) {
    ++alive;
    ++built;
    EditMultiEx1 = new TZNEditMultiEx;
    EditMultiEx1->onWork.resize(2);
    EditMultiEx1->Value.resize(2);
    Hub2 = new TZNHub;
    Hub2->SetOutCount(1);
    Store3 = new TZNEventFromData;
    Hub2->onEvent[0] = MakeLink<&TZNEventFromData::doData>(0, Store3);
    EditMultiEx1->onWork[0] = MakeLink<&TZNHub::doEvent>(0, Hub2);
    EditMultiEx1->onWork[1] = MakeLink<&TClassMultiElementEx_Test::Reply>(0, this);
    EditMultiEx1->Value[0] = MakeLink<&TZNEventFromData::Value>(0, Store3);
    Store3->Data = MakeLink<&TZNEditMultiEx::Data>(0, EditMultiEx1);
    AddStartupCall(&CountStartup, this);
    Interface = EditMultiEx1;
    EditMultiEx1->SchemeInstance = this;
  }
  ~TClassMultiElementEx_Test() override {
    delete Store3;
    delete Hub2;
    delete EditMultiEx1;
    WithdrawStartupCalls(this);
    --alive;
  }
  static TZNEditMultiEx* Create(TSchemeParent parent) {
    return (new TClassMultiElementEx_Test(parent))->Interface;
  }

  TZNEditMultiEx* Interface = nullptr;

 private:
  static void CountStartup(void*) { ++startupRuns; }
  void Reply(TData& value, std::uint16_t) { MakeForward(value, unconnected_, "reply"); }

  TZNEditMultiEx* EditMultiEx1;
  TZNHub* Hub2;
  TZNEventFromData* Store3;
  TLink unconnected_;
};

// A data source with several outputs behind one method, told apart by the index.
struct ChannelSource : TObj {
  std::vector<std::uint16_t> indexes;
  void Value(TData& value, std::uint16_t index) {
    indexes.push_back(index);
    MakeInteger(value, 100 + index);
  }
};

// An inner scheme whose Value1 reads a source behind the link index 3, and
// whose own store reads the container's Data1 through the interface.
class TClassMultiElementEx_Indexed : public TObj {
 public:
  static inline ChannelSource* source = nullptr;
  explicit TClassMultiElementEx_Indexed(TSchemeParent) {
    Interface = new TZNEditMultiEx;
    Interface->onWork.resize(1);
    Interface->Value.resize(2);
    Store = new TZNEventFromData;
    Interface->onWork[0] = MakeLink<&TZNEventFromData::doData>(0, Store);
    Store->Data = MakeLink<&TZNEditMultiEx::Data>(0, Interface);
    Interface->Value[0] = MakeLink<&ChannelSource::Value>(3, source);
    Interface->Value[1] = MakeLink<&TZNEventFromData::Value>(0, Store);
    Interface->SchemeInstance = this;
  }
  ~TClassMultiElementEx_Indexed() override {
    delete Store;
    delete Interface;
  }
  static TZNEditMultiEx* Create(TSchemeParent parent) {
    return (new TClassMultiElementEx_Indexed(parent))->Interface;
  }
  TZNEditMultiEx* Interface;
  TZNEventFromData* Store;
};

// An inner scheme that registers a start-up call, then builds a nested
// container of its own, and only then counts as wired.
class TClassMultiElementEx_Nesting : public TObj {
 public:
  static inline std::vector<std::string> log;
  explicit TClassMultiElementEx_Nesting(TSchemeParent parent) {
    Interface = new TZNEditMultiEx;
    AddStartupCall(&Started, this);
    Nested = new TZNMultiElementEx(parent);
    Nested->SetCreator(&TClassMultiElementEx_Test::Create);
    log.push_back("wired");
    Interface->SchemeInstance = this;
  }
  ~TClassMultiElementEx_Nesting() override {
    delete Nested;
    delete Interface;
    WithdrawStartupCalls(this);
  }
  static TZNEditMultiEx* Create(TSchemeParent parent) {
    return (new TClassMultiElementEx_Nesting(parent))->Interface;
  }
  TZNEditMultiEx* Interface;
  TZNMultiElementEx* Nested;

 private:
  static void Started(void*) { log.push_back("started"); }
};

class Container : public Flow {
 protected:
  void SetUp() override {
    Flow::SetUp();
    RunStartupCalls();  // drain registrations left by earlier tests in this process
    TClassMultiElementEx_Test::alive = 0;
    TClassMultiElementEx_Test::built = 0;
    TClassMultiElementEx_Test::startupRuns = 0;
    SetStartupDone(false);
  }
  static AnsiString ReadValue1(TZNMultiElementEx& container, const char* fallback = "") {
    TData event;
    return ReadString(event, MakeLink<&TZNMultiElementEx::Value>(0, &container), fallback);
  }
};

}  // namespace

TEST_F(Container, ModeZeroBuildsOneInstanceKeptUntilDestroyed) {
  auto* container = new TZNMultiElementEx(nullptr);
  container->SetCreator(&TClassMultiElementEx_Test::Create);
  EXPECT_EQ(TClassMultiElementEx_Test::alive, 1);
  for (int i = 0; i < 1000; ++i) {
    TData value;
    MakeInteger(value, i);
    container->doWork(value, 0);
  }
  EXPECT_EQ(TClassMultiElementEx_Test::built, 1);
  EXPECT_EQ(ReadValue1(*container), "999");  // state persists between calls
  delete container;
  EXPECT_EQ(TClassMultiElementEx_Test::alive, 0);
}

TEST_F(Container, OtherModesBuildAFreshInstancePerCall) {
  TZNMultiElementEx container(nullptr);
  container.Mode = 1;
  container.SetCreator(&TClassMultiElementEx_Test::Create);
  EXPECT_EQ(TClassMultiElementEx_Test::built, 0);
  TData value = StringValue("stored");
  container.doWork(value, 0);
  EXPECT_EQ(TClassMultiElementEx_Test::built, 1);
  EXPECT_EQ(TClassMultiElementEx_Test::alive, 0);
  EXPECT_EQ(ReadValue1(container, "default"), "");  // a fresh instance stores nothing yet
  EXPECT_EQ(TClassMultiElementEx_Test::built, 2);
  EXPECT_EQ(TClassMultiElementEx_Test::alive, 0);
}

TEST_F(Container, UnconnectedChannelsAnswerBreak) {
  TZNMultiElementEx container(nullptr);
  container.SetCreator(&TClassMultiElementEx_Test::Create);
  TData event;
  // Value2 is sized but unconnected inside; Value5 lies beyond the array.
  EXPECT_EQ(ReadString(event, MakeLink<&TZNMultiElementEx::Value>(1, &container), "dflt"), "dflt");
  EXPECT_EQ(ReadString(event, MakeLink<&TZNMultiElementEx::Value>(4, &container), "dflt"), "dflt");
  TData value = StringValue("x");
  container.doWork(value, 7);  // beyond the channels: ignored
  EXPECT_EQ(ToString(value), "x");
}

TEST_F(Container, InnerDataReadsTheOuterLinkOrBreaks) {
  TZNMultiElementEx container(nullptr);
  container.SetCreator(&TClassMultiElementEx_Test::Create);
  // Data1 unconnected: the inner store falls back to the event value.
  TData value = StringValue("from event");
  container.doWork(value, 0);
  EXPECT_EQ(ReadValue1(container), "from event");

  Source outer;
  MakeString(outer.answer, "from outside");
  container.Data.resize(1);
  container.Data[0] = MakeLink<&Source::Value>(0, &outer);
  container.doWork(value, 0);
  EXPECT_EQ(ReadValue1(container), "from outside");
}

TEST_F(Container, DoClearDropsTheKeptInstance) {
  TZNMultiElementEx container(nullptr);
  container.SetCreator(&TClassMultiElementEx_Test::Create);
  TData value = StringValue("kept");
  container.doWork(value, 0);
  container.doClear(EmptyData, 0);
  EXPECT_EQ(TClassMultiElementEx_Test::alive, 0);
  container.doWork(value, 0);
  EXPECT_EQ(TClassMultiElementEx_Test::built, 2);
  EXPECT_EQ(TClassMultiElementEx_Test::alive, 0);
}

TEST_F(Container, InnerSchemeWorksOnTheCallersRecord) {
  TZNMultiElementEx container(nullptr);
  container.SetCreator(&TClassMultiElementEx_Test::Create);
  TData value;
  container.doWork(value, 1);
  EXPECT_EQ(value.Kind, dtString);
  EXPECT_EQ(ToString(value), "reply");
}

TEST_F(Container, StartupCallsWaitForTheStartOrRunAtOnceAfterIt) {
  TZNMultiElementEx early(nullptr);
  early.SetCreator(&TClassMultiElementEx_Test::Create);
  EXPECT_EQ(TClassMultiElementEx_Test::startupRuns, 0);
  RunStartupCalls();
  EXPECT_EQ(TClassMultiElementEx_Test::startupRuns, 1);

  TZNMultiElementEx late(nullptr);
  late.SetCreator(&TClassMultiElementEx_Test::Create);
  EXPECT_EQ(TClassMultiElementEx_Test::startupRuns, 2);
  EXPECT_TRUE(StartupDone());
}

TEST_F(Container, ReadsPassThroughWithTheInnerLinksOwnIndex) {
  ChannelSource inner, outer;
  TClassMultiElementEx_Indexed::source = &inner;
  TZNMultiElementEx container(nullptr);
  container.SetCreator(&TClassMultiElementEx_Indexed::Create);
  container.Data.resize(1);
  container.Data[0] = MakeLink<&ChannelSource::Value>(4, &outer);
  TData event;
  // Value1 is read through a link of index 0; the inner source sits behind index 3.
  EXPECT_EQ(ReadInteger(event, MakeLink<&TZNMultiElementEx::Value>(0, &container)), 103);
  EXPECT_EQ(inner.indexes, (std::vector<std::uint16_t>{3}));
  // The inner store reads Data1 (interface index 0); the outer source sits behind index 4.
  TData work;
  container.doWork(work, 0);
  EXPECT_EQ(ReadInteger(event, MakeLink<&TZNMultiElementEx::Value>(1, &container)), 104);
  EXPECT_EQ(outer.indexes, (std::vector<std::uint16_t>{4}));
}

TEST_F(Container, ANestedBuildAfterTheStartLeavesTheStartupCallsToTheOutermost) {
  RunStartupCalls();  // the program has started
  TClassMultiElementEx_Nesting::log.clear();
  TZNMultiElementEx container(nullptr);
  container.SetCreator(&TClassMultiElementEx_Nesting::Create);
  // The outer inner scheme's call runs once it is wired, not in the middle of
  // its construction when the nested one is built.
  EXPECT_EQ(TClassMultiElementEx_Nesting::log, (std::vector<std::string>{"wired", "started"}));
  EXPECT_EQ(TClassMultiElementEx_Test::startupRuns, 1);
  EXPECT_TRUE(StartupDone());
}
