#pragma once

// Push buttons. A button clicks when the left mouse button is pressed and released over it, when
// Space is pressed and released while it has the focus, and when Enter is pressed while it has
// the focus; it then notifies its parent (WM_COMMAND, BN_CLICKED) and its onClick runs. It shows
// itself pressed while the mouse or Space holds it, and draws a focus rectangle while focused.
// Style BS_FLAT draws it flat; BS_DEFPUSHBUTTON gives it the default button's dark frame.

#include <string_view>

#include "platform/gui/Control.h"

namespace gui {

class Button : public Control {
 public:
  // Default size of a button created with width or height 0.
  static constexpr int kDefaultWidth = 64;
  static constexpr int kDefaultHeight = 22;

  // Creates a visible push button (WS_TABSTOP) at (0, 0) of the default size in the parent's
  // client area, on top of its siblings.
  static Button* Create(Control& parent, std::string_view captionAnsi);

  // Clicks the button as the user would (BM_CLICK).
  void Click();
  bool pressed() const;  // shown pressed

 protected:
  explicit Button(Handle h) : Control(h) {}
};

}  // namespace gui
