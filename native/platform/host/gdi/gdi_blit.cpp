// Bitmaps and pixel transfer: device-dependent and monochrome bitmaps,
// drawing targets of DCs, BitBlt, GetDIBits/SetDIBits, GetPixel/SetPixel.
#include "platform/host/gdi/gdi_state.h"
#include "platform/host/control/vd_fault.h"
#include "platform/host/vd_internal.h"
#include "platform/host/win32/w32_kernel.h"
#include "platform/host/control/vd_world.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vdesk {
namespace gdi {

namespace {

// Bitmaps larger than this are refused as an allocation failure would.
const uint64_t MAX_BITMAP_PIXELS = 1ull << 28;

// DIB rows are padded to 32 bits: 10 pixels at 24 bits are 240 bits, which round up to 8 words, so
// 32 bytes. The width is widened first so that the product is not computed in 32 bits.
size_t DibStride(LONG width, WORD bpp) {
  return ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
}

// The rectangle a window DC draws in, in screen coordinates, and the
// window rectangle.
bool WindowOrigin(const DcObj& dc, RECT* window, RECT* area) {
  // Both rectangles are in screen coordinates. The difference of their top-left corners is what
  // turns DC coordinates into positions in the window's pixel buffer; for a whole-window DC it is
  // zero.
  if (!internal::WindowScreenRect(dc.hwnd, window)) return false;
  if (dc.wholeWindow) {
    *area = *window;
    return true;
  }
  return internal::WindowClientScreenRect(dc.hwnd, area);
}

}  // namespace

// x and y are DC coordinates. The clip test is the only bounds check here, so clip must never
// reach outside the buffer once dx and dy are added.
void Target::Put(LONG x, LONG y, Pixel p) {
  if (!RectsContain(clip, x, y)) return;
  size_t i = static_cast<size_t>(y + dy) * width + (x + dx);
  px[i] = bpp == 1 ? ToMono(p) : p;
  // The painted flag keeps paintedCount a count of distinct pixels: drawing over a pixel again
  // does not raise it.
  if (window && !window->painted[i]) {
    window->painted[i] = 1;
    window->paintedCount++;
  }
}

void Target::Fill(const RECT& rect, Pixel p) {
  // Converted once up front, as the loops below write the value as it is.
  if (bpp == 1) p = ToMono(p);
  for (const RECT& c : clip) {
    RECT r;
    if (!Intersect(rect, c, &r)) continue;
    for (LONG y = r.top; y < r.bottom; ++y) {
      // Buffer index of DC column 0 in this row, so adding a DC x coordinate gives the pixel
      // directly.
      size_t base = static_cast<size_t>(y + dy) * width + dx;
      std::fill(px + base + r.left, px + base + r.right, p);
      if (window)
        for (LONG x = r.left; x < r.right; ++x)
          if (!window->painted[base + x]) {
            window->painted[base + x] = 1;
            window->paintedCount++;
          }
    }
  }
}

// Resolves a DC to its pixel buffer, the offset from DC to buffer coordinates, and the clip
// rectangles. The result points into storage owned by the state, so use it under the same gdi lock
// and before anything can resize or delete that storage. On false, *t may be partly filled.
bool TargetOf(HDC hdc, Target* t) {
  State& s = St();
  DcObj* dc = Find(s.dcs, hdc);
  if (!dc) return false;
  *t = Target();
  if (dc->type == DcType::Memory) {
    BitmapObj* b = Find(s.bitmaps, dc->bitmap);
    if (!b) return false;
    t->px = b->img.px.data();
    t->width = b->img.width;
    t->height = b->img.height;
    t->bpp = b->img.bpp;
    // A memory DC starts at its bitmap's corner, so the offsets stay 0 and the bitmap's bounds are
    // the clip.
    t->clip = {RECT{0, 0, b->img.width, b->img.height}};
  } else if (dc->type == DcType::Screen) {
    Screen& sc = s.screen;
    t->px = sc.px.data();
    t->width = sc.virt.right - sc.virt.left;
    t->height = sc.virt.bottom - sc.virt.top;
    // The virtual screen may start at negative coordinates. With its left edge at -1280, dx is
    // 1280 and screen x -1280 lands in column 0.
    t->dx = -sc.virt.left;
    t->dy = -sc.virt.top;
    // The buffer spans the bounding box of the monitors, but clipping to the monitors themselves
    // drops drawing in the gaps between them.
    t->clip = CombineRects(sc.monitors, {}, RGN_OR);
  } else {
    RECT wr, area;
    if (!WindowOrigin(*dc, &wr, &area)) return false;
    LONG ww = wr.right - wr.left, wh = wr.bottom - wr.top;
    if (ww <= 0 || wh <= 0) return false;
    WindowPixels& wp = PixelsOf(dc->hwnd, ww, wh);
    // The row arithmetic uses ww as the buffer's width, so pixels kept for another window size
    // cannot be drawn into.
    if (wp.width != ww || wp.height != wh) return false;
    t->px = wp.px.data();
    t->width = ww;
    t->height = wh;
    // For a window at (100, 100) whose client area starts at (104, 123), this gives dx 4 and dy
    // 23: client point (0, 0) is column 4, row 23 of the window's buffer.
    t->dx = area.left - wr.left;
    t->dy = area.top - wr.top;
    t->window = &wp;
    // The window region and the area of the DC, in DC coordinates.
    std::vector<RECT> allowed = WindowClipRects(dc->hwnd, ww, wh);
    RECT areaLocal = {t->dx, t->dy, t->dx + (area.right - area.left),
                      t->dy + (area.bottom - area.top)};
    allowed = CombineRects(allowed, {areaLocal}, RGN_AND);
    // Up to here the rectangles count from the window's corner; the shift makes them count from
    // the DC's origin, as Put, Fill and Blit expect.
    t->clip = OffsetRects(allowed, -t->dx, -t->dy);
  }
  // The DC's own clip region comes last and can only shrink what the surface already allows.
  if (dc->hasClip) t->clip = CombineRects(t->clip, dc->clip.rects, RGN_AND);
  return true;
}

// Memory DCs read their bitmap. Screen and window DCs read the composed screen, not the window's
// own buffer, so a window DC also sees what lies over the window.
bool ReadDcPixel(HDC hdc, LONG x, LONG y, Pixel* out) {
  State& s = St();
  DcObj* dc = Find(s.dcs, hdc);
  if (!dc) return false;
  if (dc->type == DcType::Memory) {
    BitmapObj* b = Find(s.bitmaps, dc->bitmap);
    if (!b || x < 0 || y < 0 || x >= b->img.width || y >= b->img.height) return false;
    *out = b->img.At(x, y);
    return true;
  }
  LONG sx = x, sy = y;
  if (dc->type == DcType::Window) {
    RECT wr, area;
    if (!WindowOrigin(*dc, &wr, &area)) return false;
    sx += area.left;
    sy += area.top;
    // Points outside the DC's area fail even though the screen has a pixel there.
    if (!Contains(area, sx, sy)) return false;
  }
  if (!Contains(s.screen.virt, sx, sy)) return false;
  Compose(RECT{sx, sy, sx + 1, sy + 1}, out, 1);
  return true;
}

}  // namespace gdi
}  // namespace vdesk

