#pragma once

// Window message numbers and the codes they carry. The numbers are the classic ones, because
// components compare them directly.

#include "platform/gui/Types.h"

namespace gui {

// ---- Window lifetime, geometry, state ----
constexpr unsigned WM_NULL = 0x0000;
constexpr unsigned WM_CREATE = 0x0001;     // lParam: const CreateStruct*
constexpr unsigned WM_DESTROY = 0x0002;    // children are destroyed after their parent's WM_DESTROY
constexpr unsigned WM_MOVE = 0x0003;       // lParam: client-area origin (x low, y high)
constexpr unsigned WM_SIZE = 0x0005;       // wParam: SIZE_*; lParam: client width low, height high
constexpr unsigned WM_ACTIVATE = 0x0006;   // wParam low word: WA_*; lParam: the other window
constexpr unsigned WM_SETFOCUS = 0x0007;   // wParam: window that lost the focus (or 0)
constexpr unsigned WM_KILLFOCUS = 0x0008;  // wParam: window that gains the focus (or 0)
constexpr unsigned WM_ENABLE = 0x000A;     // wParam: new enabled state
constexpr unsigned WM_SETREDRAW = 0x000B;  // wParam: 0 suspends painting, 1 resumes and repaints
// WM_SETTEXT: lParam const char* (ANSI); wParam 0 for a zero-terminated text, otherwise the
// text's length plus one, so that a text holding NUL bytes arrives whole.
constexpr unsigned WM_SETTEXT = 0x000C;
constexpr unsigned WM_GETTEXT = 0x000D;  // wParam: buffer size; lParam: char*; result: length
constexpr unsigned WM_GETTEXTLENGTH = 0x000E;
constexpr unsigned WM_PAINT = 0x000F;
constexpr unsigned WM_CLOSE = 0x0010;       // default handling destroys the window
constexpr unsigned WM_QUIT = 0x0012;        // wParam: exit code; never dispatched to a window
constexpr unsigned WM_ERASEBKGND = 0x0014;  // wParam: Canvas*; result non-zero: erased
constexpr unsigned WM_SHOWWINDOW = 0x0018;  // wParam: shown (1) or hidden (0)
constexpr unsigned WM_SETCURSOR = 0x0020;   // wParam: window under the mouse; lParam low: hit code
constexpr unsigned WM_NEXTDLGCTL = 0x0028;  // wParam 0: next tab stop, 1: previous
constexpr unsigned WM_SETFONT = 0x0030;     // sent after the window's font has changed
constexpr unsigned WM_NOTIFY = 0x004E;      // wParam: control id; lParam: NotifyHeader*
constexpr unsigned WM_STYLECHANGED = 0x007D;  // wParam: GWL_STYLE or GWL_EXSTYLE
constexpr unsigned WM_SETICON = 0x0080;       // wParam: ICON_SMALL/ICON_BIG; lParam: IconHandle
constexpr unsigned WM_NCCREATE = 0x0081;
constexpr unsigned WM_NCDESTROY = 0x0082;  // the last message a window receives
constexpr unsigned WM_NCHITTEST = 0x0084;  // lParam: screen position; result: HT*
constexpr unsigned WM_NCPAINT = 0x0085;    // wParam: Canvas* covering the whole window
constexpr unsigned WM_NCACTIVATE = 0x0086;
constexpr unsigned WM_GETDLGCODE = 0x0087;  // wParam: the key (VK_*); result: DLGC_*
constexpr unsigned WM_NCMOUSEMOVE = 0x00A0;
constexpr unsigned WM_NCLBUTTONDOWN = 0x00A1;
constexpr unsigned WM_NCLBUTTONUP = 0x00A2;
constexpr unsigned WM_NCLBUTTONDBLCLK = 0x00A3;

// ---- Keyboard ----
// wParam: virtual-key code (VK_*); lParam: repeat count in bits 0..15, bit 30 previous state.
constexpr unsigned WM_KEYDOWN = 0x0100;
constexpr unsigned WM_KEYUP = 0x0101;
constexpr unsigned WM_CHAR = 0x0102;        // wParam: one ANSI (Windows-1251) character
constexpr unsigned WM_SYSKEYDOWN = 0x0104;  // keys pressed with Alt held
constexpr unsigned WM_SYSKEYUP = 0x0105;
constexpr unsigned WM_SYSCHAR = 0x0106;

// ---- Commands, timers, scrolling ----
constexpr unsigned WM_COMMAND = 0x0111;  // wParam: id low, notification code high; lParam: control
constexpr unsigned WM_SYSCOMMAND = 0x0112;  // wParam: SC_*
constexpr unsigned WM_TIMER = 0x0113;       // wParam: timer id
constexpr unsigned WM_HSCROLL = 0x0114;
constexpr unsigned WM_VSCROLL = 0x0115;

// ---- Mouse ----
// wParam: key-state word (MK_*; for the wheel, the distance in the high 16 bits, signed, one
// notch = WHEEL_DELTA); lParam: position (x low, y high, signed) in client coordinates, except
// the wheel, which carries screen coordinates.
constexpr unsigned WM_MOUSEMOVE = 0x0200;
constexpr unsigned WM_LBUTTONDOWN = 0x0201;
constexpr unsigned WM_LBUTTONUP = 0x0202;
constexpr unsigned WM_LBUTTONDBLCLK = 0x0203;  // only for classes with CS_DBLCLKS
constexpr unsigned WM_RBUTTONDOWN = 0x0204;
constexpr unsigned WM_RBUTTONUP = 0x0205;
constexpr unsigned WM_RBUTTONDBLCLK = 0x0206;
constexpr unsigned WM_MBUTTONDOWN = 0x0207;
constexpr unsigned WM_MBUTTONUP = 0x0208;
constexpr unsigned WM_MBUTTONDBLCLK = 0x0209;
constexpr unsigned WM_MOUSEWHEEL = 0x020A;
constexpr unsigned WM_CAPTURECHANGED = 0x0215;  // lParam: the window gaining the capture
constexpr unsigned WM_MOUSELEAVE = 0x02A3;      // sent when the mouse leaves the window

// ---- Private ranges ----
constexpr unsigned WM_USER = 0x0400;  // private messages of a window class
// Notifications a parent reflects back to the control that sent them (OCM_BASE + message).
constexpr unsigned OCM_BASE = 0x2000;
constexpr unsigned OCM_COMMAND = OCM_BASE + WM_COMMAND;
constexpr unsigned OCM_NOTIFY = OCM_BASE + WM_NOTIFY;
constexpr unsigned WM_APP = 0x8000;

// ---- Parameter codes ----
constexpr unsigned SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2;
constexpr unsigned WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;
constexpr unsigned ICON_SMALL = 0, ICON_BIG = 1;

// WM_SYSCOMMAND codes. SC_DRAGMOVE moves the window with the mouse as a drag of its caption.
constexpr unsigned SC_SIZE = 0xF000, SC_MOVE = 0xF010, SC_DRAGMOVE = 0xF012, SC_MINIMIZE = 0xF020,
                   SC_MAXIMIZE = 0xF030, SC_CLOSE = 0xF060, SC_RESTORE = 0xF120;

// WM_NCHITTEST results.
constexpr int HTERROR = -2, HTTRANSPARENT = -1, HTNOWHERE = 0, HTCLIENT = 1, HTCAPTION = 2,
              HTSYSMENU = 3, HTMINBUTTON = 8, HTMAXBUTTON = 9, HTLEFT = 10, HTRIGHT = 11,
              HTTOP = 12, HTTOPLEFT = 13, HTTOPRIGHT = 14, HTBOTTOM = 15, HTBOTTOMLEFT = 16,
              HTBOTTOMRIGHT = 17, HTBORDER = 18, HTCLOSE = 20;

// WM_GETDLGCODE answers: which keys a control wants for itself, so keyboard navigation leaves
// them alone. DLGC_WANTARROWS covers the arrow keys and Page Up / Page Down.
constexpr unsigned DLGC_WANTARROWS = 0x0001, DLGC_WANTTAB = 0x0002, DLGC_WANTALLKEYS = 0x0004,
                   DLGC_HASSETSEL = 0x0008, DLGC_DEFPUSHBUTTON = 0x0010,
                   DLGC_UNDEFPUSHBUTTON = 0x0020, DLGC_WANTCHARS = 0x0080, DLGC_STATIC = 0x0100,
                   DLGC_BUTTON = 0x2000;

// Button notifications (WM_COMMAND high word) and messages.
constexpr unsigned BN_CLICKED = 0;
constexpr unsigned BM_GETSTATE = 0x00F2;  // result: BST_PUSHED when shown pressed, BST_FOCUS
constexpr unsigned BM_SETSTATE = 0x00F3;  // wParam: show pressed (1) or not (0)
constexpr unsigned BM_CLICK = 0x00F5;     // click the button as the user would
constexpr unsigned BST_PUSHED = 0x0004, BST_FOCUS = 0x0008;

// WM_NOTIFY header, the first member of every notification record.
struct NotifyHeader {
  Handle hwndFrom = 0;
  unsigned idFrom = 0;
  int code = 0;
};
constexpr int NM_CLICK = -2, NM_DBLCLK = -3, NM_RETURN = -4, NM_RCLICK = -5, NM_SETFOCUS = -7,
              NM_KILLFOCUS = -8, NM_CUSTOMDRAW = -12;

// Message box types and answers.
constexpr unsigned MB_OK = 0x0000, MB_OKCANCEL = 0x0001, MB_YESNOCANCEL = 0x0003, MB_YESNO = 0x0004,
                   MB_TYPEMASK = 0x000F, MB_ICONINFORMATION = 0x0040, MB_ICONQUESTION = 0x0020;
constexpr int IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7;

}  // namespace gui
