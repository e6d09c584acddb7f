// The virtual screen: monitors, the scripted screen content, the default
// desktop picture, the pixels the library painted into its windows, and the
// composition of both that screen copies see.
#include "platform/host/gdi/gdi_state.h"
#include "platform/host/vd_gdi_internal.h"
#include "platform/host/vd_internal.h"

#include <algorithm>
#include <cstring>

namespace vdesk {
namespace gdi {

namespace {

// Keeps the picture of a simulated desktop: one pixel buffer spanning the bounding box of the
// monitors, plus separate pixel stores for windows. The layout comes first, because UseMonitors
// sizes and blackens the buffer that fills, pixel writes and the default picture then draw on.
// Compose copies that buffer and lays the visible windows over it from bottom to top; the composed
// readers return this mix, while ScreenPixel reads the buffer alone. The data sits in the shared
// State, and helpers such as Compose and PixelsOf leave taking the lock to their callers.
const LONG DEFAULT_WIDTH = 1920;
const LONG DEFAULT_HEIGHT = 1080;

RECT BoundingBox(const std::vector<RECT>& rects) {
  // Starting from the first rectangle rather than from zeros keeps the origin out of the box when
  // no monitor touches it.
  RECT box = rects.empty() ? RECT{0, 0, 0, 0} : rects[0];
  for (const RECT& r : rects) {
    box.left = std::min(box.left, r.left);
    box.top = std::min(box.top, r.top);
    box.right = std::max(box.right, r.right);
    box.bottom = std::max(box.bottom, r.bottom);
  }
  return box;
}

// Replaces the layout and discards the old content. Empty or inverted rectangles are dropped, so
// later code can rely on positive monitor sizes. Monitors at 0..1920 by 0..1080 and -1280..0 by
// 0..1024 give a box 3200 wide and 1080 high; the strip under the smaller one has pixels in the
// buffer but belongs to no monitor.
void UseMonitors(State& s, const std::vector<RECT>& monitors) {
  s.screen.monitors.clear();
  for (const RECT& r : monitors)
    if (r.right > r.left && r.bottom > r.top) s.screen.monitors.push_back(r);
  s.screen.virt = BoundingBox(s.screen.monitors);
  size_t w = static_cast<size_t>(s.screen.virt.right - s.screen.virt.left);
  size_t h = static_cast<size_t>(s.screen.virt.bottom - s.screen.virt.top);
  s.screen.px.assign(w * h, BLACK);
}

// The returned pointer is shifted so that it is indexed with the virtual-screen x itself: with
// virt.left at -1280, index -1280 is the first pixel of the row. Nothing is checked here, so
// callers must clip y and x to the virtual screen first.
Pixel* ScreenRow(Screen& sc, LONG y) {
  LONG w = sc.virt.right - sc.virt.left;
  return sc.px.data() + static_cast<size_t>(y - sc.virt.top) * w - sc.virt.left;
}

void FillOnMonitors(State& s, const RECT& rect, Pixel color) {
  // Stored pixels are 0x00RRGGBB, so a stray top byte must not get in.
  color &= 0x00FFFFFF;
  for (const RECT& m : s.screen.monitors) {
    RECT r;
    if (!Intersect(rect, m, &r)) continue;
    for (LONG y = r.top; y < r.bottom; ++y)
      std::fill(ScreenRow(s.screen, y) + r.left, ScreenRow(s.screen, y) + r.right, color);
  }
}

// The default picture: window-like boxes as fractions of the monitor, the
// later ones on top.
struct DesktopBox {
  int left, top, width, height;  // per mille of the monitor
  Pixel title;
};
const DesktopBox DESKTOP_BOXES[] = {
    {70, 90, 400, 450, 0x2A5CAA},
    {340, 300, 440, 500, 0x7A2A8C},
    {700, 70, 230, 260, 0x2E8B57},
};
const LONG TITLE_HEIGHT = 22;
const LONG TASKBAR_HEIGHT = 30;

// Takes coordinates relative to the box. The tests run from the outside in: border, title bar,
// text, then plain background, so the border also wins over the title bar.
Pixel BoxPixel(LONG x, LONG y, LONG bw, LONG bh, int index, Pixel title) {
  if (x == 0 || y == 0 || x == bw - 1 || y == bh - 1) return 0x202020;
  if (y < TITLE_HEIGHT) {
    // Close button at the right of the title bar.
    if (x >= bw - 20 && x < bw - 6 && y >= 4 && y < 18) return 0xC8C8C8;
    return title;
  }
  LONG by = y - TITLE_HEIGHT - 8;
  if (by >= 0 && x >= 10 && x < bw - 10) {
    LONG line = by / 14;
    LONG inLine = by % 14;
    LONG len = (bw - 20) * (40 + ((line * 37 + index * 11) % 10) * 5) / 100;
    // Text-like stripes: words of varying length separated by gaps.
    LONG wordLen = 18 + ((line * 13 + index * 7) % 5) * 6;
    if (inLine < 6 && x - 10 < len && (x - 10) % wordLen < wordLen - 6) return 0x303030;
  }
  return 0xF4F4F4;
}

}  // namespace

namespace {

// Every Reset paints the default picture: keep it once per monitor size.
const std::vector<Pixel>& DefaultPicture(LONG w, LONG h) {
  // The cache has no lock of its own. References handed out stay valid when other sizes are added,
  // because map nodes do not move.
  static std::map<std::pair<LONG, LONG>, std::vector<Pixel>> pictures;
  std::vector<Pixel>& picture = pictures[{w, h}];
  if (picture.empty()) {
    picture.resize(static_cast<size_t>(w) * h);
    for (LONG y = 0; y < h; ++y)
      for (LONG x = 0; x < w; ++x)
        picture[static_cast<size_t>(y) * w + x] = DefaultDesktopPixel(x, y, w, h);
  }
  return picture;
}

void PaintDefault(State& s) {
  for (const RECT& m : s.screen.monitors) {
    LONG w = m.right - m.left, h = m.bottom - m.top;
    const std::vector<Pixel>& picture = DefaultPicture(w, h);
    // Copied row by row, since a row of the buffer is as wide as the whole virtual screen and may
    // be longer than a row of this monitor.
    for (LONG y = 0; y < h; ++y)
      std::memcpy(ScreenRow(s.screen, m.top + y) + m.left,
                  picture.data() + static_cast<size_t>(y) * w, w * sizeof(Pixel));
  }
}

}  // namespace

void SetDefaultScreen(State& s) {
  // Must precede PaintDefault, which paints only the monitors already in the state, into a buffer
  // already sized for them.
  UseMonitors(s, {RECT{0, 0, DEFAULT_WIDTH, DEFAULT_HEIGHT}});
  PaintDefault(s);
}

// The bounding box is not enough as a test: with monitors of unequal size it also holds points
// that no monitor shows.
bool OnMonitor(const Screen& sc, LONG x, LONG y) {
  for (const RECT& m : sc.monitors)
    if (Contains(m, x, y)) return true;
  return false;
}

std::vector<RECT> WindowClipRects(HWND hwnd, LONG width, LONG height) {
  std::vector<RECT> whole = {RECT{0, 0, width, height}};
  HRGN region = internal::WindowRegion(hwnd);
  RegionObj* r = region ? Find(St().regions, region) : nullptr;
  if (!r) return whole;
  // Intersecting with the whole window keeps a region that reaches past the window from clipping
  // to coordinates outside its pixel store.
  return CombineRects(r->rects, whole, RGN_AND);
}

// Creates the store on first use and reallocates it when the size differs. The returned reference
// stays good while the entry is in the map, but pixel pointers taken before a resize do not.
WindowPixels& PixelsOf(HWND hwnd, LONG width, LONG height) {
  WindowPixels& wp = St().windowPixels[hwnd];
  if (wp.width == width && wp.height == height) return wp;
  // A resized window keeps what it painted where the old and new overlap.
  WindowPixels resized;
  resized.width = width;
  resized.height = height;
  const size_t count = static_cast<size_t>(width) * height;
  if (!resized.px.Allocate(count) || !resized.painted.Allocate(count)) {
    // Nothing to draw into: the window stays as it was and paints nowhere.
    resized.width = resized.height = 0;
  }
  for (LONG y = 0; y < std::min(resized.height, wp.height); ++y)
    for (LONG x = 0; x < std::min(resized.width, wp.width); ++x) {
      size_t from = static_cast<size_t>(y) * wp.width + x;
      size_t to = static_cast<size_t>(y) * resized.width + x;
      resized.px[to] = wp.px[from];
      resized.painted[to] = wp.painted[from];
      // The count is rebuilt from the copied overlap, so painted pixels cut off by shrinking no
      // longer count.
      resized.paintedCount += wp.painted[from];
    }
  // The move swaps the arrays, so the old pixels are freed when resized goes out of scope.
  wp = std::move(resized);
  return wp;
}

void Compose(const RECT& rect, Pixel* out, size_t stride) {
  State& s = St();
  Screen& sc = s.screen;
  LONG w = rect.right - rect.left;
  for (LONG y = rect.top; y < rect.bottom; ++y) {
    Pixel* row = out + static_cast<size_t>(y - rect.top) * stride;
    // Black goes in first because the rectangle may reach beyond the virtual screen, where nothing
    // else writes.
    std::fill(row, row + w, BLACK);
    if (y < sc.virt.top || y >= sc.virt.bottom) continue;
    // Only the columns shared with the virtual screen are copied. For a rectangle from -10 to 30
    // on a screen starting at 0, 30 pixels land at offset 10 of the row.
    LONG x0 = std::max(rect.left, sc.virt.left), x1 = std::min(rect.right, sc.virt.right);
    if (x0 < x1)
      std::memcpy(row + (x0 - rect.left), ScreenRow(sc, y) + x0, (x1 - x0) * sizeof(Pixel));
  }
  if (s.windowPixels.empty()) return;
  std::vector<HWND> windows = internal::TopLevelWindowsTopFirst();
  // The list is topmost first, so it is walked backwards and higher windows overwrite lower ones.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    HWND hwnd = *it;
    auto found = s.windowPixels.find(hwnd);
    if (found == s.windowPixels.end() || !internal::WindowIsOurs(hwnd) ||
        !internal::WindowVisible(hwnd))
      continue;
    RECT wr;
    if (!internal::WindowScreenRect(hwnd, &wr)) continue;
    WindowPixels& wp = found->second;
    // The window may have changed size since its store was made; taking the smaller extent keeps
    // reads inside the store.
    LONG ww = std::min(wr.right - wr.left, wp.width), wh = std::min(wr.bottom - wr.top, wp.height);
    for (const RECT& local : WindowClipRects(hwnd, ww, wh)) {
      RECT on = {local.left + wr.left, local.top + wr.top, local.right + wr.left,
                 local.bottom + wr.top};
      RECT r;
      if (!Intersect(on, rect, &r)) continue;
      for (LONG y = r.top; y < r.bottom; ++y) {
        Pixel* row = out + static_cast<size_t>(y - rect.top) * stride - rect.left;
        // May wrap below zero, which is harmless in unsigned arithmetic: at the top row of a
        // window whose left is 100, adding x = 100 brings the index back to 0. Unpainted pixels
        // are skipped below, so what lies underneath shows through.
        size_t base = static_cast<size_t>(y - wr.top) * wp.width - wr.left;
        for (LONG x = r.left; x < r.right; ++x)
          if (wp.painted[base + x]) row[x] = wp.px[base + x];
      }
    }
  }
}

}  // namespace gdi