using namespace vdesk;
using namespace vdesk::gdi;

namespace {

// Source pixels of a blit: w x h rows, black outside the source.
bool ReadSource(HDC hdc, LONG x, LONG y, LONG w, LONG h, std::vector<Pixel>* out, bool* mono) {
  // Out receives rows of exactly w pixels, and mono tells the caller whether depth conversion may
  // be needed. Requires w and h above 0.
  State& s = St();
  DcObj* dc = Find(s.dcs, hdc);
  if (!dc) return false;
  out->assign(static_cast<size_t>(w) * h, BLACK);
  *mono = false;
  if (dc->type == DcType::Memory) {
    BitmapObj* b = Find(s.bitmaps, dc->bitmap);
    if (!b) return false;
    *mono = b->img.bpp == 1;
    RECT r;
    // No overlap is still a success: the result is simply all black.
    if (!Intersect(RECT{x, y, x + w, y + h}, RECT{0, 0, b->img.width, b->img.height}, &r))
      return true;
    // Copies just the overlapping part of each row. With x = -2, w = 5 and a wide bitmap, r.left
    // is 0, so three pixels go to columns 2 to 4 and columns 0 and 1 stay black.
    for (LONG yy = r.top; yy < r.bottom; ++yy)
      std::memcpy(out->data() + static_cast<size_t>(yy - y) * w + (r.left - x),
                  &b->img.At(r.left, yy), (r.right - r.left) * sizeof(Pixel));
    return true;
  }
  LONG sx = x, sy = y;
  if (dc->type == DcType::Window) {
    RECT wr, area;
    if (!WindowOrigin(*dc, &wr, &area)) return false;
    sx += area.left;
    sy += area.top;
  }
  // The rectangle is not cut to the window's area, so a blit reaching past it picks up the screen
  // around it.
  Compose(RECT{sx, sy, sx + w, sy + h}, out->data(), w);
  return true;
}

// Monochrome pixels are held as BLACK or WHITE words, so one set of bitwise operations serves both
// depths. The inverting codes mask the fourth byte to keep it 0: NOTSRCCOPY of 0x00FF0000 gives
// 0x0000FFFF.
Pixel ApplyRop(DWORD rop, Pixel src, Pixel dst) {
  switch (rop) {
    case SRCCOPY: return src;
    case NOTSRCCOPY: return ~src & 0x00FFFFFF;
    case SRCAND: return src & dst;
    case SRCPAINT: return src | dst;
    case SRCINVERT: return (src ^ dst) & 0x00FFFFFF;
    case BLACKNESS: return BLACK;
    case WHITENESS: return WHITE;
    default: return dst;
  }
}

// For the two codes that ignore the source, Blit never looks up hdcSrc, so it may be null.
bool UsesSource(DWORD rop) { return rop != BLACKNESS && rop != WHITENESS; }

// Keep this list in step with ApplyRop. A code missing here makes BitBlt fail; one listed only
// here would leave the destination unchanged and still report success.
bool KnownRop(DWORD rop) {
  switch (rop) {
    case SRCCOPY:
    case NOTSRCCOPY:
    case SRCAND:
    case SRCPAINT:
    case SRCINVERT:
    case BLACKNESS:
    case WHITENESS: return true;
    default: return false;
  }
}

}  // namespace

HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
  if (ShouldFail(Fault::CreateCompatibleBitmap)) return nullptr;
  auto lock = Lock();
  State& s = St();
  DcObj* dc = Find(s.dcs, hdc);
  if (!dc || cx < 0 || cy < 0) return nullptr;
  // An empty size yields the shared default bitmap, not a new object.
  if (cx == 0 || cy == 0) return s.defaultBitmap;
  // The 64-bit product cannot overflow. 16384 x 16384 is exactly the limit and still passes.
  if (static_cast<uint64_t>(cx) * cy > MAX_BITMAP_PIXELS) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Screen and window DCs give 32-bit bitmaps.
  WORD bpp = 32;
  // A memory DC is compatible with the bitmap it holds: a fresh one holds
  // the monochrome default bitmap, as on Windows.
  if (dc->type == DcType::Memory)
    if (BitmapObj* b = Find(s.bitmaps, dc->bitmap)) bpp = b->img.bpp;
  return NewBitmap(cx, cy, bpp);
}

HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount,
                            const void* lpBits) {
  if (nWidth <= 0 || nHeight <= 0 || nPlanes != 1 || (nBitCount != 1 && nBitCount != 32))
    return nullptr;
  if (static_cast<uint64_t>(nWidth) * nHeight > MAX_BITMAP_PIXELS) return nullptr;
  auto lock = Lock();
  HBITMAP h = NewBitmap(nWidth, nHeight, static_cast<WORD>(nBitCount));
  if (!lpBits) return h;
  Image& img = St().bitmaps[reinterpret_cast<uintptr_t>(h)].img;
  const BYTE* bits = static_cast<const BYTE*>(lpBits);
  // Rows here are padded to 16 bits, unlike the 32 bits of a DIB: 17 monochrome pixels take 4
  // bytes.
  size_t stride = ((static_cast<size_t>(nWidth) * nBitCount + 15) / 16) * 2;
  for (LONG y = 0; y < nHeight; ++y) {
    const BYTE* row = bits + y * stride;
    for (LONG x = 0; x < nWidth; ++x) {
      if (nBitCount == 1) {
        // The leftmost pixel is the highest bit: x = 10 tests mask 0x20 of byte 1.
        img.At(x, y) = (row[x / 8] & (0x80 >> (x % 8))) ? WHITE : BLACK;
      } else {
        const BYTE* p = row + x * 4;
        // The fourth byte is kept, so alpha given by the caller survives in the bitmap.
        img.At(x, y) = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
      }
    }
  }
  return h;
}

