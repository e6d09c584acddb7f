// Icon and cursor objects: the shared system cursors, the cursor shapes that
// tests script for other applications, copies, icon information, creation
// from bitmaps, destruction and drawing.
#include "platform/host/gdi/gdi_state.h"
#include "platform/host/control/vd_fault.h"
#include "platform/host/vd_gdi_internal.h"
#include "platform/host/win32/w32_kernel.h"

#include <algorithm>

namespace vdesk {
namespace gdi {

// Makes, copies, inspects, draws and destroys icons and cursors, which are the same kind of object
// here. Text art, packed masks, pixel arrays or bitmaps are first turned into an IconObj; NewIcon
// then stores it in the shared icon table under a fresh handle, and later calls find it there by
// that handle. The lock must be held around NewIcon and around any use of a pointer into the
// table. The shared and scripted flags travel with the object and decide what destroying it does,
// and a copy starts with both cleared.
HICON NewIcon(IconObj icon) {
  uintptr_t h = NewHandle(Kind::Icon);
  St().icons[h] = std::move(icon);
  return reinterpret_cast<HICON>(h);
}

void ScaleIcon(IconObj* icon, LONG width, LONG height) {
  // A size of zero or less leaves the icon as it is, which also keeps the divisions below away
  // from empty targets.
  if (width <= 0 || height <= 0 || (width == icon->width && height == icon->height)) return;
  // Nearest neighbour, as the system's resize of a resource image.
  auto scale = [&](const auto& from, auto* to) {
    // Dividing after multiplying keeps the source index in range: going from 32 to 48, column 47
    // reads 47 * 32 / 48 = 31, the last one.
    to->resize(static_cast<size_t>(width) * height);
    for (LONG y = 0; y < height; ++y)
      for (LONG x = 0; x < width; ++x)
        (*to)[static_cast<size_t>(y) * width + x] =
            from[static_cast<size_t>(y * icon->height / height) * icon->width +
                 x * icon->width / width];
  };
  std::vector<Pixel> color;
  std::vector<BYTE> andBits, xorBits;
  // Planes are optional: a monochrome icon has no colour, and a colour icon built here has no XOR
  // bits. An absent plane must stay empty.
  if (!icon->color.empty()) scale(icon->color, &color);
  if (!icon->andBits.empty()) scale(icon->andBits, &andBits);
  if (!icon->xorBits.empty()) scale(icon->xorBits, &xorBits);
  // The hot spot scales with the image and needs the old size, so this comes before width and
  // height are replaced. A hot spot at 16 of 32 moves to 24 of 48.
  icon->hotX = static_cast<DWORD>(icon->hotX * width / icon->width);
  icon->hotY = static_cast<DWORD>(icon->hotY * height / icon->height);
  icon->color.swap(color);
  icon->andBits.swap(andBits);
  icon->xorBits.swap(xorBits);
  icon->width = width;
  icon->height = height;
}

namespace {

const LONG SYSTEM_CURSOR_SIZE = 32;

// Art: '#' black, 'o' white, '.' or ' ' transparent, 'x' inverted.
IconObj MonoFromArt(const std::vector<std::string>& rows, LONG width, LONG height, int hotX,
                    int hotY, LONG offsetX = 0, LONG offsetY = 0) {
  IconObj icon;
  icon.width = width;
  icon.height = height;
  icon.hotX = hotX;
  icon.hotY = hotY;
  // AND 1 with XOR 0 leaves the screen unchanged, so the image starts fully transparent. Short
  // rows and characters without a case below simply stay that way.
  icon.andBits.assign(static_cast<size_t>(width) * height, 1);
  icon.xorBits.assign(static_cast<size_t>(width) * height, 0);
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x) {
      LONG px = static_cast<LONG>(x) + offsetX, py = static_cast<LONG>(y) + offsetY;
      // Art shifted past an edge is cut off rather than wrapped into the next row.
      if (px < 0 || py < 0 || px >= width || py >= height) continue;
      size_t i = static_cast<size_t>(py) * width + px;
      switch (rows[y][x]) {
        case '#':
          icon.andBits[i] = 0;
          icon.xorBits[i] = 0;
          break;
        case 'o':
          icon.andBits[i] = 0;
          icon.xorBits[i] = 1;
          break;
        case 'x':
          icon.andBits[i] = 1;
          icon.xorBits[i] = 1;
          break;
        default: break;
      }
    }
  return icon;
}

const std::vector<std::string> ARROW_ART = {
    "#",         "##",        "#o#",        "#oo#",        "#ooo#",     "#oooo#",   "#ooooo#",
    "#oooooo#",  "#ooooooo#", "#oooooooo#", "#ooooo#####", "#oo#oo#",   "#o# #oo#", "##  #oo#",
    "#    #oo#", "     #oo#", "      #oo#", "      #oo#",  "       ##",
};

// The I-beam inverts the screen, as the real one does.
const std::vector<std::string> IBEAM_ART = {
    "xxx.xxx", "...x...", "...x...", "...x...", "...x...", "...x...", "...x...", "...x...",
    "...x...", "...x...", "...x...", "...x...", "...x...", "...x...", "...x...", "xxx.xxx",
};

const std::vector<std::string> HAND_ART = {
    "     ##",          "    #oo#",          "    #oo#",          "    #oo#",
    "    #oo###",       "    #oo#oo###",     "    #oo#oo#oo##",   "### #oo#oo#oo#o#",
    "#oo##oooooooo#o#", "#ooo#ooooooooooo#", " #oooooooooooooo#", "  #ooooooooooooo#",
    "  #oooooooooooo#", "   #ooooooooooo#",  "    #ooooooooo#",   "    #ooooooooo#",
    "    ###########",
};

const std::vector<std::string> WAIT_ART = {
    "###########", "#ooooooooo#", " #ooooooo#", "  #ooooo#",   "   #ooo#",    "    #o#",
    "   #o#o#",    "  #ooooo#",   " #ooooooo#", "#ooooooooo#", "###########",
};

const std::vector<std::string> CROSS_ART = {
    "....o....", "....#....", "....#....", "....#....", "o###.###o",
    "....#....", "....#....", "....#....", "....o....",
};

// Lines for the sizing and other shapes: a two-pixel black line with
// white borders is enough to tell them apart.
IconObj LineCursor(int kind) {
  std::vector<std::string> rows(SYSTEM_CURSOR_SIZE, std::string(SYSTEM_CURSOR_SIZE, '.'));
  // Ignores points outside the grid, so the shapes below can add offsets without checking them.
  auto dot = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < SYSTEM_CURSOR_SIZE && y < SYSTEM_CURSOR_SIZE) rows[y][x] = '#';
  };
  for (int i = 6; i < 26; ++i) {
    switch (kind) {
      case 0:
        dot(i, 16);
        dot(i, 15);
        break;  // SIZEWE
      case 1:
        dot(16, i);
        dot(15, i);
        break;  // SIZENS
      case 2:
        dot(i, i);
        dot(i + 1, i);
        break;  // SIZENWSE
      case 3:
        dot(31 - i, i);
        dot(30 - i, i);
        break;  // SIZENESW
      case 4:
        dot(i, 16);
        dot(16, i);
        break;  // SIZEALL
      case 5:
        dot(16, i);
        // A slanted stroke that meets the vertical one at the bottom: at i = 6 it is at column 10,
        // at i = 25 at column 16.
        dot(16 - (26 - i) / 3, i);
        break;  // UPARROW
      default:
        dot(i, i);
        dot(31 - i, i);
        dot(i, 6);
        dot(i, 25);
        break;  // NO
    }
  }
  return MonoFromArt(rows, SYSTEM_CURSOR_SIZE, SYSTEM_CURSOR_SIZE, 16, 16);
}

