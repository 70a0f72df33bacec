#pragma once

// Single-line edit boxes. The text is the window's text (ANSI). A box shows a caret while it has
// the focus (steady, without blinking, so an idle program wakes for nothing) and the selection
// in the highlight colours; the text scrolls sideways to keep the caret in view.
//
// Mouse: a press puts the caret under the mouse, a drag or a Shift press selects, a double click
// selects a word. Keys: Left, Right (Ctrl: by words), Home and End move the caret, with Shift
// they select; Backspace and Delete delete; Ctrl+A selects all; Ctrl+C / Ctrl+Insert copy,
// Ctrl+X / Shift+Delete cut, Ctrl+V / Shift+Insert paste through the host's clipboard (a pasted
// text ends at its first line break). Typed characters (WM_CHAR, from the keyboard or an input
// method, Cyrillic included) replace the selection. Tab is left to keyboard navigation; a box
// the focus reaches by Tab selects all its text.
//
// Changes by the user or by the program (other than through WM_SETTEXT's own storage) notify
// the parent with WM_COMMAND / EN_CHANGE; a parent that is a Control reflects it and onChange
// runs.

#include <string>
#include <string_view>

#include "platform/gui/Control.h"

namespace gui {

inline constexpr std::string_view kEditClass = "Edit";

// Edit messages and notifications (the classic numbers).
constexpr unsigned EM_GETSEL = 0x00B0;      // result: start low, end high
constexpr unsigned EM_SETSEL = 0x00B1;      // wParam start, lParam end; (0, -1) all, -1 start none
constexpr unsigned EM_REPLACESEL = 0x00C2;  // lParam: const char* (ANSI, zero-terminated)
constexpr unsigned WM_CUT = 0x0300, WM_COPY = 0x0301, WM_PASTE = 0x0302, WM_CLEAR = 0x0303;
constexpr unsigned EN_CHANGE = 0x0300;

class EditBox : public Control {
 public:
  // Creates a visible edit box (WS_TABSTOP, sunken client edge) at (0, 0), 100 x 21, in the
  // parent's client area, on top of its siblings.
  static EditBox* Create(Control& parent, std::string_view textAnsi = {});
  static EditBox* FromHandle(Handle h);

  // The selection runs between the anchor and the caret; start <= end.
  int selectionStart() const;
  int selectionEnd() const;
  int caret() const;
  // As EM_SETSEL: the caret goes to `end`; (0, -1) selects everything, a start of -1 only
  // removes the selection. Positions beyond the text count as its end.
  void SetSelection(int start, int end);
  void SelectAll() { SetSelection(0, -1); }
  std::string selectedText() const;
  void ReplaceSelection(std::string_view ansi);
  void Cut();
  void Copy();
  void Paste();

  // Characters the box does not take: a typed one is refused and shows `reasonAnsi` in a
  // balloon below the box; in pasted text each becomes a space (an underscore when a space is
  // itself excluded). Empty takes every character.
  void SetExcludedChars(std::string_view chars, std::string_view reasonAnsi);

  // Painting composes the box in a bitmap first and shows it in one piece.
  bool doubleBuffered() const;
  void SetDoubleBuffered(bool on);

  Notify onChange;

 protected:
  explicit EditBox(Handle h) : Control(h) {}
  LResult Default(Message& msg) override;
};

}  // namespace gui