namespace {

// BitBlt under the gdi lock; `cost` is the virtual time a copy from the
// screen or a window takes, `after` what runs once it is done.
BOOL Blit(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop, DWORD* cost,
          std::function<void()>* after) {
  auto lock = Lock();
  State& s = St();
  DcObj* dst = Find(s.dcs, hdc);
  if (!dst) return FALSE;
  DcObj* src = UsesSource(rop) ? Find(s.dcs, hdcSrc) : nullptr;
  if (UsesSource(rop) && !src) return FALSE;
  if (src != nullptr && src->type != DcType::Memory) {
    *cost = s.screenCopyCost;
    *after = s.afterScreenCopy;
  }
  if (cx <= 0 || cy <= 0) return TRUE;
  Target t;
  if (!TargetOf(hdc, &t)) return FALSE;

  static thread_local std::vector<Pixel> source;
  bool srcMono = false;
  if (UsesSource(rop) && !ReadSource(hdcSrc, x1, y1, cx, cy, &source, &srcMono)) return FALSE;
  if (!UsesSource(rop)) source.assign(static_cast<size_t>(cx) * cy, BLACK);
  // Depth conversion as GDI does it: monochrome to colour uses the target's
  // text (0) and background (1) colours; colour to monochrome makes the
  // source's background colour white and everything else black.
  if (UsesSource(rop) && srcMono && t.bpp == 32) {
    for (Pixel& p : source) p = p == WHITE ? dst->bkColor : dst->textColor;
  } else if (UsesSource(rop) && !srcMono && t.bpp == 1) {
    for (Pixel& p : source) p = (p & 0x00FFFFFF) == src->bkColor ? WHITE : BLACK;
  }
  RECT dest = {x, y, x + cx, y + cy};
  for (const RECT& c : t.clip) {
    RECT r;
    if (!Intersect(dest, c, &r)) continue;
    for (LONG yy = r.top; yy < r.bottom; ++yy) {
      size_t base = static_cast<size_t>(yy + t.dy) * t.width + t.dx;
      const Pixel* from = source.data() + static_cast<size_t>(yy - y) * cx - x;
      if (rop == SRCCOPY) {
        std::memcpy(t.px + base + r.left, from + r.left, (r.right - r.left) * sizeof(Pixel));
      } else {
        for (LONG xx = r.left; xx < r.right; ++xx)
          t.px[base + xx] = ApplyRop(rop, from[xx], t.px[base + xx]);
      }
      if (t.window)
        for (LONG xx = r.left; xx < r.right; ++xx)
          if (!t.window->painted[base + xx]) {
            t.window->painted[base + xx] = 1;
            t.window->paintedCount++;
          }
    }
  }
  return TRUE;
}

}  // namespace

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  if (ShouldFail(Fault::BitBlt)) return FALSE;
  rop &= ~static_cast<DWORD>(CAPTUREBLT | NOMIRRORBITMAP);
  if (!KnownRop(rop)) return FALSE;
  DWORD cost = 0;
  std::function<void()> after;
  BOOL done = Blit(hdc, x, y, cx, cy, hdcSrc, x1, y1, rop, &cost, &after);
  // The copy holds the screen as it was when it began; the time it takes
  // passes afterwards, outside the gdi lock.
  if (done) internal::SpendVirtualTime(cost);
  if (done && after) after();
  return done;
}