// An id without a case yields an empty IconObj, whose zero width SystemCursor takes as unknown.
IconObj SystemShape(WORD idc) {
  const LONG n = SYSTEM_CURSOR_SIZE;
  switch (idc) {
    case 32512: return MonoFromArt(ARROW_ART, n, n, 0, 0);
    // The offsets put the art around the hot spot: the stem is column 3 of the art, and 3 + 13
    // gives 16.
    case 32513: return MonoFromArt(IBEAM_ART, n, n, 16, 16, 13, 8);
    case 32514: return MonoFromArt(WAIT_ART, n, n, 16, 16, 11, 11);
    case 32515: return MonoFromArt(CROSS_ART, n, n, 16, 16, 12, 12);
    case 32516: return LineCursor(5);
    case 32642: return LineCursor(2);
    case 32643: return LineCursor(3);
    case 32644: return LineCursor(0);
    case 32645: return LineCursor(1);
    case 32646: return LineCursor(4);
    case 32648: return LineCursor(6);
    // The hot spot is the first black pixel of the top row, the tip of the finger.
    case 32649: return MonoFromArt(HAND_ART, n, n, 5, 0);
    case 32650: {  // arrow with a small hourglass
      IconObj icon = MonoFromArt(ARROW_ART, n, n, 0, 0);
      IconObj wait = MonoFromArt(WAIT_ART, n, n, 0, 0, 14, 16);
      for (size_t i = 0; i < icon.andBits.size(); ++i)
        if (!wait.andBits[i]) {
          // Only opaque hourglass pixels, those with AND 0, replace the arrow; elsewhere the arrow
          // remains. The hourglass occupies columns 14 to 24 and rows 16 to 26.
          icon.andBits[i] = 0;
          icon.xorBits[i] = wait.xorBits[i];
        }
      return icon;
    }
    case 32651: {  // arrow with a question mark
      IconObj icon = MonoFromArt(ARROW_ART, n, n, 0, 0);
      IconObj mark =
          MonoFromArt({"####", "#..#", "...#", "..#.", "..#.", "....", "..#."}, n, n, 0, 0, 14, 2);
      for (size_t i = 0; i < icon.andBits.size(); ++i)
        if (!mark.andBits[i]) {
          icon.andBits[i] = 0;
          // The mark is drawn in black only, so its XOR bit is always 0.
          icon.xorBits[i] = 0;
        }
      return icon;
    }
    default: return IconObj();
  }
}

