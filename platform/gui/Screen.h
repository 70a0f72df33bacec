#pragma once

// The screen, the keyboard state and the system metrics, as the current host reports them.

#include "platform/gui/Geometry.h"

namespace gui {

// Pixels per logical inch: always 96. Window coordinates, sizes and font heights are logical
// pixels; on a screen of more dots per inch the host enlarges every window to match, so a
// layout made for 96 dpi keeps its proportions at any resolution.
int ScreenLogPixelsX();
int ScreenLogPixelsY();
Size ScreenSize();  // logical pixels

// The mouse position on the screen, as last reported by the host.
Point GetCursorPos();

// Negative (high bit set) while the key (VK_*) is held down; bit 0 toggles for lock keys. As of
// the input message being handled, so a handler sees the modifiers that came with its key.
short GetKeyState(int vk);
// The same as the host reports it this moment (ahead of the messages still queued).
short GetAsyncKeyState(int vk);
// MK_SHIFT, MK_CONTROL and MK_ALT for the modifier keys held now.
unsigned GetShiftState();

// System metrics (logical pixels).
constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3,
              SM_CYCAPTION = 4, SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CXDLGFRAME = 7,
              SM_CYDLGFRAME = 8, SM_CXICON = 11, SM_CYICON = 12, SM_CXFRAME = 32, SM_CYFRAME = 33,
              SM_CXDOUBLECLK = 36, SM_CYDOUBLECLK = 37, SM_CXEDGE = 45, SM_CYEDGE = 46,
              SM_CXSMICON = 49, SM_CYSMICON = 50, SM_CYSMCAPTION = 51;
int GetSystemMetrics(int index);  // 0 for an unknown index

// Milliseconds within which a second press counts as a double click.
unsigned GetDoubleClickTime();

}  // namespace gui
