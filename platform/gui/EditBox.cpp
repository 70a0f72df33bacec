/*
 * Runs the window class behind single-line edit boxes, with EditBox as a thin wrapper over it.
 * EditProc receives the messages and keeps one EditState per window, made at WM_NCCREATE and
 * erased at WM_NCDESTROY; the text itself stays in the window record. Typing, deleting, cutting
 * and pasting all pass through Replace, which edits the text, moves the caret and then sends
 * EN_CHANGE to the parent. Caret moves and hit tests rely on the pixel offsets cached by Offsets,
 * and so does the painting. The parent's reflected notification comes back to EditBox::Default,
 * which runs onChange.
 */
#include "platform/gui/EditBox.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/gui/Bitmap.h"
#include "platform/gui/Canvas.h"
#include "platform/gui/Clipboard.h"
#include "platform/gui/Colour.h"
#include "platform/gui/Cursor.h"
#include "platform/gui/Keys.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Paint.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Styles.h"
#include "platform/gui/TextMeasure.h"
#include "platform/gui/Tooltip.h"
#include "platform/gui/WindowStore.h"

namespace gui {

namespace {

// Counted on both sides: a client area 100 wide shows text and caret in columns 2 to 97.
constexpr int kMargin = 2;  // between the client edge and the text

struct EditState {
  // Anchor and caret are byte positions in the window's text, from 0 to its length. The selection
  // is the range between them, in either order; equal values mean no selection.
  int anchor = 0;
  int caret = 0;
  int scroll = 0;  // pixels the text is moved left
  bool doubleBuffered = false;
  bool selecting = false;  // the mouse button went down in the box
  std::string excluded;    // characters the box does not take
  // The balloon text shown when a typed character is refused.
  std::string excludedReason;
  // Caret offsets of the text they were measured for.
  std::string measuredText;
  Font measuredFont;
  // offsets[i] is the x of the caret before byte i, measured from the left edge of the text, so
  // there is one entry more than there are bytes. The single 0 fits the empty text.
  std::vector<int> offsets{0};
  // Zero until the first measurement, which makes Offsets measure even when text and font equal
  // their defaults.
  int lineHeight = 0;
};

std::unordered_map<Handle, std::unique_ptr<EditState>>& States() {
  static std::unordered_map<Handle, std::unique_ptr<EditState>> states;
  return states;
}

// Null before WM_NCCREATE and after WM_NCDESTROY. A call that can run foreign code, such as a
// notification or a focus change, may destroy the box, so look the state up again after it.
EditState* StateOf(Handle h) {
  auto it = States().find(h);
  return it == States().end() ? nullptr : it->second.get();
}

std::string* TextOf(Handle h) {
  detail::WindowRec* w = detail::Find(h);
  return w ? &w->text : nullptr;
}

int Length(Handle h) {
  std::string* text = TextOf(h);
  return text ? static_cast<int>(text->size()) : 0;
}

// Measures again only when the text or font differs from the last measurement, so code that edits
// the text need not reset anything. The window must exist. The reference shows the new values
// after the next measurement, so don't keep it across a text change.
const std::vector<int>& Offsets(Handle h, EditState& s) {
  const std::string& text = *TextOf(h);
  Font font = GetWindowFont(h);
  if (s.measuredText != text || !(s.measuredFont == font) || s.lineHeight == 0) {
    s.measuredText = text;
    s.measuredFont = font;
    s.offsets = detail::CaretOffsets(font, text);
    s.lineHeight = GetFontMetrics(font).height;
  }
  return s.offsets;
}

int SelectionStart(const EditState& s) {
  return std::min(s.anchor, s.caret);
}
int SelectionEnd(const EditState& s) {
  return std::max(s.anchor, s.caret);
}

// The id goes in the low word and EN_CHANGE in the high word, where EditBox::Default looks for it.
// The parent's handler runs before this returns and may destroy the box.
void NotifyChange(Handle h) {
  Handle parent = GetParent(h);
  if (parent) {
    SendMessage(parent, WM_COMMAND, MakeLong(GetWindowId(h), EN_CHANGE), static_cast<LParam>(h));
  }
}

// Scrolls just far enough to show the caret. With a client width of 100 the room is 96; a caret at
// offset 200 gives scroll 200 - 96 + 1 = 105, which puts it in the last column of the room. The
// extra pixel is the caret's own width. Caret must already lie within the text, because it indexes
// the offsets.
void KeepCaretInView(Handle h, EditState& s) {
  const std::vector<int>& offsets = Offsets(h, s);
  int room = std::max(1, GetClientRect(h).Width() - 2 * kMargin);
  int x = offsets[static_cast<size_t>(s.caret)];
  if (x - s.scroll < 0) s.scroll = x;
  if (x - s.scroll > room - 1) s.scroll = x - room + 1;
  // No empty room after the text while some of it is scrolled out on the left.
  s.scroll = std::clamp(s.scroll, 0, std::max(0, offsets.back() - room + 1));
}

// Clamps the position, so callers may pass caret - 1 at the start or caret + 1 at the end. With
// `extend` the anchor stays and the selection grows or shrinks; without it the selection collapses
// onto the caret.
void MoveCaret(Handle h, EditState& s, int caret, bool extend) {
  s.caret = std::clamp(caret, 0, Length(h));
  if (!extend) s.anchor = s.caret;
  KeepCaretInView(h, s);
  InvalidateRect(h, nullptr);
}

// Replaces the selection and leaves the caret after the new text; the box may be gone after the
// change notification.
void Replace(Handle h, std::string_view ansi) {
  EditState* s = StateOf(h);
  std::string* text = TextOf(h);
  if (!s || !text) return;
  int start = SelectionStart(*s);
  int end = SelectionEnd(*s);
  // Nothing to remove and nothing to add: no EN_CHANGE is sent, for example for Delete at the end
  // of the text.
  if (start == end && ansi.empty()) return;
  // With "abcdef", anchor 4 and caret 1, inserting "X" replaces bytes 1 to 3, gives "aXef" and
  // leaves the caret at 2.
  text->replace(static_cast<size_t>(start), static_cast<size_t>(end - start), ansi);
  MoveCaret(h, *s, start + static_cast<int>(ansi.size()), false);
  // Must come last, since the state may no longer exist afterwards.
  NotifyChange(h);
}

std::string Selected(Handle h, const EditState& s) {
  return TextOf(h)->substr(static_cast<size_t>(SelectionStart(s)),
                           static_cast<size_t>(SelectionEnd(s) - SelectionStart(s)));
}

void CopySelection(Handle h) {
  EditState* s = StateOf(h);
  if (s && SelectionStart(*s) != SelectionEnd(*s)) SetClipboardText(Selected(h, *s));
}

void PasteClipboard(Handle h) {
  std::string text = GetClipboardText();
  // Without a line break find_first_of answers npos, and substr then keeps the whole text.
  text = text.substr(0, text.find_first_of("\r\n"));
  if (const EditState* s = StateOf(h); s && !s->excluded.empty()) {
    const char stand = s->excluded.find(' ') == std::string::npos ? ' ' : '_';
    for (char& c : text)
      if (s->excluded.find(c) != std::string::npos) c = stand;
  }
  Replace(h, text);
}

bool IsWordChar(char c) {
  return c != ' ' && c != '\t';
}

// Skips blanks first and then the word, so it stops at the start of a word: in "foo bar" it goes
// from 7 to 4 and from 4 to 0.
int WordLeft(const std::string& text, int from) {
  while (from > 0 && !IsWordChar(text[static_cast<size_t>(from - 1)])) --from;
  while (from > 0 && IsWordChar(text[static_cast<size_t>(from - 1)])) --from;
  return from;
}

// Skips the rest of the word and then the blanks, so it too stops at the start of a word or at the
// end of the text: in "foo bar" it goes from 0 to 4 and from 4 to 7.
int WordRight(const std::string& text, int from) {
  int n = static_cast<int>(text.size());
  while (from < n && IsWordChar(text[static_cast<size_t>(from)])) ++from;
  while (from < n && !IsWordChar(text[static_cast<size_t>(from)])) ++from;
  return from;
}

// Turns a client x into the nearest caret position. With offsets 0, 6, 12 and no scroll, x = 4 is
// px 2 and gives 0, while x = 5 is px 3, a tie, and gives 1. Points left of the text give 0 and
// points beyond it give its end, so drags outside the box work.
int IndexAt(Handle h, EditState& s, int x) {
  const std::vector<int>& offsets = Offsets(h, s);
  int px = x - kMargin + s.scroll;
  auto after = std::lower_bound(offsets.begin(), offsets.end(), px);
  if (after == offsets.begin()) return 0;
  if (after == offsets.end()) return static_cast<int>(offsets.size()) - 1;
  int i = static_cast<int>(after - offsets.begin());
  return px - offsets[static_cast<size_t>(i - 1)] < offsets[static_cast<size_t>(i)] - px ? i - 1
                                                                                         : i;
}

// Answers true when the key is used up; EditProc hands the others to DefWindowProc.
bool OnKeyDown(Handle h, int vk) {
  EditState* s = StateOf(h);
  if (!s) return false;
  bool shift = GetKeyState(VK_SHIFT) < 0;
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  const std::string& text = *TextOf(h);
  bool selection = SelectionStart(*s) != SelectionEnd(*s);
  switch (vk) {
    case VK_LEFT:
      // A plain arrow first collapses a selection to its edge on that side. Ctrl and Shift work
      // from the caret instead.
      if (!shift && selection && !ctrl) {
        MoveCaret(h, *s, SelectionStart(*s), false);
      } else {
        MoveCaret(h, *s, ctrl ? WordLeft(text, s->caret) : s->caret - 1, shift);
      }
      return true;
    case VK_RIGHT:
      if (!shift && selection && !ctrl) {
        MoveCaret(h, *s, SelectionEnd(*s), false);
      } else {
        MoveCaret(h, *s, ctrl ? WordRight(text, s->caret) : s->caret + 1, shift);
      }
      return true;
    case VK_HOME:
      MoveCaret(h, *s, 0, shift);
      return true;
    case VK_END:
      MoveCaret(h, *s, Length(h), shift);
      return true;
    case VK_DELETE:
      if (shift) {
        CopySelection(h);
      } else if (!selection) {
        // Selects the character after the caret so that Replace removes it. At the end of the text
        // anchor and caret coincide, and Replace does nothing.
        s->anchor = std::min(s->caret + 1, Length(h));
      }
      Replace(h, {});
      return true;
    case VK_INSERT:
      if (ctrl) CopySelection(h);
      if (shift && !ctrl) PasteClipboard(h);
      return true;
    default:
      break;
  }
  // The letter shortcuts below need Ctrl without Shift.
  if (!ctrl || shift) return false;
  switch (vk) {
    case 'A':
      s->anchor = 0;
      MoveCaret(h, *s, Length(h), true);
      return true;
    case 'C':
      CopySelection(h);
      return true;
    case 'X':
      CopySelection(h);
      Replace(h, {});
      return true;
    case 'V':
      PasteClipboard(h);
      return true;
    default:
      return false;
  }
}

void OnChar(Handle h, unsigned char c) {
  EditState* s = StateOf(h);
  if (!s) return;
  // Backspace arrives as a character below 0x20, so it has to be handled before the control
  // characters are dropped. Without a selection it selects the character before the caret for
  // Replace to remove.
  if (c == '\b') {
    if (SelectionStart(*s) == SelectionEnd(*s)) s->anchor = std::max(0, s->caret - 1);
    Replace(h, {});
    return;
  }
  // Control characters (Ctrl+letter, Enter, Tab, Escape) type nothing in a single line.
  if (c < 0x20 || c == 0x7F) return;
  char ch = static_cast<char>(c);
  // A refused character leaves the text and the selection as they were.
  if (s->excluded.find(ch) != std::string::npos) {
    Tooltip::Instance().ShowBalloon(h, s->excludedReason);
    return;
  }
  if (Tooltip* tip = Tooltip::Existing()) tip->HideBalloon(h);
  Replace(h, std::string_view(&ch, 1));
}

void OnButtonDown(Handle h, LParam lp, bool dbl) {
  if (GetFocus() != h) SetFocus(h);
  EditState* s = StateOf(h);
  // SetFocus runs other handlers, which may destroy this box or move the focus on, so both are
  // checked after it.
  if (!s || GetFocus() != h) return;
  int at = IndexAt(h, *s, SignedLoWord(static_cast<std::uintptr_t>(lp)));
  // Widens from the click to the blanks on both sides; in "foo bar" a hit at 5 selects 4 to 7. It
  // returns without starting a drag, so moving the mouse afterwards leaves the word selected.
  if (dbl) {
    const std::string& text = *TextOf(h);
    int start = at;
    while (start > 0 && IsWordChar(text[static_cast<size_t>(start - 1)])) --start;
    int end = at;
    while (end < static_cast<int>(text.size()) && IsWordChar(text[static_cast<size_t>(end)])) ++end;
    s->anchor = start;
    MoveCaret(h, *s, end, true);
    return;
  }
  MoveCaret(h, *s, at, GetKeyState(VK_SHIFT) < 0);
  s->selecting = true;
  // With the capture, moves and the button release reach the box even outside its bounds.
  SetCapture(h);
}

void PaintBox(Handle h, EditState& s, Canvas& c) {
  Rect client = GetClientRect(h);
  Font font = GetWindowFont(h);
  bool enabled = IsWindowEnabled(h);
  bool focused = GetFocus() == h;
  const std::vector<int>& offsets = Offsets(h, s);
  c.FillRect(client, enabled ? GetWindowColour(h) : SystemColour(COLOR_BTNFACE));
  c.SetFont(font);
  c.SetTransparentText(true);
  // Scrolling only shifts the text's origin: scroll 105 gives x = -103, and a caret at offset 200
  // lands in column 97.
  int x = kMargin - s.scroll;
  int y = (client.Height() - s.lineHeight) / 2;
  Rect line = Rect::FromSize(x, y, offsets.back() + 1, s.lineHeight);
  const std::string& text = *TextOf(h);
  c.PushClip(client);
  c.SetTextColour(enabled ? font.colour : SystemColour(COLOR_GRAYTEXT));
  Rect r = line;
  c.DrawText(text, r, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
  int start = SelectionStart(s);
  int end = SelectionEnd(s);
  if (focused && start != end) {
    Rect selected{x + offsets[static_cast<size_t>(start)], client.top,
                  x + offsets[static_cast<size_t>(end)], client.bottom};
    c.FillRect(selected, SystemColour(COLOR_HIGHLIGHT));
    // The whole line is drawn a second time in the highlight colour, clipped to the selection, so
    // the selected letters keep exactly the positions of the first drawing.
    c.PushClip(selected);
    c.SetTextColour(SystemColour(COLOR_HIGHLIGHTTEXT));
    r = line;
    c.DrawText(text, r, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    c.PopClip();
  }
  if (focused) {
    int cx = x + offsets[static_cast<size_t>(s.caret)];
    c.FillRect({cx, y, cx + 1, y + s.lineHeight}, SystemColour(COLOR_WINDOWTEXT));
  }
  c.PopClip();
}

void OnPaint(Handle h, WParam wp) {
  HandlePaint(h, wp, [h](Canvas& c) {
    EditState* s = StateOf(h);
    if (!s) return;
    if (!s->doubleBuffered) {
      PaintBox(h, *s, c);
      return;
    }
    Rect client = GetClientRect(h);
    Bitmap buffer(client.Width(), client.Height());
    {
      Canvas offscreen(buffer);
      PaintBox(h, *s, offscreen);
    }
    c.DrawBitmap(buffer, 0, 0);
  });
}

// Sets both ends, which MoveCaret cannot do. In a text of 5 characters (2, 100) gives anchor 2 and
// caret 5. A start beyond the end is kept in that order, with the caret on the left.
void SetSel(Handle h, int start, int end) {
  EditState* s = StateOf(h);
  if (!s) return;
  int n = Length(h);
  if (start < 0) {
    s->anchor = s->caret;
  } else {
    s->anchor = std::min(start, n);
    s->caret = end < 0 ? n : std::min(end, n);
  }
  KeepCaretInView(h, *s);
  InvalidateRect(h, nullptr);
}

LResult EditProc(Handle h, unsigned msg, WParam wp, LParam lp) {
  switch (msg) {
    case WM_NCCREATE:
      States()[h] = std::make_unique<EditState>();
      return DefWindowProc(h, msg, wp, lp);
    case WM_NCDESTROY:
      States().erase(h);
      return DefWindowProc(h, msg, wp, lp);
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL;
    case WM_SETTEXT: {
      LResult r = DefWindowProc(h, msg, wp, lp);
      if (EditState* s = StateOf(h)) {
        // The old positions could lie past the end of the new text, so they go back to 0 before
        // the parent hears of the change.
        s->anchor = s->caret = s->scroll = 0;
        NotifyChange(h);
      }
      return r;
    }
    case WM_SETFOCUS:
      // The dialog convention: a box entered with Tab has its text selected.
      if (GetKeyState(VK_TAB) < 0) SetSel(h, 0, -1);
      InvalidateRect(h, nullptr);
      return 0;
    case WM_KILLFOCUS:
      // The balloon that says why a character was refused goes with the next key or the focus.
      if (Tooltip* tip = Tooltip::Existing()) tip->HideBalloon(h);
      if (EditState* s = StateOf(h)) s->selecting = false;
      InvalidateRect(h, nullptr);
      return 0;
    case WM_SIZE:
      // A new width changes the room, so the scroll position has to be worked out again.
      if (EditState* s = StateOf(h)) KeepCaretInView(h, *s);
      InvalidateRect(h, nullptr);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the painting covers every pixel
    case WM_PAINT:
      OnPaint(h, wp);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      OnButtonDown(h, lp, msg == WM_LBUTTONDBLCLK);
      return 0;
    case WM_MOUSEMOVE:
      if (EditState* s = StateOf(h); s && s->selecting) {
        // The low word is read as signed because x is negative when a captured mouse is left of
        // the box.
        MoveCaret(h, *s, IndexAt(h, *s, SignedLoWord(static_cast<std::uintptr_t>(lp))), true);
      }
      return 0;
    case WM_LBUTTONUP:
      if (EditState* s = StateOf(h); s && s->selecting) {
        s->selecting = false;
        ReleaseCapture();
      }
      return 0;
    case WM_CAPTURECHANGED:
      // lParam names the window that gets the capture; if another one takes it, the drag ends
      // without a button release.
      if (EditState* s = StateOf(h); s && static_cast<Handle>(lp) != h) s->selecting = false;
      return 0;
    case WM_KEYDOWN:
      // Comes before the WM_CHAR of the same key press, so a balloon shown by that character stays
      // up.
      if (Tooltip* tip = Tooltip::Existing()) tip->HideBalloon(h);
      if (OnKeyDown(h, static_cast<int>(wp))) return 0;
      return DefWindowProc(h, msg, wp, lp);
    case WM_CHAR:
      OnChar(h, static_cast<unsigned char>(wp & 0xFF));
      return 0;
    case EM_GETSEL:
      if (EditState* s = StateOf(h)) {
        return static_cast<LResult>(MakeLong(static_cast<std::uint32_t>(SelectionStart(*s)),
                                             static_cast<std::uint32_t>(SelectionEnd(*s))));
      }
      return 0;
    case EM_SETSEL:
      // The casts bring back the -1 that SetSelection sent through the unsigned wParam.
      SetSel(h, static_cast<int>(static_cast<std::intptr_t>(wp)), static_cast<int>(lp));
      return 0;
    case EM_REPLACESEL:
      // A null lParam counts as empty text and so deletes the selection.
      Replace(h, lp ? std::string_view(reinterpret_cast<const char*>(lp)) : std::string_view());
      return 0;
    case WM_COPY:
      CopySelection(h);
      return 0;
    case WM_CUT:
      // The copy has to come first, as Replace removes the selected text.
      CopySelection(h);
      Replace(h, {});
      return 0;
    case WM_PASTE:
      PasteClipboard(h);
      return 0;
    case WM_CLEAR:
      Replace(h, {});
      return 0;
    default:
      return DefWindowProc(h, msg, wp, lp);
  }
}

// Create calls this each time; the check makes every call after the first do nothing.
void RegisterEditClass() {
  if (IsWindowClass(kEditClass)) return;
  WindowClass wc;
  wc.name = std::string(kEditClass);
  wc.proc = EditProc;
  // Asks for WM_LBUTTONDBLCLK, which selects a word.
  wc.style = CS_DBLCLKS;
  wc.background = SystemColour(COLOR_WINDOW);
  wc.cursor = IDC_IBEAM;
  RegisterWindowClass(std::move(wc));
}

}  // namespace

// Null when the window cannot be created. The EditState already exists when the EditBox is
// constructed, because WM_NCCREATE is sent during CreateWindowEx.
EditBox* EditBox::Create(Control& parent, std::string_view textAnsi) {
  RegisterEditClass();
  Handle h = CreateWindowEx(WS_EX_CLIENTEDGE, kEditClass, textAnsi,
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 100, 21, parent.handle());
  return h ? new EditBox(h) : nullptr;
}

// Null when the control behind the handle is of another kind.
EditBox* EditBox::FromHandle(Handle h) {
  return dynamic_cast<EditBox*>(Control::FromHandle(h));
}

LResult EditBox::Default(Message& msg) {
  if (msg.message == OCM_COMMAND && HiWord(msg.wParam) == EN_CHANGE) {
    if (onChange) {
      // Calls a copy, so the handler may replace onChange, or delete the box, while it runs. No
      // member is touched after the call.
      Notify call = onChange;
      call(*this);
    }
    return 0;
  }
  return CallPrevious(msg);
}

int EditBox::selectionStart() const {
  EditState* s = StateOf(handle());
  return s ? SelectionStart(*s) : 0;
}

int EditBox::selectionEnd() const {
  EditState* s = StateOf(handle());
  return s ? SelectionEnd(*s) : 0;
}

int EditBox::caret() const {
  EditState* s = StateOf(handle());
  return s ? s->caret : 0;
}

void EditBox::SetSelection(int start, int end) {
  SendMessage(handle(), EM_SETSEL, static_cast<WParam>(static_cast<std::intptr_t>(start)),
              static_cast<LParam>(end));
}

std::string EditBox::selectedText() const {
  EditState* s = StateOf(handle());
  return s ? Selected(handle(), *s) : std::string();
}

void EditBox::ReplaceSelection(std::string_view ansi) {
  // The view need not end in a zero, but EM_REPLACESEL reads a zero-terminated string, so a zero
  // inside the text ends it there. SendMessage returns only after the message is handled, so the
  // copy lives long enough.
  std::string copy(ansi);
  SendMessage(handle(), EM_REPLACESEL, 0, reinterpret_cast<LParam>(copy.c_str()));
}

void EditBox::Cut() {
  SendMessage(handle(), WM_CUT);
}

void EditBox::Copy() {
  SendMessage(handle(), WM_COPY);
}

void EditBox::Paste() {
  SendMessage(handle(), WM_PASTE);
}

bool EditBox::doubleBuffered() const {
  EditState* s = StateOf(handle());
  return s && s->doubleBuffered;
}

// Applies to later typing and pasting only: text already in the box stays, and ReplaceSelection
// and WM_SETTEXT are not filtered.
void EditBox::SetExcludedChars(std::string_view chars, std::string_view reasonAnsi) {
  if (EditState* s = StateOf(handle())) {
    s->excluded = chars;
    s->excludedReason = reasonAnsi;
  }
}

void EditBox::SetDoubleBuffered(bool on) {
  if (EditState* s = StateOf(handle())) s->doubleBuffered = on;
  Invalidate();
}

}  // namespace gui
