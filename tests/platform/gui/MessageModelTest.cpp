// The message model: creation and destruction order, posted versus sent messages, paint
// generated at idle, subclassing, timers, modal loops and the application's run loop.

#include <gtest/gtest.h>

#include "platform/gui/Application.h"
#include "platform/gui/Button.h"
#include "platform/gui/Control.h"
#include "platform/gui/Form.h"
#include "platform/gui/Headless.h"
#include "platform/gui/MessageQueue.h"
#include "platform/gui/Paint.h"
#include "tests/platform/gui/HeadlessFixture.h"
#include "tests/platform/gui/Recorder.h"

namespace gui::test {
namespace {

// Drives the window system through a headless backend and checks which messages windows receive,
// in what order and when. Many cases build windows of the Recorder class, whose procedure appends
// each message to the shared Log(), then run the queue with headless::RunUntilIdle or AdvanceTime
// and compare the filtered log with an expected list. The log is one static vector, so a case
// clears it whenever earlier traffic must not count. The last cases use Form, Button and
// Application, and schedule their actions with headless::WhenIdle before they enter a loop that
// blocks.
class MessageModel : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    // Also empties the static log and resets the dialog code, so nothing recorded by an earlier
    // test is counted here.
    RegisterRecorder();
  }
};

TEST_F(MessageModel, CreationAndDestructionComeInTreeOrder) {
  Handle top = MakeTop();
  Handle a = MakeChild(top, 0, 0, 50, 50);
  Handle a1 = MakeChild(a, 0, 0, 10, 10);
  Handle b = MakeChild(top, 60, 0, 50, 50);
  // Four windows with two messages each make 8; the log has been empty since SetUp.
  EXPECT_EQ(Only({WM_NCCREATE, WM_CREATE}).size(), 8u);
  EXPECT_EQ(GetChildren(top), (std::vector<Handle>{b, a}));  // topmost first

  Log().clear();
  ASSERT_TRUE(DestroyWindow(top));
  // WM_DESTROY parents first, WM_NCDESTROY children first.
  EXPECT_EQ(
      Only({WM_DESTROY}),
      (std::vector<Entry>{
          {top, WM_DESTROY, 0}, {a, WM_DESTROY, 0}, {a1, WM_DESTROY, 0}, {b, WM_DESTROY, 0}}));
  // Siblings go in creation order in both passes, a before b, although GetChildren has just listed
  // b first as the topmost.
  EXPECT_EQ(Only({WM_NCDESTROY}), (std::vector<Entry>{{a1, WM_NCDESTROY, 0},
                                                      {a, WM_NCDESTROY, 0},
                                                      {b, WM_NCDESTROY, 0},
                                                      {top, WM_NCDESTROY, 0}}));
  for (Handle h : {top, a, a1, b}) EXPECT_FALSE(IsWindow(h));

  Log().clear();
  // A stale handle is harmless: sending gives 0, posting and destroying report false, and no
  // procedure runs, so the log stays empty.
  EXPECT_EQ(SendMessage(a, WM_USER), 0);
  EXPECT_FALSE(PostMessage(a, WM_USER));
  EXPECT_FALSE(DestroyWindow(a));
  EXPECT_TRUE(Log().empty());
}

TEST_F(MessageModel, AWindowRefusingCreationIsNotCreated) {
  WindowClass wc;
  wc.name = "Refuses";
  wc.proc = [](Handle h, unsigned msg, WParam wp, LParam lp) -> LResult {
    // Answering WM_CREATE with -1 vetoes the window, and CreateWindowEx then returns 0 instead of
    // a handle.
    return msg == WM_CREATE ? -1 : DefWindowProc(h, msg, wp, lp);
  };
  RegisterWindowClass(std::move(wc));
  EXPECT_EQ(CreateWindowEx(0, "Refuses", "", 0, 0, 0, 10, 10, 0), 0u);
  EXPECT_EQ(CreateWindowEx(0, "NoSuchClass", "", 0, 0, 0, 10, 10, 0), 0u);
  // A WS_CHILD window needs a parent, so parent 0 fails even though the class exists.
  EXPECT_EQ(CreateWindowEx(0, kRecorderClass, "", WS_CHILD, 0, 0, 10, 10, 0), 0u);
  EXPECT_TRUE(GetTopLevelWindows().empty());
}

TEST_F(MessageModel, SentMessagesAreCallsAndPostedOnesWaitForTheLoop) {
  Handle top = MakeTop();
  Log().clear();
  PostMessage(top, WM_USER + 1, 1);
  PostMessage(top, WM_USER + 2, 2);
  EXPECT_TRUE(Log().empty());
  // The sent message overtakes the two posted before it: its procedure has already run when
  // SendMessage returns, while they still sit in the queue.
  SendMessage(top, WM_USER + 3, 3);
  EXPECT_EQ(Log(), (std::vector<Entry>{{top, WM_USER + 3, 3}}));

  headless::RunUntilIdle();
  // The log was not cleared, so message 3 is still at its head. Only() keeps the order of the log,
  // not that of its argument list.
  EXPECT_EQ(
      Only({WM_USER + 1, WM_USER + 2, WM_USER + 3}),
      (std::vector<Entry>{{top, WM_USER + 3, 3}, {top, WM_USER + 1, 1}, {top, WM_USER + 2, 2}}));

  // Messages for a window destroyed while they wait are dropped.
  Handle child = MakeChild(top, 0, 0, 10, 10);
  PostMessage(child, WM_USER + 4);
  DestroyWindow(child);
  Log().clear();
  headless::RunUntilIdle();
  EXPECT_TRUE(Only({WM_USER + 4}).empty());
}