using namespace gdi;

void SetScreen(const RECT& rect) { SetMonitors({rect}); }

// Leaves the new screen black; the default picture is not painted here. Window stores are
// untouched.
void SetMonitors(const std::vector<RECT>& monitors) {
  auto lock = Lock();
  UseMonitors(St(), monitors);
}

std::vector<RECT> Monitors() {
  auto lock = Lock();
  return St().screen.monitors;
}

RECT PrimaryMonitor() {
  auto lock = Lock();
  const Screen& sc = St().screen;
  // The first monitor that survived the empty-rectangle filter counts as primary.
  return sc.monitors.empty() ? RECT{0, 0, 0, 0} : sc.monitors[0];
}

RECT VirtualScreen() {
  auto lock = Lock();
  return St().screen.virt;
}

void FillScreen(const RECT& rect, Pixel color) {
  auto lock = Lock();
  FillOnMonitors(St(), rect, color);
}

void SetScreenPixel(LONG x, LONG y, Pixel color) {
  auto lock = Lock();
  Screen& sc = St().screen;
  if (OnMonitor(sc, x, y)) ScreenRow(sc, y)[x] = color & 0x00FFFFFF;
}

void SetScreenPixels(const RECT& rect, const std::vector<Pixel>& pixels) {
  auto lock = Lock();
  Screen& sc = St().screen;
  LONG w = rect.right - rect.left, h = rect.bottom - rect.top;
  // Too few pixels means nothing is written at all, while surplus ones are ignored. Pixels that
  // fall outside the monitors are skipped one by one.
  if (w <= 0 || h <= 0 || pixels.size() < static_cast<size_t>(w) * h) return;
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x)
      if (OnMonitor(sc, rect.left + x, rect.top + y))
        ScreenRow(sc, rect.top + y)[rect.left + x] =
            pixels[static_cast<size_t>(y) * w + x] & 0x00FFFFFF;
}