// Reads one bit of a packed mask whose rows are padded to 16 bits, leftmost pixel in the highest
// bit. At width 20 a row takes 4 bytes, so x = 9, y = 1 is bit 0x40 of byte 5. Bits past the end
// of the data read as 0.
BYTE MaskBit(const std::vector<BYTE>& bits, LONG width, LONG x, LONG y) {
  size_t stride = ((static_cast<size_t>(width) + 15) / 16) * 2;
  size_t i = static_cast<size_t>(y) * stride + x / 8;
  return i < bits.size() && (bits[i] & (0x80 >> (x % 8))) ? 1 : 0;
}

HBITMAP BitmapFrom(LONG width, LONG height, WORD bpp, const std::vector<Pixel>& px) {
  HBITMAP h = NewBitmap(width, height, bpp);
  // Replaces the pixels wholesale, so px must hold exactly width * height entries: Image::At
  // indexes without a check.
  St().bitmaps[reinterpret_cast<uintptr_t>(h)].img.px = px;
  return h;
}

// Makes new bitmaps on every call, and they belong to the caller, who has to delete them.
bool IconInfoOf(const IconObj& icon, ICONINFO* info) {
  info->fIcon = icon.isIcon ? TRUE : FALSE;
  info->xHotspot = icon.hotX;
  info->yHotspot = icon.hotY;
  size_t n = static_cast<size_t>(icon.width) * icon.height;
  if (icon.mono) {
    // AND rows on top, XOR rows below.
    std::vector<Pixel> mask(2 * n);
    for (size_t i = 0; i < n; ++i) {
      mask[i] = icon.andBits[i] ? WHITE : BLACK;
      mask[n + i] = icon.xorBits[i] ? WHITE : BLACK;
    }
    // Both masks share one bitmap of double height, so a 32 by 32 cursor reports a 32 by 64 mask.
    // The null colour bitmap is how a caller recognises this layout.
    info->hbmMask = BitmapFrom(icon.width, icon.height * 2, 1, mask);
    info->hbmColor = nullptr;
    return true;
  }
  std::vector<Pixel> mask(n), color(n);
  for (size_t i = 0; i < n; ++i) {
    mask[i] = icon.andBits[i] ? WHITE : BLACK;
    // Without alpha the top byte is cleared, so that leftovers there are not taken for
    // transparency.
    color[i] = icon.colorAlpha ? icon.color[i] : (icon.color[i] & 0x00FFFFFF);
  }
  info->hbmMask = BitmapFrom(icon.width, icon.height, 1, mask);
  info->hbmColor = BitmapFrom(icon.width, icon.height, 32, color);
  return true;
}

