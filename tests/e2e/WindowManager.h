#pragma once

// What a window manager does for the user that xdotool cannot: kept apart
// from the tests because Xlib's macros clash with GoogleTest's names.

namespace wm {

// The close button of a window's frame: WM_DELETE_WINDOW to its client.
// False when the display cannot be opened or the message not sent.
bool RequestClose(unsigned long window);

}  // namespace wm
