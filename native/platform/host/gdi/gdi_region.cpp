// Regions as banded lists of non-overlapping rectangles, and the boolean
// operations of CombineRgn over them.
#include "platform/host/gdi/gdi_state.h"
#include "platform/host/control/vd_fault.h"
#include "platform/host/vd_gdi_internal.h"

#include <algorithm>

namespace vdesk {
namespace gdi {

namespace {

// Each pair is half-open: first is inside, second is just outside.
typedef std::vector<std::pair<LONG, LONG>> Spans;

// The x spans of `rects` that cover the whole band [y0, y1), merged.
Spans SpansInBand(const std::vector<RECT>& rects, LONG y0, LONG y1) {
  Spans spans;
  // A band must not contain a rectangle edge in its interior. CombineRects cuts at every top and
  // bottom, so each rectangle covers a band fully or not at all.
  for (const RECT& r : rects)
    if (r.top <= y0 && r.bottom >= y1 && r.left < r.right) spans.push_back({r.left, r.right});
  std::sort(spans.begin(), spans.end());
  Spans merged;
  for (const auto& s : spans) {
    // Touching spans merge as well: {0, 5} and {5, 9} become {0, 9}. The max keeps a nested span
    // from shortening the outer one.
    if (!merged.empty() && s.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, s.second);
    else
      merged.push_back(s);
  }
  return merged;
}

bool InSpans(const Spans& spans, LONG x) {
  for (const auto& s : spans)
    if (x >= s.first && x < s.second) return true;
  return false;
}

// RGN_COPY would fall to the default, but CombineRgn handles it before getting here.
bool Keep(bool a, bool b, int mode) {
  switch (mode) {
    case RGN_AND: return a && b;
    case RGN_OR: return a || b;
    case RGN_XOR: return a != b;
    case RGN_DIFF: return a && !b;
    default: return a;
  }
}

// Between two neighbouring edges membership cannot change, so testing the left edge decides the
// whole piece. With RGN_DIFF, a = {0, 10} and b = {4, 6} give the edges 0, 4, 6, 10; the middle
// piece is dropped, leaving {0, 4} and {6, 10}.
Spans CombineSpans(const Spans& a, const Spans& b, int mode) {
  std::vector<LONG> xs;
  for (const auto& s : a) {
    xs.push_back(s.first);
    xs.push_back(s.second);
  }
  for (const auto& s : b) {
    xs.push_back(s.first);
    xs.push_back(s.second);
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  Spans out;
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    if (!Keep(InSpans(a, xs[i]), InSpans(b, xs[i]), mode)) continue;
    // Joins kept pieces that touch, so cuts at inner edges do not show in the result.
    if (!out.empty() && out.back().second == xs[i])
      out.back().second = xs[i + 1];
    else
      out.push_back({xs[i], xs[i + 1]});
  }
  return out;
}

void AddEdges(const std::vector<RECT>& rects, std::vector<LONG>* ys) {
  for (const RECT& r : rects) {
    // Empty rectangles cover nothing, so their edges would only add needless cuts.
    if (r.left >= r.right || r.top >= r.bottom) continue;
    ys->push_back(r.top);
    ys->push_back(r.bottom);
  }
}

}  // namespace

// Cuts the plane into bands at every top and bottom edge, combines the x spans in each band, and
// stacks the results from top to bottom. An OR of {0, 0, 10, 10} and {0, 10, 10, 20} yields two
// bands with the span {0, 10}, which join into {0, 0, 10, 20}. EqualRgn and RegionType rely on
// this joined form.
std::vector<RECT> CombineRects(const std::vector<RECT>& a, const std::vector<RECT>& b, int mode) {
  std::vector<LONG> ys;
  AddEdges(a, &ys);
  AddEdges(b, &ys);
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<RECT> out;
  Spans previous;
  size_t previousStart = 0;  // first rect of the band above
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    Spans spans =
        CombineSpans(SpansInBand(a, ys[i], ys[i + 1]), SpansInBand(b, ys[i], ys[i + 1]), mode);
    // A band equal to the one right above it only makes that one taller.
    bool extend = !out.empty() && spans == previous && out.back().bottom == ys[i];
    if (extend) {
      // The band above may hold several rectangles, and all of them have to grow together.
      for (size_t k = previousStart; k < out.size(); ++k) out[k].bottom = ys[i + 1];
      continue;
    }
    previousStart = out.size();
    for (const auto& s : spans) out.push_back(RECT{s.first, ys[i], s.second, ys[i + 1]});
    // After an empty band this is empty too, so a matching band further down starts new rectangles
    // instead of stretching across the gap.
    previous = spans;
    if (spans.empty()) previousStart = out.size();
  }
  return out;
}

// Every rectangle moves by the same amount, so order and banding are preserved.
std::vector<RECT> OffsetRects(const std::vector<RECT>& a, LONG dx, LONG dy) {
  std::vector<RECT> out = a;
  for (RECT& r : out) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
  }
  return out;
}

