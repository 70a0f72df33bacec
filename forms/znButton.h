#pragma once

// A push button on the main form: every click, by mouse or keyboard, sends a
// private copy of Data along onClick.

#include "core/Share.h"
#include "forms/Win.h"

class TZNButton : public TZNWin {
 public:
  explicit TZNButton(gui::Control* parent) : TZNWin(parent) {}

  // Creates the button in Parent with Caption as its text, then applies the
  // window settings.
  void Init() override;

  TLink onClick;
  TData Data;  // what every click sends; receivers get a copy
  AnsiString Caption;
};
