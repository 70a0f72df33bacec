#pragma once

// Drop-down list boxes: a read-only choice among text items. Closed, the box shows the selected
// item and a button; opened (a click, F4, Alt+Down), a list of the items drops below it (above
// it when the window has no room below), and a click on an item, or Enter on the highlighted
// one, picks it. Escape, a click elsewhere or the loss of the focus closes the list without a
// choice. Closed, Up and Down step through the items and a typed character selects the next
// item that begins with it.
//
// The dropped list lies over the other controls of the box's top-level window, inside its client
// area. Its height is the box's height beyond the closed height when SetBounds gives more (so no
// rounding to whole items), otherwise up to eight items.
//
// A choice of the user notifies the parent with WM_COMMAND / CBN_SELCHANGE (a parent that is a
// Control reflects it and onSelChange runs); changes made by the program do not.

#include <string>
#include <string_view>

#include "platform/gui/Control.h"

namespace gui {

inline constexpr std::string_view kDropDownListClass = "DropDownList";
inline constexpr std::string_view kDropDownPopupClass = "DropDownPopup";

constexpr unsigned CBN_SELCHANGE = 1;
constexpr int CB_ERR = -1;

class DropDownList : public Control {
 public:
  // Creates a visible box (WS_TABSTOP, sunken client edge) at (0, 0), 100 wide and of the closed
  // height, in the parent's client area, on top of its siblings.
  static DropDownList* Create(Control& parent);
  static DropDownList* FromHandle(Handle h);

  int count() const;
  std::string item(int index) const;  // empty outside the list
  // Inserts before `position` (0 .. count; -1 appends); answers the new item's index, or CB_ERR
  // for a position outside that range. The selection stays on its item.
  int Insert(int position, std::string_view ansi);
  int Append(std::string_view ansi);
  bool Delete(int index);
  void Clear();

  int selected() const;  // CB_ERR for none
  // An index outside the list clears the selection.
  void SetSelected(int index);
  // Selects the first item, from the top, that begins with the text (ANSI letters compared
  // without case, Cyrillic included; the empty text begins every item). Without a match the
  // selection stays and the answer is CB_ERR; otherwise the answer is the new selection.
  int SelectPrefix(std::string_view prefixAnsi);

  // The box's height (it keeps this height whatever bounds it is given) and an item's.
  int closedHeight() const;
  int itemHeight() const;

  // Dropping the list gives the box the focus.
  void DropDown();
  void CloseUp();
  bool droppedDown() const;

  Notify onSelChange;

 protected:
  explicit DropDownList(Handle h) : Control(h) {}
  LResult Default(Message& msg) override;
};

}  // namespace gui
