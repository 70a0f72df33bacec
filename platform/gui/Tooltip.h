#pragma once

// The process-wide balloon tooltip. One topmost tooltip window serves every control; each
// control that has a hint is one tool of it, covering the control's client area. When the mouse
// rests over a tool (half a second) the balloon shows the tool's text next to the mouse, whether
// or not the program is active; it hides when the mouse leaves the tool, on a button press, or
// after ten seconds. A tool goes away with its window.

#include <string>
#include <string_view>

#include "platform/gui/Types.h"

namespace gui {

class Tooltip {
 public:
  // The tooltip, created on first use (owned by the application window when there is one).
  static Tooltip& Instance();
  // The tooltip if it exists, without creating it.
  static Tooltip* Existing();

  Handle handle() const { return handle_; }

  // Makes the window's client area a tool with this text (ANSI), or changes the text of an
  // existing tool. An empty text removes the tool.
  void AddTool(Handle window, std::string_view textAnsi);
  void RemoveTool(Handle window);
  bool HasTool(Handle window) const;
  std::string ToolText(Handle window) const;
  int ToolCount() const;

  // Shows a balloon with this text (ANSI) pointing at the window's lower left, the way an edit
  // box says why it refused a character. The window need not be a tool; the balloon hides as
  // any other does, or when the window goes.
  void ShowBalloon(Handle window, std::string_view textAnsi);
  // Hides the balloon if it is showing for this window.
  void HideBalloon(Handle window);

  // The tool (or the window of ShowBalloon) whose balloon is showing, 0 when none is.
  Handle shownTool() const { return shownTool_; }

  Tooltip(const Tooltip&) = delete;
  Tooltip& operator=(const Tooltip&) = delete;

 private:
  explicit Tooltip(Handle h) : handle_(h) {}
  friend struct TooltipAccess;
  Handle handle_;
  Handle shownTool_ = 0;
};

}  // namespace gui