Pixel ScreenPixel(LONG x, LONG y) {
  auto lock = Lock();
  Screen& sc = St().screen;
  return OnMonitor(sc, x, y) ? ScreenRow(sc, y)[x] : BLACK;
}

Pixel ComposedPixel(LONG x, LONG y) {
  auto lock = Lock();
  Pixel p = BLACK;
  Compose(RECT{x, y, x + 1, y + 1}, &p, 1);
  return p;
}

std::vector<Pixel> ComposedPixels(const RECT& rect) {
  auto lock = Lock();
  // An inverted rectangle is treated as empty and yields an empty vector.
  LONG w = std::max<LONG>(0, rect.right - rect.left), h = std::max<LONG>(0, rect.bottom - rect.top);
  std::vector<Pixel> out(static_cast<size_t>(w) * h);
  if (!out.empty()) Compose(rect, out.data(), w);
  return out;
}

void PaintDefaultDesktop() {
  auto lock = Lock();
  PaintDefault(St());
}

// Depends only on its arguments, which is what lets DefaultPicture cache the result by size. The
// taskbar is tested first and so covers any box that reaches it.
Pixel DefaultDesktopPixel(LONG x, LONG y, LONG w, LONG h) {
  if (w <= 0 || h <= 0) return BLACK;
  if (y >= h - TASKBAR_HEIGHT) {
    if (y == h - TASKBAR_HEIGHT) return 0x9A9A9A;
    // A start button at the left.
    if (x >= 4 && x < 80 && y >= h - TASKBAR_HEIGHT + 4 && y < h - 4) return 0x3C8C3C;
    return 0x505050;
  }
  // Runs from the last box to the first, so the first hit is the topmost box.
  for (int i = static_cast<int>(sizeof(DESKTOP_BOXES) / sizeof(DESKTOP_BOXES[0])) - 1; i >= 0;
       --i) {
    const DesktopBox& b = DESKTOP_BOXES[i];
    // On a 1920 by 1080 monitor box 0 starts at 134, 97 and measures 768 by 486, with fractions
    // cut off.
    LONG left = w * b.left / 1000, top = h * b.top / 1000;
    LONG bw = w * b.width / 1000, bh = h * b.height / 1000;
    if (x >= left && x < left + bw && y >= top && y < top + bh)
      return BoxPixel(x - left, y - top, bw, bh, i, b.title);
  }
  // Background: a vertical blue gradient with a faint horizontal drift.
  DWORD r = 16 + 40 * y / h;
  DWORD g = 60 + 70 * y / h + 20 * x / w;
  DWORD bl = 120 + 90 * y / h;
  // No masking is needed, as each channel stays below 256 for points on the monitor. The centre of
  // 1920 by 1080 would give 36, 105, 165, or 0x2469A5.
  return (r << 16) | (g << 8) | bl;
}

