#pragma once

// The component behind the program's one window, and the program entry that
// builds a main scheme class around it, starts it, runs the message loop and
// tears everything down again.

#include <cstdint>

#include "core/Share.h"
#include "forms/Win.h"
#include "platform/gui/Application.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/Form.h"
#include "platform/gui/Host.h"
#include "platform/gui/Types.h"

class TZNMainForm : public TZNWin {
 public:
  // Creates the form window (hidden, caption "Form"), and the application
  // object when there is none yet.
  explicit TZNMainForm(gui::Control* parent);
  // Withdraws the form's start-up call when it has not run yet.
  ~TZNMainForm() override;

  // Setters the scheme calls right after construction.
  void SetCaption(const AnsiString& caption);
  void SetBorderStyle(std::uint8_t borderStyle);  // 0 to 7; anything else changes nothing
  void SetIcon(gui::IconHandle icon);
  void SetHideTaskbarButton(bool hide);

  void Init() override;
  // Called once by the program entry after the scheme is built: switches
  // delivery on, runs the start-up calls (this form's fires onStart and shows
  // the window).
  void Start();

  gui::Form* Form() const;
  bool ShownOnce() const { return shownOnce_; }

  bool OwnsApplication = false;  // this form created the process's application object
  gui::Bitmap Background;        // drawn at the top-left corner when it holds an image

  // Settings.
  bool DragByClient = false;
  std::uint8_t AlphaBlend = 0;   // 255 opaque
  std::uint8_t WindowState = 0;  // at the first show: 1 minimised, 2 maximised
  // Where the position is remembered: empty for nowhere, "name.ini\section"
  // for a profile file in the program folder, otherwise a registry key below
  // the current user's "Software".
  AnsiString PositionKey;
  bool ClientSize = false;  // Width and Height give the client area's size

  // Points.
  TLink CancelClose;  // data input: non-zero refuses a close the user asked for
  TLink onActivate;
  TLink onDeactivate;
  TLink onShow;
  TLink onStart;
  TLink onMove;
  TLink onPaint;  // Integer: the window handle
  TLink onClose;

 protected:
  void MouseDown(const gui::MouseEvent& event) override;
  bool HandleMessage(gui::Message& msg, gui::LResult& result) override;

 private:
  // Loads the position when passed false, saves it when passed true.
  using TPositionRoutine = void (TZNMainForm::*)(bool save);

  // The application object while this form owns it (it goes when the loop ends).
  gui::Application* OwnedApplication() const;
  static void StartupCall(void* form);
  void ShowHandler();
  void PaintHandler(gui::Canvas& canvas);
  bool CloseHandler(gui::WParam marker);
  void CloseChildForms();
  void ApplyWindowState();
  void CallPositionRoutine(bool save);
  void RegistryPosition(bool save);
  void IniPosition(bool save);

  bool shownOnce_ = false;
  TPositionRoutine positionRoutine_ = nullptr;
};

// The program entry. A main scheme class is a TObj whose constructor builds
// the whole scheme (the main form first, in the public field MainForm) with
// delivery off, and whose destructor destroys its components in reverse.
//
// The first argument "/ih" shows the information message and builds nothing;
// otherwise the scheme is built, its main form started and the message loop
// run until the form closes. Answers the process's exit code: 0, or 1 when
// there is no display to show a window on (said on stderr).
template <class TScheme>
int ProgramEntry(int argc, char** argv);

// What ProgramEntry does, for any host (tests run it headless).
using TMainSchemeFactory = TObj* (*)(TZNMainForm*& mainForm);
int RunProgram(int argc, char** argv, TMainSchemeFactory construct,
               gui::HostKind host = gui::HostKind::Gtk);

template <class TScheme>
int ProgramEntry(int argc, char** argv) {
  return RunProgram(argc, argv, [](TZNMainForm*& mainForm) -> TObj* {
    auto* scheme = new TScheme;
    mainForm = scheme->MainForm;
    return scheme;
  });
}
