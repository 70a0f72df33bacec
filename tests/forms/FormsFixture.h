#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Share.h"
#include "forms/Win.h"
#include "forms/znButton.h"
#include "forms/znMainForm.h"
#include "platform/gui/Headless.h"
#include "platform/gui/Host.h"

// Records what reaches its input, one line per event: the label the link's
// index selects, "=", and the value as text. Several points can share one log,
// so the order between components shows.
struct EventLog : TObj {
  std::vector<std::string> labels;
  std::vector<std::string> lines;

  void doRecord(TData& value, std::uint16_t index) {
    lines.push_back(labels.at(index) + "=" + ToString(value).str());
  }
  // A link into this log that records under `label`.
  TLink To(const std::string& label) {
    labels.push_back(label);
    return MakeLink<&EventLog::doRecord>(static_cast<std::uint16_t>(labels.size() - 1), this);
  }
};

// Runs a test's own code when an event arrives.
struct Callback : TObj {
  std::function<void(TData&)> call;
  void doCall(TData& value, std::uint16_t) { call(value); }
  TLink Link() { return MakeLink<&Callback::doCall>(0, this); }
};

// A data source answering a fixed value.
struct Answer : TObj {
  TData value;
  void Value(TData& out, std::uint16_t) { out = value; }
  TLink Link() { return MakeLink<&Answer::Value>(0, this); }
};

// A headless toolkit for every test, and components destroyed in the reverse
// order of their creation, as a scheme class does.
class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(gui::StartHost(gui::HostKind::Headless), gui::HostStart::kStarted);
  }
  void TearDown() override {
    // A form that was never started left its start-up call behind; run it
    // while the form still exists, silently.
    StopDelivery();
    RunStartupCalls();
    while (!owned_.empty()) owned_.pop_back();
    gui::StopHost();
  }

  template <class T, class... Args>
  T* Make(Args&&... args) {
    auto object = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = object.get();
    owned_.push_back(std::move(object));
    return raw;
  }

  // Destroys one component now (for tests of destruction).
  void Destroy(TObj* object) {
    for (auto it = owned_.begin(); it != owned_.end(); ++it)
      if (it->get() == object) {
        owned_.erase(it);
        return;
      }
  }

  // A started main form with the scheme's usual settings, shown at (left, top).
  template <class Form = TZNMainForm>
  Form* StartedForm(int left = 20, int top = 105, int width = 400, int height = 300) {
    Form* form = NewForm<Form>(left, top, width, height);
    form->Init();
    form->Start();
    gui::headless::RunUntilIdle();
    return form;
  }

  // A main form given the settings both programs give theirs, not yet initialised.
  template <class Form = TZNMainForm>
  Form* NewForm(int left = 20, int top = 105, int width = 400, int height = 300) {
    Form* form = Make<Form>(nullptr);
    form->SetCaption("Form");
    form->SetBorderStyle(2);
    form->Left = left;
    form->Top = top;
    form->Width = width;
    form->Height = height;
    form->Color = clBtnFace;
    form->Font = MakeFontRec("MS Sans Serif", 8, 0, 1, 0);
    form->AlphaBlend = 255;
    return form;
  }

  // A button on the form with the settings both programs give every button.
  template <class Button = TZNButton>
  Button* NewButton(TZNMainForm* form, int left, int top, int width, const char* caption) {
    Button* button = Make<Button>(form->Control);
    button->Left = left;
    button->Top = top;
    button->Width = width;
    button->Height = 20;
    button->Caption = caption;
    button->Font = MakeFontRec("MS Sans Serif", 8, 0, 1, 0);
    return button;
  }

 private:
  std::vector<std::unique_ptr<TObj>> owned_;
};
