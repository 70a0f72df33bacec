#pragma once

// The clipboard, as text in the ANSI code page. On the GTK host it is the desktop's clipboard
// (the CLIPBOARD selection), so texts go to and come from other programs; on the headless host
// it is one text in memory that lives as long as the process.

#include <string>
#include <string_view>

namespace gui {

// Puts the text on the clipboard; false when no host is started.
bool SetClipboardText(std::string_view ansi);
// The clipboard's text; empty when it holds none (or no host is started). Characters the ANSI
// code page lacks arrive as "?".
std::string GetClipboardText();

}  // namespace gui
