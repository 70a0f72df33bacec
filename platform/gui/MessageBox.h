#pragma once

// The modal message box: a fixed dialog window with a caption, the text and its buttons (OK;
// OK and Cancel; Yes, No and Cancel; Yes and No, captioned in Russian as the programs speak),
// centred on its owner (or the screen). It runs a nested loop until a button is clicked, Enter
// or Space presses the focused one, Escape or the close button cancels (answering OK for the box
// that has only OK; doing nothing for Yes and No), and answers the button's id. The owner (and
// every other top-level window of the program) is disabled meanwhile. The box is wide enough
// for a window manager's title bar to show the whole caption. Under GTK its window title is the
// caption, so it can be found by it.

#include <string_view>

#include "platform/gui/Messages.h"
#include "platform/gui/Types.h"

namespace gui {

// Answers IDOK, IDCANCEL, IDYES or IDNO. Other button sets of `type` show OK alone; icon bits
// are ignored. Answers 0 when no host is started.
int MessageBox(Handle owner, std::string_view textAnsi, std::string_view captionAnsi,
               unsigned type = MB_OK);

}  // namespace gui
