// Window frames as the toolkit draws them: child borders and edges, and the frame and caption
// of top-level windows on hosts without a window manager of their own.

#include <algorithm>

#include "platform/gui/Canvas.h"
#include "platform/gui/Colour.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Styles.h"
#include "platform/gui/WindowStore.h"

namespace gui::detail {

namespace {

// Caption parts in window coordinates, with 0, 0 at the outer corner. Drawing and hit testing both
// take them from LayoutCaption, so a button reacts exactly where it is painted. A part that is
// absent stays an empty rectangle, which contains no point.
struct CaptionLayout {
  Rect band;  // the caption bar (empty without a caption)
  Rect icon;
  Rect close;
  Rect maximize;
  Rect minimize;
};

int FrameThickness(const WindowRec& w) {
  // Tested from the thickest frame down, since a window may carry several of these bits; the first
  // match wins.
  if (w.style & WS_THICKFRAME) return 4;
  if ((w.style & WS_DLGFRAME) || (w.exStyle & WS_EX_DLGMODALFRAME)) return 3;
  return (w.style & WS_BORDER) ? 1 : 0;
}

CaptionLayout LayoutCaption(const WindowRec& w) {
  CaptionLayout out;
  // WS_CAPTION is more than one bit, so all of them must be set; a plain border or dialog frame
  // shares some and has no caption.
  if (w.isChild() || (w.style & WS_CAPTION) != WS_CAPTION) return out;
  int f = FrameThickness(w);
  bool tool = (w.exStyle & WS_EX_TOOLWINDOW) != 0;
  // One pixel is taken off for the separator line that DrawCaption paints just below the band.
  int height = (tool ? 15 : 19) - 1;
  out.band = {f, f, w.rect.Width() - f, f + height};
  int bw = tool ? 12 : 16;
  int bh = tool ? 11 : 14;
  // For a sizeable window 400 wide with all buttons, the band is 4, 4 to 396, 22 and y is 6. From
  // right = 394, close spans 378 to 394, maximise 360 to 376 and minimise 344 to 360.
  int y = out.band.top + (height - bh) / 2;
  int right = out.band.right - 2;
  if (w.style & WS_SYSMENU) {
    out.close = Rect::FromSize(right - bw, y, bw, bh);
    right = out.close.left - 2;
    // Either bit lays out both buttons; DrawCaption greys the one whose bit is missing.
    if (!tool && (w.style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX))) {
      out.maximize = Rect::FromSize(right - bw, y, bw, bh);
      out.minimize = Rect::FromSize(out.maximize.left - bw, y, bw, bh);
    }
    if (!tool)
      out.icon = Rect::FromSize(out.band.left + 2, out.band.top + (height - 16) / 2, 16, 16);
  }
  return out;
}

void DrawGlyphButton(Canvas& c, Rect r, int kind, bool enabled, bool maximized) {
  c.DrawEdge(r, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST);
  Colour ink = SystemColour(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  // Glyphs are placed from the button's centre, so the same offsets serve both button sizes.
  int cx = r.left + r.Width() / 2;
  int cy = r.top + r.Height() / 2;
  switch (kind) {
    case HTCLOSE:
      // Seven rows, each with a two-pixel dash on either diagonal; the dashes meet at i = 0 and
      // form the cross.
      for (int i = -3; i <= 3; ++i) {
        c.FillRect(Rect::FromSize(cx + i - 1, cy + i, 2, 1), ink);
        c.FillRect(Rect::FromSize(cx - i - 1, cy + i, 2, 1), ink);
      }
      break;
    case HTMAXBUTTON:
      if (maximized) {
        // Two overlapping windows: the rear one is framed first, then the front one is filled with
        // the face colour to hide the lines behind it before its own frame and title line are
        // drawn.
        c.FrameRect(Rect::FromSize(cx - 2, cy - 4, 6, 5), ink);
        c.FillRect(Rect::FromSize(cx - 4, cy - 1, 6, 5), SystemColour(COLOR_BTNFACE));
        c.FrameRect(Rect::FromSize(cx - 4, cy - 1, 6, 5), ink);
        c.FillRect(Rect::FromSize(cx - 4, cy - 1, 6, 1), ink);
      } else {
        c.FrameRect(Rect::FromSize(cx - 4, cy - 4, 9, 8), ink);
        c.FillRect(Rect::FromSize(cx - 4, cy - 3, 9, 1), ink);
      }
      break;
    default:  // minimise
      c.FillRect(Rect::FromSize(cx - 4, cy + 2, 6, 2), ink);
      break;
  }
}

void DrawCaption(WindowRec& w, Canvas& c, const CaptionLayout& layout) {
  bool active = S().active == w.handle;
  Colour from = SysColour(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
  Colour to = SysColour(active ? COLOR_GRADIENTACTIVECAPTION : COLOR_GRADIENTINACTIVECAPTION);
  const Rect& band = layout.band;
  // Kept at 1 or more because it divides the column offset below.
  int width = std::max(1, band.Width());
  for (int x = band.left; x < band.right; ++x) {
    // The gradient is painted in one-pixel columns, with t running from 0 to just under 1. In a
    // band 392 wide, column 196 has t = 0.5, so a channel going from 0 to 200 is 100 there.
    double t = static_cast<double>(x - band.left) / width;
    auto mix = [t](std::uint8_t a, std::uint8_t b) {
      return static_cast<std::uint8_t>(a + (b - a) * t);
    };
    Colour col = Rgb(mix(RedOf(from), RedOf(to)), mix(GreenOf(from), GreenOf(to)),
                     mix(BlueOf(from), BlueOf(to)));
    c.FillRect({x, band.top, x + 1, band.bottom}, col);
  }
  c.FillRect({band.left, band.bottom, band.right, band.bottom + 1}, SystemColour(COLOR_BTNFACE));

  int textLeft = band.left + 3;
  if (!layout.icon.Empty()) {
    IconHandle icon = w.icon;
    if (!icon) {
      // A window without an icon shows its owner's; with neither, the text starts at the left edge
      // as if there were no icon place.
      if (WindowRec* owner = Find(w.owner)) icon = owner->icon;
    }
    if (icon) {
      c.DrawIcon(icon, layout.icon);
      textLeft = layout.icon.right + 3;
    }
  }
  int textRight = band.right - 2;
  // Maximise needs no test: it is laid out together with minimise, which lies further left. In the
  // 400 wide example the text ends at 342.
  for (const Rect* b : {&layout.minimize, &layout.close}) {
    if (!b->Empty()) textRight = std::min(textRight, b->left - 2);
  }
  Font font;
  font.style = kFontBold;
  c.SetFont(font);
  c.SetTextColour(SystemColour(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
  c.SetTransparentText(true);
  Rect text{textLeft, band.top, textRight, band.bottom};
  c.DrawText(w.text, text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);

  if (!layout.close.Empty()) DrawGlyphButton(c, layout.close, HTCLOSE, true, false);
  if (!layout.maximize.Empty()) {
    DrawGlyphButton(c, layout.maximize, HTMAXBUTTON, (w.style & WS_MAXIMIZEBOX) != 0,
                    (w.style & WS_MAXIMIZE) != 0);
    DrawGlyphButton(c, layout.minimize, HTMINBUTTON, (w.style & WS_MINIMIZEBOX) != 0, false);
  }
}

}  // namespace

// Paints from the outside in. Each step leaves in r the part still free, so the order of the steps
// is the order of the rings on screen.
void DrawFrame(WindowRec& w, Canvas& c) {
  Rect r = Rect::FromSize(0, 0, w.rect.Width(), w.rect.Height());
  if (w.style & (WS_THICKFRAME | WS_DLGFRAME) || (w.exStyle & WS_EX_DLGMODALFRAME)) {
    c.DrawEdge(r, EDGE_RAISED, BF_RECT | BF_ADJUST);
    // The raised edge has used two pixels; the rest of the thickness is flat lines, two for a
    // sizeable frame and one for a dialog frame.
    int rest = FrameThickness(w) - 2;
    Colour border = SystemColour(w.isChild() ? COLOR_BTNFACE : COLOR_ACTIVEBORDER);
    for (int i = 0; i < rest; ++i) {
      c.FrameRect(r, border);
      r = r.Inflate(-1, -1);
    }
  } else if (w.style & WS_BORDER) {
    c.FrameRect(r, SystemColour(COLOR_WINDOWFRAME));
    r = r.Inflate(-1, -1);
  }
  CaptionLayout layout = LayoutCaption(w);
  if (!layout.band.Empty()) {
    DrawCaption(w, c, layout);
    // Skips the separator line under the caption, so an inner edge starts below it.
    r.top = layout.band.bottom + 1;
  }
  if (w.exStyle & WS_EX_CLIENTEDGE) c.DrawEdge(r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  if (w.exStyle & WS_EX_STATICEDGE) c.DrawEdge(r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
}

// Takes a point in window coordinates. The client area is tested first, then the caption's parts
// before the band that holds them, and the sizing borders last.
int FrameHitTest(WindowRec& w, Point p) {
  Rect outer = Rect::FromSize(0, 0, w.rect.Width(), w.rect.Height());
  if (!outer.Contains(p)) return HTNOWHERE;
  Rect in = FrameInsets(w);
  Rect client{in.left, in.top, outer.right - in.right, outer.bottom - in.bottom};
  if (client.Contains(p)) return HTCLIENT;
  CaptionLayout layout = LayoutCaption(w);
  if (layout.close.Contains(p)) return HTCLOSE;
  if (layout.maximize.Contains(p)) return HTMAXBUTTON;
  if (layout.minimize.Contains(p)) return HTMINBUTTON;
  if (layout.icon.Contains(p)) return HTSYSMENU;
  if (layout.band.Contains(p)) return HTCAPTION;
  // A maximised window, a child or one with a fixed frame has no sizing zones, and its frame
  // answers HTBORDER.
  if ((w.style & WS_THICKFRAME) && !(w.style & WS_MAXIMIZE) && !w.isChild()) {
    constexpr int kCorner = 16;
    int f = FrameThickness(w);
    bool left = p.x < f;
    bool right = p.x >= outer.right - f;
    bool top = p.y < f;
    bool bottom = p.y >= outer.bottom - f;
    // Corners reach 16 pixels along each edge although the frame is only 4 thick, which makes them
    // easier to grab. At 10, 2 the answer is HTTOPLEFT; at 20, 2 it is HTTOP.
    bool nearLeft = p.x < kCorner;
    bool nearRight = p.x >= outer.right - kCorner;
    bool nearTop = p.y < kCorner;
    bool nearBottom = p.y >= outer.bottom - kCorner;
    if ((top && nearLeft) || (left && nearTop)) return HTTOPLEFT;
    if ((top && nearRight) || (right && nearTop)) return HTTOPRIGHT;
    if ((bottom && nearLeft) || (left && nearBottom)) return HTBOTTOMLEFT;
    if ((bottom && nearRight) || (right && nearBottom)) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
  }
  return HTBORDER;
}

}  // namespace gui::detail