// Expects the lock to be held. The flag makes Destroy refuse the handle.
HCURSOR Scripted(IconObj icon) {
  icon.scripted = true;
  return NewIcon(std::move(icon));
}

BOOL Destroy(HICON h) {
  auto lock = Lock();
  State& s = St();
  IconObj* icon = Find(s.icons, h);
  if (!icon) {
    SetLastError(ERROR_INVALID_CURSOR_HANDLE);
    return FALSE;
  }
  // Reports success but keeps the object, because the system cursor cache goes on handing out this
  // same handle.
  if (icon->shared) return TRUE;
  if (icon->scripted) {
    // Another application's cursor is not ours to destroy.
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Ends the life of the object, so icon must not be used after this. The handle's own record has
  // to go as well.
  s.icons.erase(reinterpret_cast<uintptr_t>(h));
  ForgetHandle(reinterpret_cast<uintptr_t>(h));
  return TRUE;
}

}  // namespace

}  // namespace gdi

using namespace gdi;

// Built on first request and cached, so the same id gives the same handle each time and handles
// can be compared. Unknown ids return null and are not cached.
HCURSOR SystemCursor(WORD idc) {
  auto lock = Lock();
  State& s = St();
  auto it = s.systemCursors.find(idc);
  if (it != s.systemCursors.end()) return it->second;
  IconObj icon = SystemShape(idc);
  if (icon.width == 0) return nullptr;
  icon.shared = true;
  HCURSOR h = NewIcon(std::move(icon));
  s.systemCursors[idc] = h;
  return h;
}

HCURSOR CreateMonochromeCursor(int width, int height, int hotX, int hotY,
                               const std::vector<BYTE>& andBits, const std::vector<BYTE>& xorBits) {
  if (width <= 0 || height <= 0) return nullptr;
  IconObj icon;
  icon.width = width;
  icon.height = height;
  icon.hotX = hotX;
  icon.hotY = hotY;
  // Masks shorter than the image are accepted: the missing bits read as 0 in both, which makes
  // those pixels black.
  for (LONG y = 0; y < height; ++y)
    for (LONG x = 0; x < width; ++x) {
      icon.andBits.push_back(MaskBit(andBits, width, x, y));
      icon.xorBits.push_back(MaskBit(xorBits, width, x, y));
    }
  // Building the icon touches no shared state; only the insertion into the table needs the lock.
  auto lock = Lock();
  return Scripted(std::move(icon));
}

HCURSOR CreateMonochromeCursor(const std::vector<std::string>& rows, int hotX, int hotY) {
  size_t width = 0;
  // The longest row sets the width, and shorter rows are filled up with transparent pixels on the
  // right.
  for (const std::string& r : rows) width = std::max(width, r.size());
  if (width == 0) return nullptr;
  auto lock = Lock();
  return Scripted(
      MonoFromArt(rows, static_cast<LONG>(width), static_cast<LONG>(rows.size()), hotX, hotY));
}

