#pragma once

// Window style, extended style and class style bits (the classic values).

namespace gui {

// ---- Window styles ----
constexpr unsigned WS_OVERLAPPED = 0x00000000;
constexpr unsigned WS_POPUP = 0x80000000;
constexpr unsigned WS_CHILD = 0x40000000;  // lives in its parent's client area
constexpr unsigned WS_MINIMIZE = 0x20000000;
constexpr unsigned WS_VISIBLE = 0x10000000;
constexpr unsigned WS_DISABLED = 0x08000000;
// Accepted for compatibility; painting always draws a parent first and its children over it.
constexpr unsigned WS_CLIPSIBLINGS = 0x04000000;
constexpr unsigned WS_CLIPCHILDREN = 0x02000000;
constexpr unsigned WS_MAXIMIZE = 0x01000000;
constexpr unsigned WS_CAPTION = 0x00C00000;  // WS_BORDER | WS_DLGFRAME
constexpr unsigned WS_BORDER = 0x00800000;   // single-line border
constexpr unsigned WS_DLGFRAME = 0x00400000;
constexpr unsigned WS_VSCROLL = 0x00200000;
constexpr unsigned WS_HSCROLL = 0x00100000;
constexpr unsigned WS_SYSMENU = 0x00080000;     // caption carries the close button
constexpr unsigned WS_THICKFRAME = 0x00040000;  // sizeable frame
// The same two bits mean different things for child and top-level windows.
constexpr unsigned WS_GROUP = 0x00020000;        // child: starts a group
constexpr unsigned WS_TABSTOP = 0x00010000;      // child: keyboard navigation stops here
constexpr unsigned WS_MINIMIZEBOX = 0x00020000;  // top level: minimise button
constexpr unsigned WS_MAXIMIZEBOX = 0x00010000;  // top level: maximise button
constexpr unsigned WS_OVERLAPPEDWINDOW =
    WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// ---- Extended window styles ----
constexpr unsigned WS_EX_DLGMODALFRAME = 0x00000001;
constexpr unsigned WS_EX_TOPMOST = 0x00000008;
constexpr unsigned WS_EX_TRANSPARENT = 0x00000020;  // siblings below show through
constexpr unsigned WS_EX_TOOLWINDOW =
    0x00000080;  // small caption; a top level gets no taskbar button
constexpr unsigned WS_EX_WINDOWEDGE = 0x00000100;
constexpr unsigned WS_EX_CLIENTEDGE = 0x00000200;  // sunken edge around the client area
constexpr unsigned WS_EX_CONTROLPARENT = 0x00010000;
constexpr unsigned WS_EX_STATICEDGE = 0x00020000;
constexpr unsigned WS_EX_APPWINDOW = 0x00040000;
constexpr unsigned WS_EX_LAYERED = 0x00080000;  // constant opacity, SetLayeredWindowAlpha

// ---- Button styles ----
constexpr unsigned BS_PUSHBUTTON = 0x0000;
constexpr unsigned BS_DEFPUSHBUTTON = 0x0001;
constexpr unsigned BS_FLAT = 0x8000;

// ---- Static (text) styles ----
constexpr unsigned SS_LEFT = 0x0000;
constexpr unsigned SS_CENTER = 0x0001;
constexpr unsigned SS_RIGHT = 0x0002;
constexpr unsigned SS_NOPREFIX = 0x0080;  // "&" shows as itself

// ---- Class styles ----
constexpr unsigned CS_VREDRAW = 0x0001;  // repaint everything when the height changes
constexpr unsigned CS_HREDRAW = 0x0002;  // ... when the width changes
constexpr unsigned CS_DBLCLKS = 0x0008;  // the class receives double-click messages

}  // namespace gui