TEST_F(MessageModel, PaintComesWhenTheQueueIsEmptyParentsFirstAndOnce) {
  Handle top = MakeTop();
  Handle child = MakeChild(top, 10, 10, 50, 50);
  // Created without WS_VISIBLE, so showing top does not show it, and invalidating it below must
  // produce no paint.
  Handle hidden = CreateWindowEx(0, kRecorderClass, "", WS_CHILD, 70, 10, 20, 20, top);
  ShowWindow(top, SW_SHOW);
  // Uses up the paints caused by showing the windows, so those counted below come from the
  // explicit InvalidateRect calls.
  headless::RunUntilIdle();

  Log().clear();
  PostMessage(top, WM_USER);
  InvalidateRect(top, nullptr);
  InvalidateRect(child, nullptr);
  InvalidateRect(hidden, nullptr);
  EXPECT_TRUE(Only({WM_PAINT}).empty());
  headless::RunUntilIdle();
  EXPECT_EQ(Only({WM_USER, WM_PAINT}),
            (std::vector<Entry>{{top, WM_USER, 0}, {top, WM_PAINT, 0}, {child, WM_PAINT, 0}}));
  // Invalidating a part of the parent outside the child repaints only the parent.
  Log().clear();
  // The child covers 10 to 60 on both axes; this square starts at (200, 150) and so does not touch
  // it.
  Rect corner = Rect::FromSize(200, 150, 10, 10);
  InvalidateRect(top, &corner);
  headless::RunUntilIdle();
  EXPECT_EQ(Only({WM_PAINT}), (std::vector<Entry>{{top, WM_PAINT, 0}}));
}

TEST_F(MessageModel, AProcedureThatNeverPaintsIsNotAskedForever) {
  WindowClass wc;
  wc.name = "Lazy";
  // A static can be used by the lambda without a capture. It keeps its value between runs in one
  // process, hence the reset on the next line.
  static int paints = 0;
  paints = 0;
  wc.proc = [](Handle h, unsigned msg, WParam wp, LParam lp) -> LResult {
    if (msg == WM_PAINT) {
      ++paints;
      return 0;
    }
    return DefWindowProc(h, msg, wp, lp);
  };
  RegisterWindowClass(std::move(wc));
  Handle w = CreateWindowEx(0, "Lazy", "", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 50, 50, 0);
  headless::RunUntilIdle();
  // The procedure swallowed WM_PAINT without validating anything, yet the update area must end up
  // empty. Otherwise the window would be due for painting at each idle moment and the loop could
  // not come to rest.
  EXPECT_EQ(paints, 1);
  EXPECT_TRUE(GetUpdateRect(w).Empty());
}