void vdesk::SetScreenCopyCost(DWORD ms) {
  auto lock = Lock();
  // Blit reads this value under the same lock, so a copy sees either the old cost or the new one.
  St().screenCopyCost = ms;
}

void vdesk::AfterScreenCopy(std::function<void()> action) {
  auto lock = Lock();
  St().afterScreenCopy = std::move(action);
}

int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits,
                     LPBITMAPINFO lpbmi, UINT usage) {
  if (ShouldFail(Fault::GetDIBits)) return 0;
  if (!lpbmi || lpbmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || usage != DIB_RGB_COLORS)
    return 0;
  auto lock = Lock();
  State& s = St();
  BitmapObj* b = Find(s.bitmaps, hbm);
  if (!b || !Find(s.dcs, hdc)) return 0;
  const Image& img = b->img;
  BITMAPINFOHEADER& bi = lpbmi->bmiHeader;

  // Without a buffer the call only fills in the header. A zero bit count asks for the bitmap's own
  // format; otherwise just the image size is computed for the caller's format. For 100 x -50 at 24
  // bits that is 300 * 50 = 15000 bytes.
  if (!lpvBits) {
    if (bi.biBitCount == 0) {
      // Describe the bitmap itself.
      bi.biWidth = img.width;
      bi.biHeight = img.height;
      bi.biPlanes = 1;
      bi.biBitCount = img.bpp;
      bi.biCompression = BI_RGB;
      bi.biSizeImage = static_cast<DWORD>(DibStride(img.width, img.bpp) * img.height);
      bi.biClrUsed = 0;
      return img.height;
    }
    if (bi.biWidth <= 0 || bi.biHeight == 0) return 0;
    bi.biSizeImage =
        static_cast<DWORD>(DibStride(bi.biWidth, bi.biBitCount) * std::labs(bi.biHeight));
    return std::labs(bi.biHeight);
  }

  WORD bpp = bi.biBitCount;
  if ((bpp != 1 && bpp != 24 && bpp != 32) || bi.biCompression != BI_RGB) return 0;
  if (bi.biWidth <= 0 || bi.biHeight == 0 || bi.biPlanes != 1) return 0;
  LONG width = bi.biWidth;
  LONG absHeight = std::labs(bi.biHeight);
  bool bottomUp = bi.biHeight > 0;
  size_t stride = DibStride(width, bpp);
  BYTE* bits = static_cast<BYTE*>(lpvBits);
  int lines = 0;
  for (UINT k = 0; k < cLines; ++k) {
    LONG scan = static_cast<LONG>(start + k);
    if (scan >= absHeight) break;
    // A positive height means bottom-up: with height 100, scan 0 is row 99. With a negative
    // height, scan 0 is row 0.
    LONG row = bottomUp ? absHeight - 1 - scan : scan;
    // Rows the bitmap lacks leave their part of the buffer untouched and are not counted in the
    // result.
    if (row >= img.height) continue;
    BYTE* out = bits + k * stride;
    // Clears the row padding, and the 1-bit case below depends on it, as it only ever sets bits.
    std::memset(out, 0, stride);
    for (LONG x = 0; x < width; ++x) {
      // Columns past the bitmap's right edge come out black.
      Pixel p = x < img.width ? img.At(x, row) : BLACK;
      if (bpp == 32) {
        // A device-dependent bitmap's fourth byte comes out as stored: 0
        // for anything copied from the screen.
        out[x * 4] = p & 0xFF;
        out[x * 4 + 1] = (p >> 8) & 0xFF;
        out[x * 4 + 2] = (p >> 16) & 0xFF;
        out[x * 4 + 3] = (p >> 24) & 0xFF;
      } else if (bpp == 24) {
        out[x * 3] = p & 0xFF;
        out[x * 3 + 1] = (p >> 8) & 0xFF;
        out[x * 3 + 2] = (p >> 16) & 0xFF;
      } else if ((img.bpp == 1 ? p : ToMono(p)) == WHITE) {
        out[x / 8] |= 0x80 >> (x % 8);
      }
    }
    ++lines;
  }
  // The size of the whole image in the requested format, even when fewer scan lines were asked
  // for.
  bi.biSizeImage = static_cast<DWORD>(stride * absHeight);
  if (bpp == 1) {
    // A 1-bit result needs a two-entry colour table, black then white. BITMAPINFO declares one
    // entry, so the caller must provide room for the second.
    lpbmi->bmiColors[0] = RGBQUAD{0, 0, 0, 0};
    (&lpbmi->bmiColors[0])[1] = RGBQUAD{255, 255, 255, 0};
  }
  return lines;
}

