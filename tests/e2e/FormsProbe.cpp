// A small program of the generated shape for the end-to-end tests: a main form,
// two buttons and a hub. Every event its points receive is appended to the file
// named by ZN_E2E_LOG, one line each ("point=value", the value in UTF-8), so
// that a test driving the real window can see what arrived where.
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "apps/common/AppIcon.h"
#include "core/Share.h"
#include "flow/znHub.h"
#include "forms/znButton.h"
#include "forms/znMainForm.h"
#include "platform/gui/Icon.h"
#include "platform/os/CodePage.h"

namespace {

class TProbeLog : public TObj {
 public:
  TProbeLog() {
    // file_ stays null when the variable is unset or the file cannot be opened, and doRecord then
    // ignores what it receives.
    if (const char* path = std::getenv("ZN_E2E_LOG")) file_ = std::fopen(path, "a");
  }
  ~TProbeLog() override {
    if (file_) std::fclose(file_);
  }
  void doRecord(TData& value, std::uint16_t index) {
    // The link's index picks the name, so the order here must agree with the numbers given to To
    // in the form's constructor: 5 is first.1, the hub's output 0.
    static const char* const kPoints[] = {"start", "show",    "close",   "key",
                                          "char",  "first.1", "first.2", "second"};
    if (!file_ || index >= std::size(kPoints)) return;
    const std::string line =
        std::string(kPoints[index]) + "=" + os::AnsiToUtf8(ToString(value)) + "\n";
    std::fputs(line.c_str(), file_);
    // Flushed per line because the test reads the file while this program is still running.
    std::fflush(file_);
  }

 private:
  std::FILE* file_ = nullptr;
};

TLink To(TProbeLog* log, std::uint16_t point) {
  return MakeLink<&TProbeLog::doRecord>(point, log);
}

TFontRec SchemeFont() {
  return MakeFontRec("MS Sans Serif", 8, 0, 1, 0);
}

class TClassMainForm_Probe : public TObj {
 public:
  TClassMainForm_Probe() {
    MainForm = new TZNMainForm(nullptr);
    MainForm->SetCaption("zn forms probe");
    MainForm->SetBorderStyle(2);
    MainForm->SetIcon(gui::LoadIcon(kProgramIconName));
    MainForm->SetHideTaskbarButton(false);
    MainForm->Left = 20;
    MainForm->Top = 105;
    MainForm->Width = 337;
    MainForm->Height = 300;
    MainForm->Align = 0;
    MainForm->Color = clBtnFace;
    MainForm->Font = SchemeFont();
    MainForm->AlphaBlend = 255;
    MainForm->WindowState = 0;
    MainForm->DragByClient = false;
    MainForm->Visible = true;
    MainForm->KeysToParentFirst = true;
    MainForm->ClientSize = false;
    MainForm->Init();

    // The test clicks the centres: 40 + 100 / 2 = 90 and 115 + 20 / 2 = 125 here, 180 + 50 = 230
    // for the next one. Moving a button means changing the constants in FormsE2ETest.cpp.
    Button2 = NewButton(40, 115, 100, "First");
    Button3 = NewButton(180, 115, 100, Ansi("Второй"));
    // This value is what the click hands on, giving the line second=two; Button2 is given none, so
    // its lines end after the equals sign.
    MakeString(Button3->Data, "two");
    Hub4 = new TZNHub;
    // The outputs must exist before onEvent[0] and onEvent[1] are assigned below.
    Hub4->SetOutCount(2);
    Log5 = new TProbeLog;

    MainForm->onStart = To(Log5, 0);
    MainForm->onShow = To(Log5, 1);
    MainForm->onClose = To(Log5, 2);
    MainForm->onKeyDown = To(Log5, 3);
    MainForm->onChar = To(Log5, 4);
    // One click passes through the hub to points 5 and 6, and so writes first.1 and then first.2.
    Button2->onClick = MakeLink<&TZNHub::doEvent>(0, Hub4);
    Hub4->onEvent[0] = To(Log5, 5);
    Hub4->onEvent[1] = To(Log5, 6);
    Button3->onClick = To(Log5, 7);
    MainForm->Form()->EnableKeyboardNavigation();
  }
  ~TClassMainForm_Probe() override {
    // Reverse order of creation, so the buttons go before the form whose control they were created
    // on.
    delete Log5;
    delete Hub4;
    delete Button3;
    delete Button2;
    delete MainForm;
  }

  TZNMainForm* MainForm;

 private:
  TZNButton* NewButton(int left, int top, int width, const AnsiString& caption) {
    auto* button = new TZNButton(MainForm->Control);
    button->Left = left;
    button->Top = top;
    button->Width = width;
    button->Height = 20;
    button->Caption = caption;
    button->Font = SchemeFont();
    button->Init();
    return button;
  }

  TZNButton* Button2;
  TZNButton* Button3;
  TZNHub* Hub4;
  TProbeLog* Log5;
};

}  // namespace

int main(int argc, char** argv) {
  return ProgramEntry<TClassMainForm_Probe>(argc, argv);
}
