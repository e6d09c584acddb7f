// Drawing with pens and brushes: Rectangle and FillRect.
#include "platform/host/gdi/gdi_state.h"

#include <utility>

namespace vdesk {
namespace gdi {
namespace {

// The pattern of a styled one-pixel pen along its path: `on` pixels of the
// pen colour, then `off` pixels of the background (or untouched in
// transparent mode), repeating. The phase runs on around corners.
struct DashPattern {
  int style;
  int on;
  int off;
};
const DashPattern DASH_PATTERNS[] = {
    {PS_DOT, 3, 3},
    {PS_DASH, 18, 6},
    {PS_DASHDOT, 9, 6},  // drawn as dash and gap only
    {PS_DASHDOTDOT, 9, 3},
};

const DashPattern* PatternOf(const PenObj& pen) {
  if (pen.width > 1) return nullptr;  // wide pens are solid
  for (const DashPattern& d : DASH_PATTERNS)
    if (d.style == pen.style) return &d;
  return nullptr;
}

// The outline of [left, right) x [top, bottom) on x = left..right-1 and
// y = top..bottom-1, clockwise from the top-left corner, each pixel once.
void Outline(Target& t, const DcObj& dc, const PenObj& pen, LONG left, LONG top, LONG right,
             LONG bottom) {
  const DashPattern* dash = PatternOf(pen);
  int step = 0;
  auto plot = [&](LONG x, LONG y) {
    bool on = !dash || step % (dash->on + dash->off) < dash->on;
    ++step;
    if (on)
      t.Put(x, y, pen.color);
    else if (dc.bkMode == OPAQUE)
      t.Put(x, y, dc.bkColor);
  };
  LONG r = right - 1, b = bottom - 1;
  if (r < left || b < top) return;
  if (r == left || b == top) {
    for (LONG y = top; y <= b; ++y)
      for (LONG x = left; x <= r; ++x) plot(x, y);
    return;
  }
  for (LONG x = left; x < r; ++x) plot(x, top);
  for (LONG y = top; y < b; ++y) plot(r, y);
  for (LONG x = r; x > left; --x) plot(x, b);
  for (LONG y = b; y > top; --y) plot(left, y);
}

}  // namespace
}  // namespace gdi
}  // namespace vdesk

using namespace vdesk;
using namespace vdesk::gdi;

BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  auto lock = Lock();
  State& s = St();
  DcObj* dc = Find(s.dcs, hdc);
  Target t;
  if (!dc || !TargetOf(hdc, &t)) return FALSE;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  PenObj* pen = Find(s.pens, dc->pen);
  BrushObj* brush = Find(s.brushes, dc->brush);
  bool outlined = pen && pen->style != PS_NULL;
  if (brush && !brush->hollow) {
    // Without an outline GDI fills one pixel less to the right and bottom.
    RECT inside = outlined ? RECT{left + 1, top + 1, right - 1, bottom - 1}
                           : RECT{left, top, right - 1, bottom - 1};
    if (inside.left < inside.right && inside.top < inside.bottom) t.Fill(inside, brush->color);
  }
  if (!outlined) return TRUE;
  LONG inset = pen->style == PS_INSIDEFRAME ? 0 : -(pen->width - 1) / 2;
  for (int ring = 0; ring < pen->width; ++ring) {
    LONG d = inset + ring;
    Outline(t, *dc, *pen, left + d, top + d, right - d, bottom - d);
  }
  return TRUE;
}

int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  if (!lprc) return 0;
  auto lock = Lock();
  State& s = St();
  BrushObj* brush = Find(s.brushes, hbr);
  Target t;
  if (!brush || !TargetOf(hDC, &t)) return 0;
  if (!brush->hollow) t.Fill(*lprc, brush->color);
  return 1;
}