bool RectsContain(const std::vector<RECT>& rects, LONG x, LONG y) {
  for (const RECT& r : rects)
    if (Contains(r, x, y)) return true;
  return false;
}

namespace {

std::vector<RECT> OneRect(int x1, int y1, int x2, int y2) {
  // Windows orders the corners itself.
  RECT r = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  // No area gives an empty list, which RegionType reports as NULLREGION. Corners (10, 10) and (2,
  // 4) give {2, 4, 10, 10}.
  if (r.left == r.right || r.top == r.bottom) return {};
  return {r};
}

}  // namespace

RECT BoundingBox(const std::vector<RECT>& rects) {
  if (rects.empty()) return RECT{0, 0, 0, 0};
  RECT box = rects[0];
  for (const RECT& r : rects) {
    box.left = std::min(box.left, r.left);
    box.top = std::min(box.top, r.top);
    box.right = std::max(box.right, r.right);
    box.bottom = std::max(box.bottom, r.bottom);
  }
  return box;
}

}  // namespace gdi

namespace internal {

bool RegionContains(HRGN region, LONG x, LONG y) {
  auto lock = gdi::Lock();
  gdi::RegionObj* r = gdi::Find(gdi::St().regions, region);
  return r && gdi::RectsContain(r->rects, x, y);
}

bool RegionBox(HRGN region, RECT* box) {
  auto lock = gdi::Lock();
  gdi::RegionObj* r = gdi::Find(gdi::St().regions, region);
  if (!r || !box) return false;
  *box = gdi::BoundingBox(r->rects);
  return true;
}

bool IsRegion(HRGN region) {
  auto lock = gdi::Lock();
  return gdi::Find(gdi::St().regions, region) != nullptr;
}

}  // namespace internal
}  // namespace vdesk

using namespace vdesk;
using namespace vdesk::gdi;

HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2) {
  if (ShouldFail(Fault::CreateRectRgn)) return nullptr;
  auto lock = Lock();
  // A rectangle without area still gets a live handle, which can serve as the destination of
  // CombineRgn.
  return NewRegion(OneRect(x1, y1, x2, y2));
}

HRGN WINAPI CreateRectRgnIndirect(const RECT* lprect) {
  if (!lprect) return nullptr;
  return CreateRectRgn(lprect->left, lprect->top, lprect->right, lprect->bottom);
}

// The destination must already exist, and its old contents are replaced.
int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode) {
  auto lock = Lock();
  State& s = St();
  RegionObj* dst = Find(s.regions, hrgnDst);
  RegionObj* a = Find(s.regions, hrgnSrc1);
  if (!dst || !a || iMode < RGN_AND || iMode > RGN_COPY) return ERROR;
  // Copying is settled before the second source is looked up, so that handle may be null in this
  // mode.
  if (iMode == RGN_COPY) {
    dst->rects = a->rects;
    return RegionType(dst->rects);
  }
  RegionObj* b = Find(s.regions, hrgnSrc2);
  if (!b) return ERROR;
  // The result is built in a separate list before it is assigned, so the destination may also be
  // one of the sources.
  dst->rects = CombineRects(a->rects, b->rects, iMode);
  return RegionType(dst->rects);
}

int WINAPI GetRgnBox(HRGN hrgn, LPRECT lprc) {
  auto lock = Lock();
  RegionObj* r = Find(St().regions, hrgn);
  if (!r || !lprc) return ERROR;
  *lprc = BoundingBox(r->rects);
  return RegionType(r->rects);
}

BOOL WINAPI PtInRegion(HRGN hrgn, int x, int y) {
  return internal::RegionContains(hrgn, x, y) ? TRUE : FALSE;
}

BOOL WINAPI EqualRgn(HRGN hrgn1, HRGN hrgn2) {
  auto lock = Lock();
  RegionObj* a = Find(St().regions, hrgn1);
  RegionObj* b = Find(St().regions, hrgn2);
  // ERROR is 0, the same as FALSE, so a dead handle reads as not equal.
  if (!a || !b) return ERROR;
  // Both are in canonical banded form, so equal sets have equal lists.
  if (a->rects.size() != b->rects.size()) return FALSE;
  for (size_t i = 0; i < a->rects.size(); ++i) {
    const RECT& p = a->rects[i];
    const RECT& q = b->rects[i];
    if (p.left != q.left || p.top != q.top || p.right != q.right || p.bottom != q.bottom)
      return FALSE;
  }
  return TRUE;
}

int WINAPI OffsetRgn(HRGN hrgn, int x, int y) {
  auto lock = Lock();
  RegionObj* r = Find(St().regions, hrgn);
  if (!r) return ERROR;
  r->rects = OffsetRects(r->rects, x, y);
  return RegionType(r->rects);
}

BOOL WINAPI SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom) {
  auto lock = Lock();
  RegionObj* r = Find(St().regions, hrgn);
  if (!r) return FALSE;
  // The handle stays the same and only its rectangles change. Corners without area empty the
  // region and still return TRUE.
  r->rects = OneRect(left, top, right, bottom);
  return TRUE;
}