int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits,
                     const BITMAPINFO* lpbmi, UINT ColorUse) {
  (void)hdc;
  if (!lpbmi || !lpBits || ColorUse != DIB_RGB_COLORS) return 0;
  const BITMAPINFOHEADER& bi = lpbmi->bmiHeader;
  WORD bpp = bi.biBitCount;
  if (bi.biSize < sizeof(BITMAPINFOHEADER) || bi.biCompression != BI_RGB || bi.biWidth <= 0 ||
      bi.biHeight == 0)
    return 0;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return 0;
  auto lock = Lock();
  BitmapObj* b = Find(St().bitmaps, hbm);
  if (!b) return 0;
  Image& img = b->img;
  // The colour table follows the header at its stated size, so longer header versions work too.
  const RGBQUAD* colors =
      reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(lpbmi) + bi.biSize);
  LONG absHeight = std::labs(bi.biHeight);
  size_t stride = DibStride(bi.biWidth, bpp);
  const BYTE* bits = static_cast<const BYTE*>(lpBits);
  int lines = 0;
  for (UINT k = 0; k < cLines; ++k) {
    LONG scan = static_cast<LONG>(start + k);
    if (scan >= absHeight) break;
    LONG row = bi.biHeight > 0 ? absHeight - 1 - scan : scan;
    const BYTE* in = bits + k * stride;
    // Input rows and columns beyond the bitmap are ignored, and bitmap pixels the input does not
    // cover keep their value.
    if (row >= img.height) continue;
    for (LONG x = 0; x < bi.biWidth && x < img.width; ++x) {
      Pixel p;
      if (bpp == 32) {
        p = in[x * 4] | (in[x * 4 + 1] << 8) | (in[x * 4 + 2] << 16) |
            (static_cast<DWORD>(in[x * 4 + 3]) << 24);
      } else if (bpp == 24) {
        p = in[x * 3] | (in[x * 3 + 1] << 8) | (in[x * 3 + 2] << 16);
      } else {
        // The leftmost pixel sits in the high bits: at 4 bits per pixel, x = 2 takes the high half
        // of byte 1 and x = 3 the low half.
        unsigned index = bpp == 8   ? in[x]
                         : bpp == 4 ? (in[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F
                                    : (in[x / 8] >> (7 - x % 8)) & 1;
        const RGBQUAD& q = colors[index];
        p = q.rgbBlue | (q.rgbGreen << 8) | (q.rgbRed << 16);
      }
      // Colour input is reduced to black or white when the bitmap is monochrome.
      img.At(x, row) = img.bpp == 1 ? ToMono(p) : p;
    }
    ++lines;
  }
  return lines;
}

COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
  auto lock = Lock();
  Pixel p;
  if (!ReadDcPixel(hdc, x, y, &p)) return CLR_INVALID;
  // COLORREF has red in the low byte while Pixel has blue there, hence the conversion; the mask
  // drops any alpha.
  return ToColorRef(p & 0x00FFFFFF);
}

COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color) {
  auto lock = Lock();
  Target t;
  // Put drops clipped pixels silently, so the test is made here as well to report them to the
  // caller.
  if (!TargetOf(hdc, &t) || !RectsContain(t.clip, x, y)) return CLR_INVALID;
  t.Put(x, y, FromColorRef(color));
  // Returns the colour as requested, even where a monochrome bitmap stored black or white instead.
  return color;
}