// The separate painted marks tell a pixel painted black from one never painted, since both hold
// zero.
Pixel WindowPixel(HWND hwnd, LONG x, LONG y) {
  auto lock = Lock();
  auto it = St().windowPixels.find(hwnd);
  if (it == St().windowPixels.end()) return VD_NOT_PAINTED;
  const WindowPixels& wp = it->second;
  if (x < 0 || y < 0 || x >= wp.width || y >= wp.height) return VD_NOT_PAINTED;
  size_t i = static_cast<size_t>(y) * wp.width + x;
  return wp.painted[i] ? wp.px[i] : VD_NOT_PAINTED;
}

bool WindowPainted(HWND hwnd) { return WindowPaintedCount(hwnd) > 0; }

size_t WindowPaintedCount(HWND hwnd) {
  auto lock = Lock();
  auto it = St().windowPixels.find(hwnd);
  return it == St().windowPixels.end() ? 0 : it->second.paintedCount;
}

namespace internal {

void ForgetWindowPixels(HWND hwnd) {
  auto lock = Lock();
  St().windowPixels.erase(hwnd);
}

RECT PrimaryScreenRect() { return PrimaryMonitor(); }
RECT VirtualScreenRect() { return VirtualScreen(); }

int MonitorCount() {
  auto lock = Lock();
  return static_cast<int>(St().screen.monitors.size());
}

std::vector<RECT> MonitorRects() { return Monitors(); }

}  // namespace internal
}  // namespace vdesk