TEST_F(MessageModel, SubclassingKeepsAndCallsThePreviousProcedure) {
  Handle top = MakeTop();
  std::vector<std::string> calls;
  // The lambda holds classProc by reference, because the variable gets its value only when
  // SetWindowProc returns; it is read at call time.
  WindowProc classProc = SetWindowProc(top, [&](Handle h, unsigned m, WParam w, LParam l) {
    if (m == WM_USER) calls.push_back("first");
    return CallWindowProc(classProc, h, m, w, l);
  });
  WindowProc firstProc = SetWindowProc(top, [&](Handle h, unsigned m, WParam w, LParam l) {
    if (m == WM_USER) calls.push_back("second");
    return CallWindowProc(firstProc, h, m, w, l) + 1;
  });
  Log().clear();
  // The class procedure gives 0 and the outer subclass adds 1, so the result passes back through
  // the whole chain.
  EXPECT_EQ(SendMessage(top, WM_USER), 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(Only({WM_USER}).size(), 1u);  // the class procedure came last

  // Putting the saved procedure back takes the subclasses out again.
  SetWindowProc(top, classProc);
  calls.clear();
  SendMessage(top, WM_USER);
  EXPECT_TRUE(calls.empty());
  // One entry is from the first send and one from this send, as only calls was cleared.
  EXPECT_EQ(Only({WM_USER}).size(), 2u);
}

TEST_F(MessageModel, AProcedureMayReplaceItselfOrDestroyItsWindowWhileRunning) {
  Handle top = MakeTop();
  WindowProc previous = GetWindowProc(top);
  int seen = 0;
  // top is copied into the closure and read after SetWindowProc has replaced the procedure, so
  // this works only if the running call keeps the closure alive.
  SetWindowProc(top, [&, top](Handle h, unsigned m, WParam w, LParam l) -> LResult {
    if (m == WM_USER) {
      SetWindowProc(top, previous);  // drops this lambda's only owner but one
      ++seen;
      DestroyWindow(top);
      ++seen;  // still running, with its captures intact
      return 5;
    }
    return CallWindowProc(previous, h, m, w, l);
  });
  EXPECT_EQ(SendMessage(top, WM_USER), 5);
  EXPECT_EQ(seen, 2);
  EXPECT_FALSE(IsWindow(top));
}

TEST_F(MessageModel, TimersFireAsVirtualTimePassesAndStopWithTheirWindow) {
  Handle top = MakeTop();
  ASSERT_TRUE(SetTimer(top, 7, 100));
  Log().clear();
  headless::AdvanceTime(99);
  EXPECT_TRUE(Only({WM_TIMER}).empty());
  // Brings the total to 250, past the ticks due at 100 and 200 but short of the one at 300.
  headless::AdvanceTime(151);
  EXPECT_EQ(Only({WM_TIMER}), (std::vector<Entry>{{top, WM_TIMER, 7}, {top, WM_TIMER, 7}}));
  EXPECT_TRUE(KillTimer(top, 7));
  EXPECT_FALSE(KillTimer(top, 7));
  Log().clear();
  headless::AdvanceTime(1000);
  EXPECT_TRUE(Only({WM_TIMER}).empty());

  SetTimer(top, 8, 10);
  DestroyWindow(top);
  // Had the timer outlived its window, this span would have covered ten of its periods.
  headless::AdvanceTime(100);  // nothing left to fire, nothing to crash on
  EXPECT_FALSE(KillTimer(top, 8));
}

TEST_F(MessageModel, ModalLoopRunsNestedAndDisablesTheOtherWindows) {
  Form* owner = Form::Create(nullptr, "owner");
  owner->SetVisible(true);
  Form* dialog = Form::Create(owner, "dialog");
  Button* ok = Button::Create(*dialog, "OK");
  bool ownerDisabledDuringLoop = false;
  bool postedDeliveredInLoop = false;
  ok->onClick = [&](Control&) {
    ownerDisabledDuringLoop = !IsWindowEnabled(owner->handle());
    dialog->EndModal(7);
  };
  dialog->onMessage = [&](Message& m, LResult&) {
    if (m.message == WM_USER) postedDeliveredInLoop = true;
    return false;
  };
  // The message and the click are both arranged beforehand, because ShowModal does not return
  // until EndModal is called from inside its loop.
  PostMessage(dialog->handle(), WM_USER);
  headless::WhenIdle([&] { headless::Click(ok->handle(), {5, 5}); });

  EXPECT_EQ(dialog->ShowModal(), 7);
  EXPECT_TRUE(ownerDisabledDuringLoop);
  EXPECT_TRUE(postedDeliveredInLoop);
  EXPECT_TRUE(IsWindowEnabled(owner->handle()));
  // Ending the loop hides the dialog but does not destroy it, so the pointer can still be used.
  EXPECT_FALSE(dialog->visible());
  EXPECT_FALSE(dialog->modal());
}

TEST_F(MessageModel, QuitInsideAModalLoopEndsItAndReachesTheOuterLoop) {
  Application& app = Application::Create("app");
  Form* main = Form::Create(nullptr, "main");
  app.SetMainWindow(main->handle());
  main->SetVisible(true);
  Form* dialog = Form::Create(main, "dialog");
  int modalResult = 0;
  headless::WhenIdle([&] { modalResult = dialog->ShowModal(); });
  // The first callback is still blocked in ShowModal when this one runs, so the quit arrives in
  // the nested loop. It must end that loop with IDCANCEL and still carry exit code 4 out to Run.
  headless::WhenIdle([&] { PostQuitMessage(4); });
  EXPECT_EQ(app.Run(), 4);
  EXPECT_EQ(modalResult, IDCANCEL);
  EXPECT_EQ(Application::Instance(), nullptr);
}

TEST_F(MessageModel, DestroyingTheMainWindowEndsTheRunLoopWithExitCodeZero) {
  Application& app = Application::Create("app");
  Form* main = Form::Create(nullptr, "main");
  ASSERT_EQ(GetOwner(main->handle()), app.handle());
  app.SetMainWindow(main->handle());
  main->SetVisible(true);
  bool destroyed = false;
  // Records the event in a local, since main must not be touched once its window is destroyed.
  main->onDestroy = [&](Control&) { destroyed = true; };
  headless::WhenIdle([&] { headless::RequestClose(main->handle()); });
  EXPECT_EQ(app.Run(), 0);
  EXPECT_TRUE(destroyed);
  // The application object is gone once Run returns, so app must not be used from here on.
  EXPECT_EQ(Application::Instance(), nullptr);
  EXPECT_TRUE(GetTopLevelWindows().empty());
}

TEST_F(MessageModel, ALoopWithNothingToWaitForEndsInsteadOfHanging) {
  Application& app = Application::Create("app");
  // With no window, timer or message that could wake the loop, Run returns 0 at once.
  EXPECT_EQ(app.Run(), 0);
  Message m;
  EXPECT_FALSE(GetMessage(m));
  EXPECT_EQ(m.message, WM_NULL);
}

}  // namespace
}  // namespace gui::test