HCURSOR CreateColorCursor(int width, int height, int hotX, int hotY, const std::vector<DWORD>& argb,
                          bool alpha, const std::vector<BYTE>& andBits) {
  size_t n = static_cast<size_t>(width) * height;
  // The sign tests come first because a negative size would make n meaningless. Extra pixels
  // beyond n are ignored.
  if (width <= 0 || height <= 0 || argb.size() < n) return nullptr;
  IconObj icon;
  icon.width = width;
  icon.height = height;
  icon.hotX = hotX;
  icon.hotY = hotY;
  icon.mono = false;
  icon.colorAlpha = alpha;
  icon.color.assign(argb.begin(), argb.begin() + n);
  if (!alpha)
    for (Pixel& p : icon.color) p &= 0x00FFFFFF;
  for (LONG y = 0; y < height; ++y)
    for (LONG x = 0; x < width; ++x) {
      Pixel p = argb[static_cast<size_t>(y) * width + x];
      // Used only when no mask is given. With alpha, any nonzero alpha byte counts as opaque, so
      // 0x01FF0000 gets AND 0; without it, black is what counts as transparent.
      bool opaque = alpha ? (p >> 24) != 0 : (p & 0x00FFFFFF) != 0;
      icon.andBits.push_back(andBits.empty() ? (opaque ? 0 : 1) : MaskBit(andBits, width, x, y));
    }
  auto lock = Lock();
  return Scripted(std::move(icon));
}

namespace internal {

// Icons and cursors share one table, so an icon handle passes as well. A destroyed handle does
// not.
bool IsCursorHandle(HCURSOR cursor) {
  auto lock = Lock();
  return Find(St().icons, cursor) != nullptr;
}

HCURSOR SystemArrow() { return SystemCursor(32512); }

}  // namespace internal
}  // namespace vdesk

using namespace vdesk;
using namespace vdesk::gdi;

HICON WINAPI CopyIcon(HICON hIcon) {
  if (ShouldFail(Fault::CopyIcon)) return nullptr;
  auto lock = Lock();
  IconObj* icon = Find(St().icons, hIcon);
  if (!icon) {
    SetLastError(ERROR_INVALID_CURSOR_HANDLE);
    return nullptr;
  }
  IconObj copy = *icon;
  // The copy belongs to the caller. Clearing both flags lets Destroy really remove it, even when
  // the source was a system cursor or a scripted one.
  copy.shared = false;
  copy.scripted = false;
  return NewIcon(std::move(copy));
}

// On success the caller receives fresh bitmaps to delete; on failure none are made.
BOOL WINAPI GetIconInfo(HICON hIcon, PICONINFO piconinfo) {
  if (ShouldFail(Fault::GetIconInfo)) return FALSE;
  if (!piconinfo) return FALSE;
  auto lock = Lock();
  IconObj* icon = Find(St().icons, hIcon);
  if (!icon) {
    SetLastError(ERROR_INVALID_CURSOR_HANDLE);
    return FALSE;
  }
  return IconInfoOf(*icon, piconinfo) ? TRUE : FALSE;
}

BOOL WINAPI DestroyIcon(HICON hIcon) { return Destroy(hIcon); }
BOOL WINAPI DestroyCursor(HCURSOR hCursor) { return Destroy(hCursor); }

