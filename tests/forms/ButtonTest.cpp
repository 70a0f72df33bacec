// The button: its control, and clicks by mouse and keyboard sending copies of
// its Data.
#include <string>
#include <vector>

#include "FormsFixture.h"
#include "platform/gui/Button.h"
#include "platform/gui/Keys.h"
#include "platform/gui/Window.h"

namespace {

using Lines = std::vector<std::string>;
namespace hl = gui::headless;

// Follows a click from the user's input, or from a direct Click() on the control, to the button's
// onClick link. SetUp provides a form that is already started, so delivery is on and a button only
// needs its settings, its link and Init. The order matters for input: each action is queued and
// then drained before the next one or a check.
class Button : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    form = StartedForm();
  }

  // Clicks the button in each way a user can.
  void ClickEveryWay(TZNButton* button) {
    const gui::Handle h = button->Control->handle();
    hl::Click(h, {10, 10});
    hl::RunUntilIdle();
    // Key taps name no window; they go to the control that has the focus.
    button->Control->Focus();
    hl::TapKey(gui::VK_SPACE);
    hl::RunUntilIdle();
    hl::TapKey(gui::VK_RETURN);
    hl::RunUntilIdle();
  }

  TZNMainForm* form = nullptr;
  EventLog log;
};

TEST_F(Button, InitCreatesAPushButtonWithTheCaptionInTheForm) {
  TZNButton* button = NewButton(form, 110, 115, 55, "Push");
  button->Init();
  ASSERT_NE(button->Control, nullptr);
  EXPECT_EQ(button->Control->className(), gui::kButtonClass);
  EXPECT_EQ(button->Control->text(), "Push");
  EXPECT_EQ(gui::GetParent(button->Control->handle()), form->Control->handle());
  EXPECT_EQ(button->Control->bounds(), gui::Rect::FromSize(110, 115, 55, 20));
  EXPECT_TRUE(button->Control->visible());
}

TEST_F(Button, EveryClickByMouseOrKeyboardSendsTheSameData) {
  TZNButton* button = NewButton(form, 10, 10, 80, "Push");
  MakeString(button->Data, "payload");
  Callback receiver;
  Lines got;
  receiver.call = [&](TData& value) {
    got.push_back(ToString(value).str());
    // Were the button to send its own record, the second click would arrive with this text instead
    // of "payload".
    MakeString(value, "changed by the receiver");
  };
  button->onClick = receiver.Link();
  button->Init();

  ClickEveryWay(button);
  // One entry each for the mouse click, the space key and the return key.
  EXPECT_EQ(got, (Lines{"payload", "payload", "payload"}));
  EXPECT_EQ(ToString(button->Data), "payload");
}

TEST_F(Button, NullDataIsSentAsNull) {
  TZNButton* button = NewButton(form, 10, 10, 80, "Push");
  Callback kind;
  std::vector<int> kinds;
  kind.call = [&](TData& value) { kinds.push_back(value.Kind); };
  button->onClick = kind.Link();
  button->Init();
  // Data was never set. Clicking the control directly needs no queued input, so nothing has to be
  // drained first.
  static_cast<gui::Button*>(button->Control)->Click();
  EXPECT_EQ(kinds, (std::vector<int>{dtNull}));
}

TEST_F(Button, AnUnconnectedButtonDoesNothingWhenClicked) {
  TZNButton* button = NewButton(form, 10, 10, 80, "Push");
  button->Init();
  ClickEveryWay(button);
  EXPECT_EQ(button->Data.Kind, dtNull);
  EXPECT_TRUE(gui::IsWindow(button->Control->handle()));
}

TEST_F(Button, ClicksWhileDeliveryIsOffDeliverNothing) {
  TZNButton* button = NewButton(form, 10, 10, 80, "Push");
  button->onClick = log.To("click");
  button->Init();
  StopDelivery();
  static_cast<gui::Button*>(button->Control)->Click();
  EXPECT_TRUE(log.lines.empty());
  StartDelivery();
  static_cast<gui::Button*>(button->Control)->Click();
  // The click made while delivery was off is dropped, not kept for later. Nothing follows "="
  // because Data is null.
  EXPECT_EQ(log.lines, (Lines{"click="}));
}

TEST_F(Button, WithoutAParentThereIsNoControl) {
  auto* button = Make<TZNButton>(nullptr);
  button->Caption = "Push";
  button->Init();
  // Init returns without creating a window when there is no parent to put it in.
  EXPECT_EQ(button->Control, nullptr);
}

}  // namespace
