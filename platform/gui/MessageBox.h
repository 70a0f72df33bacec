#pragma once

// The modal message box: a fixed dialog window with a caption, the text and one OK button,
// centred on its owner (or the screen). It runs a nested loop until OK is clicked, Enter, Space
// or Escape is pressed, or the box is closed; the owner (and every other top-level window of the
// program) is disabled meanwhile. Under GTK its window title is the caption, so it can be found
// by it.

#include <string_view>

#include "platform/gui/Messages.h"
#include "platform/gui/Types.h"

namespace gui {

// Answers IDOK. Only the single OK button (MB_OK) exists; other button bits of `type` are not
// offered and are ignored, as are icon bits. Answers 0 when no host is started.
int MessageBox(Handle owner, std::string_view textAnsi, std::string_view captionAnsi,
               unsigned type = MB_OK);

}  // namespace gui