// Copies the pixels out of the given bitmaps, so these stay with the caller and can be deleted
// afterwards. The new icon is neither shared nor scripted and can be destroyed.
HICON WINAPI CreateIconIndirect(PICONINFO piconinfo) {
  if (!piconinfo) return nullptr;
  auto lock = Lock();
  State& s = St();
  BitmapObj* mask = Find(s.bitmaps, piconinfo->hbmMask);
  BitmapObj* color = piconinfo->hbmColor ? Find(s.bitmaps, piconinfo->hbmColor) : nullptr;
  // A colour handle that is given but unknown is an error, not a request for a monochrome icon.
  if (!mask || (piconinfo->hbmColor && !color)) return nullptr;
  IconObj icon;
  icon.isIcon = piconinfo->fIcon != FALSE;
  const Image& m = mask->img;
  if (!color) {
    // Without a colour bitmap the mask holds the AND rows above the XOR rows, so it needs at least
    // two. An odd last row is left out: height 65 makes an icon 32 high.
    if (m.height < 2) return nullptr;
    icon.width = m.width;
    icon.height = m.height / 2;
    for (LONG y = 0; y < icon.height; ++y)
      for (LONG x = 0; x < icon.width; ++x) {
        icon.andBits.push_back((m.At(x, y) & 0x00FFFFFF) == WHITE ? 1 : 0);
        icon.xorBits.push_back((m.At(x, y + icon.height) & 0x00FFFFFF) == WHITE ? 1 : 0);
      }
  } else {
    const Image& c = color->img;
    icon.mono = false;
    icon.width = c.width;
    icon.height = c.height;
    for (LONG y = 0; y < c.height; ++y)
      for (LONG x = 0; x < c.width; ++x) {
        // Masking a monochrome source to 24 bits keeps it from ever switching on alpha below.
        Pixel p = c.bpp == 1 ? (c.At(x, y) & WHITE) : c.At(x, y);
        icon.color.push_back(p);
        // A single nonzero top byte switches the whole icon to alpha, and pixels whose top byte is
        // zero are then not drawn in a normal draw.
        if (p >> 24) icon.colorAlpha = true;
        // The mask may be smaller than the colour bitmap; pixels beyond it count as opaque.
        bool inMask = x < m.width && y < m.height;
        icon.andBits.push_back(inMask && (m.At(x, y) & 0x00FFFFFF) == WHITE ? 1 : 0);
      }
  }
  // Icons have their hot spot in the middle.
  icon.hotX = icon.isIcon ? icon.width / 2 : piconinfo->xHotspot;
  icon.hotY = icon.isIcon ? icon.height / 2 : piconinfo->yHotspot;
  return NewIcon(std::move(icon));
}

BOOL WINAPI DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth,
                       UINT istepIfAniCur, HBRUSH hbrFlickerFreeDraw, UINT diFlags) {
  (void)istepIfAniCur;
  (void)hbrFlickerFreeDraw;
  auto lock = Lock();
  IconObj* found = Find(St().icons, hIcon);
  Target t;
  if (!found || !TargetOf(hdc, &t)) return FALSE;
  // Works on a copy, so scaling for this one draw leaves the stored icon alone.
  IconObj icon = *found;
  // Zero selects the icon's own size. A negative size ends up the same way, since ScaleIcon
  // ignores it.
  ScaleIcon(&icon, cxWidth ? cxWidth : icon.width, cyWidth ? cyWidth : icon.height);
  // With neither the mask nor the image flag set, both are drawn.
  if ((diFlags & DI_NORMAL) == 0) diFlags |= DI_NORMAL;
  for (LONG y = 0; y < icon.height; ++y)
    for (LONG x = 0; x < icon.width; ++x) {
      LONG dx = xLeft + x, dy = yTop + y;
      // Must come before dst is formed, as the index into the target has no range check of its
      // own.
      if (!RectsContain(t.clip, dx, dy)) continue;
      size_t i = static_cast<size_t>(y) * icon.width + x;
      Pixel& dst = t.px[static_cast<size_t>(dy + t.dy) * t.width + dx + t.dx];
      Pixel out = dst & 0x00FFFFFF;
      if (!icon.mono && icon.colorAlpha && (diFlags & DI_NORMAL) == DI_NORMAL) {
        // Alpha is a threshold, not a blend: 0x7F leaves the target pixel, 0x80 replaces it
        // entirely. The AND mask plays no part here.
        if ((icon.color[i] >> 24) >= 128) out = icon.color[i] & 0x00FFFFFF;
      } else {
        // The mask blackens opaque pixels, then the image is XORed in. White is AND 0, XOR 1:
        // black first, then white. AND 1 with XOR 1 inverts, turning 0x123456 into 0xEDCBA9.
        if ((diFlags & DI_MASK) && !icon.andBits[i]) out = BLACK;
        if (diFlags & DI_IMAGE) {
          Pixel image =
              icon.mono ? (icon.xorBits[i] ? WHITE : BLACK) : (icon.color[i] & 0x00FFFFFF);
          out ^= image;
        }
      }
      // Goes through Put rather than writing to dst, because a window target also keeps marks of
      // which pixels were painted.
      t.Put(dx, dy, out);
    }
  return TRUE;
}
