#include "forms/znButton.h"

#include "platform/gui/Button.h"

void TZNButton::Init() {
  if (!Parent) return;  // a button lives on a form; without one there is nothing to show
  Control = gui::Button::Create(*Parent, Caption);
  if (Control) Control->onClick = [this](gui::Control&) { FireCopy(onClick, Data); };
  TZNWin::Init();
}
