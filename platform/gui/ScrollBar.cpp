/*
 * Converts range, page and position into pixel rectangles along the bar, and pixels back into a
 * part or a position. The helpers think in length and thickness, so the same formulas serve both
 * orientations, and Span maps the result to a rectangle. Thumb is the centre of it: HitTest, Paint
 * and PositionAtThumbOffset all start from its rectangle, so what is drawn and what the mouse hits
 * agree. Nothing is cached, so a changed field takes effect at the next call.
 */
#include "platform/gui/ScrollBar.h"

#include <algorithm>

#include "platform/gui/Canvas.h"
#include "platform/gui/Colour.h"

namespace gui::detail {

namespace {

// Pixels. Also the shortest track that gets a thumb at all.
constexpr int kMinThumb = 8;

int Length(const ScrollBar& bar) {
  return bar.vertical ? bar.bounds.Height() : bar.bounds.Width();
}

int Thickness(const ScrollBar& bar) {
  return bar.vertical ? bar.bounds.Width() : bar.bounds.Height();
}

// Arrow buttons are square until the bar is too short for two of them, then they share its length:
// thickness 16 and length 20 give 10 each and no track.
int ArrowLength(const ScrollBar& bar) {
  return std::min(Thickness(bar), Length(bar) / 2);
}

// A rectangle from `from` to `to` pixels along the bar, across its whole thickness.
Rect Span(const ScrollBar& bar, int from, int to) {
  const Rect& b = bar.bounds;
  return bar.vertical ? Rect{b.left, b.top + from, b.right, b.top + to}
                      : Rect{b.left + from, b.top, b.left + to, b.bottom};
}

// The classic track is a dither of button face and highlight; this is its average.
Colour TrackColour() {
  Colour face = SysColour(COLOR_SCROLLBAR);
  Colour light = SysColour(COLOR_BTNHIGHLIGHT);
  // The channels are halved before narrowing, since a sum such as 200 + 255 does not fit in a
  // byte.
  return Rgb(static_cast<std::uint8_t>((RedOf(face) + RedOf(light)) / 2),
             static_cast<std::uint8_t>((GreenOf(face) + GreenOf(light)) / 2),
             static_cast<std::uint8_t>((BlueOf(face) + BlueOf(light)) / 2));
}

void DrawButton(Canvas& canvas, Rect r, bool flat, bool pressed) {
  if (pressed) {
    canvas.FillRect(r, SystemColour(COLOR_BTNFACE));
    canvas.FrameRect(r, SystemColour(COLOR_BTNSHADOW));
    return;
  }
  canvas.DrawEdge(r, EDGE_RAISED, BF_RECT | BF_MIDDLE | (flat ? BF_FLAT : 0u));
}

}  // namespace

void DrawArrowGlyph(Canvas& canvas, const Rect& r, ArrowDirection direction, bool enabled) {
  Colour ink = SystemColour(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  // A 16 by 16 button gives min(7, 12, 12) = 7, so depth is 4 and the rows are 7, 5, 3 and 1
  // pixels wide. The outer max keeps one pixel where the button is smaller than its margins.
  int span = std::max(1, std::min({7, r.Width() - 4, r.Height() - 4}) | 1);  // odd: a tip pixel
  int depth = (span + 1) / 2;
  int cx = r.left + r.Width() / 2;
  int cy = r.top + r.Height() / 2;
  for (int i = 0; i < depth; ++i) {
    int half = depth - 1 - i;  // the widest row first
    switch (direction) {
      case ArrowDirection::Down:
        canvas.FillRect({cx - half, cy - depth / 2 + i, cx + half + 1, cy - depth / 2 + i + 1},
                        ink);
        break;
      case ArrowDirection::Up:
        canvas.FillRect({cx - half, cy + depth / 2 - i, cx + half + 1, cy + depth / 2 - i + 1},
                        ink);
        break;
      case ArrowDirection::Right:
        canvas.FillRect({cx - depth / 2 + i, cy - half, cx - depth / 2 + i + 1, cy + half + 1},
                        ink);
        break;
      case ArrowDirection::Left:
        canvas.FillRect({cx + depth / 2 - i, cy - half, cx + depth / 2 - i + 1, cy + half + 1},
                        ink);
        break;
    }
  }
}

// The last position that still fills the page: range 100 and page 30 give 70. It is 0 when
// everything fits.
int ScrollBar::maxPosition() const {
  return std::max(0, range - page);
}

Rect ScrollBar::BackArrow() const {
  return Span(*this, 0, ArrowLength(*this));
}

Rect ScrollBar::ForwardArrow() const {
  return Span(*this, Length(*this) - ArrowLength(*this), Length(*this));
}

Rect ScrollBar::Track() const {
  return Span(*this, ArrowLength(*this), Length(*this) - ArrowLength(*this));
}

// The thumb's share of the track is page / range, and its offset is position / maxPosition() of
// the travel left over. Length 200 and thickness 16 leave a track of 168; with range 100, page 25
// and position 30 the thumb is 42 long, travel is 126, the offset 126 * 30 / 75 = 50 and the start
// 66.
Rect ScrollBar::Thumb() const {
  int track = Length(*this) - 2 * ArrowLength(*this);
  // Past this line range and maxPosition() are both above 0, which the two divisions below need.
  if (range <= page || range <= 0 || track < kMinThumb) return {};
  int thumb = std::max(kMinThumb, static_cast<int>(static_cast<long long>(track) * page / range));
  thumb = std::min(thumb, track);
  int travel = track - thumb;
  // The clamp keeps the thumb inside the track even if position is out of date after range or page
  // changed.
  int offset = static_cast<int>(static_cast<long long>(travel) *
                                std::clamp(position, 0, maxPosition()) / maxPosition());
  int start = ArrowLength(*this) + offset;
  return Span(*this, start, start + thumb);
}

ScrollPart ScrollBar::HitTest(Point p) const {
  if (!bounds.Contains(p)) return ScrollPart::None;
  if (BackArrow().Contains(p)) return ScrollPart::LineBack;
  if (ForwardArrow().Contains(p)) return ScrollPart::LineForward;
  Rect thumb = Thumb();
  // With no thumb there is nothing to page through, so the track answers None, while the arrows
  // above are still reported.
  if (thumb.Empty()) return ScrollPart::None;
  if (thumb.Contains(p)) return ScrollPart::Thumb;
  bool before = vertical ? p.y < thumb.top : p.x < thumb.left;
  return before ? ScrollPart::PageBack : ScrollPart::PageForward;
}

// The inverse of Thumb's offset. `edge` counts from the start of the track, not of the bar. With
// travel 126 and maxPosition() 75, edge 50 gives (3750 + 63) / 126 = 30.
int ScrollBar::PositionAtThumbOffset(int edge) const {
  Rect thumb = Thumb();
  if (thumb.Empty()) return 0;
  int thumbLength = vertical ? thumb.Height() : thumb.Width();
  int travel = Length(*this) - 2 * ArrowLength(*this) - thumbLength;
  // A track of exactly kMinThumb is filled by its thumb, which leaves no travel to divide by.
  if (travel <= 0) return 0;
  edge = std::clamp(edge, 0, travel);
  // Rounded, so that a thumb dragged back to where it was gives the position it had.
  return static_cast<int>((static_cast<long long>(edge) * maxPosition() + travel / 2) / travel);
}

void ScrollBar::Paint(Canvas& canvas, bool flat, ScrollPart pressed) const {
  if (bounds.Empty()) return;
  bool enabled = range > page;
  canvas.FillRect(Track(), TrackColour());
  Rect thumb = Thumb();
  // While a page part is held, the track from the thumb to that end is darkened. It follows the
  // current thumb, so it shrinks as the thumb moves up.
  if (!thumb.Empty() && (pressed == ScrollPart::PageBack || pressed == ScrollPart::PageForward)) {
    Rect track = Track();
    Rect part = pressed == ScrollPart::PageBack
                    ? (vertical ? Rect{track.left, track.top, track.right, thumb.top}
                                : Rect{track.left, track.top, thumb.left, track.bottom})
                    : (vertical ? Rect{track.left, thumb.bottom, track.right, track.bottom}
                                : Rect{thumb.right, track.top, track.right, track.bottom});
    canvas.FillRect(part, SystemColour(COLOR_3DDKSHADOW));
  }
  if (!thumb.Empty()) DrawButton(canvas, thumb, flat, false);
  Rect back = BackArrow();
  Rect forward = ForwardArrow();
  DrawButton(canvas, back, flat, pressed == ScrollPart::LineBack);
  DrawButton(canvas, forward, flat, pressed == ScrollPart::LineForward);
  // The glyph of a pressed arrow moves one pixel right and down with its button.
  int shiftBack = pressed == ScrollPart::LineBack ? 1 : 0;
  int shiftForward = pressed == ScrollPart::LineForward ? 1 : 0;
  DrawArrowGlyph(canvas, back.Offset(shiftBack, shiftBack),
                 vertical ? ArrowDirection::Up : ArrowDirection::Left, enabled);
  DrawArrowGlyph(canvas, forward.Offset(shiftForward, shiftForward),
                 vertical ? ArrowDirection::Down : ArrowDirection::Right, enabled);
}

}  // namespace gui::detail
