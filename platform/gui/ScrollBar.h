#pragma once

// Internal: a scroll bar that a control draws inside its own client area, with its hit testing
// and the arithmetic between thumb pixels and scroll positions. Not for use outside platform/gui.

#include <cstdint>

#include "platform/gui/Geometry.h"

namespace gui {
class Canvas;
}

namespace gui::detail {

enum class ScrollPart : std::uint8_t { None, LineBack, PageBack, Thumb, PageForward, LineForward };

enum class ArrowDirection : std::uint8_t { Up, Down, Left, Right };

// A small filled triangle centred in r, as scroll bar and drop-down buttons show it.
void DrawArrowGlyph(Canvas& canvas, const Rect& r, ArrowDirection direction, bool enabled);

// Positions run from 0 to range - page, in the control's units (rows, pixels).
struct ScrollBar {
  Rect bounds;  // empty: the control shows no bar
  bool vertical = true;
  int range = 0;  // units in all
  int page = 0;   // units in view
  int position = 0;

  int maxPosition() const;
  Rect BackArrow() const;
  Rect ForwardArrow() const;
  Rect Track() const;  // between the arrows
  Rect Thumb() const;  // empty when everything is in view
  ScrollPart HitTest(Point p) const;
  // The position that puts the thumb's leading edge at `edge` pixels into the track.
  int PositionAtThumbOffset(int edge) const;
  void Paint(Canvas& canvas, bool flat, ScrollPart pressed) const;
};

}  // namespace gui::detail
