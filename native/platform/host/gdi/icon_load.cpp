// Loading icons and cursors from module resources: choosing the image of an
// icon or cursor group, parsing its DIB and AND mask, sharing.
#include "platform/host/gdi/gdi_state.h"
#include "platform/host/control/vd_fault.h"
#include "platform/host/vd_gdi_internal.h"
#include "platform/host/win32/w32_kernel.h"
#include "platform/host/win32/w32_user.h"

#include <cstdlib>
#include <cstring>

namespace vdesk {
namespace gdi {

namespace {

// Turns icon and cursor resources into icon objects. A load finds the group resource, picks one of
// its entries by size and then depth, fetches that image by id, decodes the DIB into top-down
// pixels and mask bits, scales it when a size was asked for, and registers the result. Shared
// loads look for a handle under a key first and store the new one afterwards. Lookup, registration
// and storing each take the state lock on their own, while decoding works on a local object
// without it.
WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
DWORD Dword(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
         (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

// Bytes per DIB row, rounded up to a multiple of four. A 1-bit row 32 pixels wide takes 4 bytes,
// one 33 pixels wide takes 8.
size_t Stride(LONG width, WORD bpp) { return ((static_cast<size_t>(width) * bpp + 31) / 32) * 4; }

const LONG ICON_SIZE = 32;    // SM_CXICON
const LONG CURSOR_SIZE = 32;  // SM_CXCURSOR
const WORD SCREEN_DEPTH = 32;

// One image of a group, in the same units for icons and cursors: the height is the visible one,
// not the doubled one of the cursor directory.
struct GroupEntry {
  LONG width;
  LONG height;
  WORD bpp;
  WORD id;
};

// Group directory entries (14 bytes each after the 6-byte header):
//   RT_GROUP_ICON:   BYTE width, height, colorCount, reserved, WORD planes,
//                    WORD bitCount, DWORD bytesInRes, WORD id
//   RT_GROUP_CURSOR: WORD width, WORD height (doubled: XOR and AND rows),
//                    WORD planes, WORD bitCount, DWORD bytesInRes, WORD id
bool ReadGroup(const ResourceEntry& e, bool cursor, std::vector<GroupEntry>* out) {
  const BYTE* p = e.data.data();
  size_t size = e.data.size();
  if (size < 6 || Word(p + 2) != (cursor ? 2 : 1)) return false;
  WORD count = Word(p + 4);
  // An empty group is refused, so after a successful read entries[0] exists and Choose has
  // something to return.
  if (count == 0 || size < 6 + 14u * count) return false;
  for (WORD i = 0; i < count; ++i) {
    const BYTE* q = p + 6 + 14 * i;
    GroupEntry g;
    if (cursor) {
      g.width = Word(q);
      g.height = Word(q + 2) / 2;
      g.bpp = Word(q + 6);
    } else {
      // One byte cannot hold 256, so the icon directory stores that size as 0.
      g.width = q[0] ? q[0] : 256;
      g.height = q[1] ? q[1] : 256;
      g.bpp = Word(q + 6);
      // Without a bit count the colour count decides: 2 colours give 1 bit, 16 give 4, and
      // anything else, 0 included, counts as 8.
      if (g.bpp == 0) g.bpp = q[2] == 2 ? 1 : q[2] == 16 ? 4 : 8;
    }
    g.id = Word(q + 12);
    out->push_back(g);
  }
  return true;
}

// The closest size first (the larger on a tie), then the colour depth: the
// asked one if present, else the deepest below it, else the shallowest.
const GroupEntry* Choose(const std::vector<GroupEntry>& entries, LONG cx, LONG cy, WORD depth) {
  const GroupEntry* best = nullptr;
  // Sum of the differences in width and height. Asked for 32x32, a 16x16 and a 48x48 image both
  // score 32, and the larger area then wins.
  auto sizeScore = [&](const GroupEntry& g) {
    return std::labs(g.width - cx) + std::labs(g.height - cy);
  };
  // With depth 4 asked and 1, 8 and 24 on offer, 1 wins because it lies below; with just 8 and 24,
  // the shallower 8 wins.
  auto depthBetter = [&](const GroupEntry& a, const GroupEntry& b) {  // a better than b?
    if (a.bpp == b.bpp) return false;
    if (a.bpp == depth) return true;
    if (b.bpp == depth) return false;
    bool aBelow = a.bpp < depth, bBelow = b.bpp < depth;
    if (aBelow != bBelow) return aBelow;
    return aBelow ? a.bpp > b.bpp : a.bpp < b.bpp;
  };
  for (const GroupEntry& g : entries) {
    if (!best) {
      best = &g;
      continue;
    }
    long s = sizeScore(g), bs = sizeScore(*best);
    // Depth is compared just between images of identical size. On a full tie the earlier entry
    // stays.
    if (s < bs || (s == bs && g.width * g.height > best->width * best->height) ||
        (s == bs && g.width == best->width && g.height == best->height && depthBetter(g, *best)))
      best = &g;
  }
  return best;
}

HICON LoadFromGroup(HMODULE module, LPCSTR name, bool cursor, LONG cx, LONG cy, UINT flags) {
  // The entry can be read after the registry lock is released: replaced and unregistered entries
  // are retired, not freed.
  const ResourceEntry* group = FindEntry(module, name, cursor ? RT_GROUP_CURSOR : RT_GROUP_ICON);
  std::vector<GroupEntry> entries;
  if (!group || !ReadGroup(*group, cursor, &entries)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // LR_MONOCHROME wins if both colour flags are set.
  WORD depth = (flags & LR_MONOCHROME) ? 1 : (flags & LR_VGACOLOR) ? 4 : SCREEN_DEPTH;
  LONG askX = cx, askY = cy;
  // Each axis left at 0 is filled in separately: 32 with LR_DEFAULTSIZE, else the size of the
  // group's first entry.
  if (askX == 0)
    askX = (flags & LR_DEFAULTSIZE) ? (cursor ? CURSOR_SIZE : ICON_SIZE) : entries[0].width;
  if (askY == 0)
    askY = (flags & LR_DEFAULTSIZE) ? (cursor ? CURSOR_SIZE : ICON_SIZE) : entries[0].height;
  const GroupEntry* g = Choose(entries, askX, askY, depth);
  const ResourceEntry* image =
      FindEntry(module, MAKEINTRESOURCEA(g->id), cursor ? RT_CURSOR : RT_ICON);
  if (!image) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  IconObj icon;
  const BYTE* data = image->data.data();
  size_t size = image->data.size();
  // A cursor image has its hot spot, two words, in front of the DIB. They must be skipped or the
  // header would be read 4 bytes too early.
  if (cursor) {
    if (size < 4) return nullptr;
    icon.hotX = Word(data);
    icon.hotY = Word(data + 2);
    data += 4;
    size -= 4;
  }
  if (!IconFromDib(data, size, !cursor, &icon)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // With both sizes 0 and no LR_DEFAULTSIZE the image keeps its stored size. Otherwise it is
  // brought to the asked size, since the chosen entry may just be the closest one.
  if (cx != 0 || cy != 0 || (flags & LR_DEFAULTSIZE)) ScaleIcon(&icon, askX, askY);
  auto lock = Lock();
  return NewIcon(std::move(icon));
}

}  // namespace

// An icon or cursor image: BITMAPINFOHEADER (biHeight twice the image's
// height), colour table, XOR (colour) rows and AND mask rows, both
// bottom-up. A 1-bit image makes a monochrome icon (no colour bitmap).
bool IconFromDib(const BYTE* data, size_t size, bool isIcon, IconObj* out) {
  if (!data || size < 40) return false;
  DWORD headerSize = Dword(data);
  LONG width = static_cast<LONG>(Dword(data + 4));
  LONG height2 = static_cast<LONG>(Dword(data + 8));
  WORD bpp = Word(data + 14);
  DWORD compression = Dword(data + 16);
  DWORD clrUsed = Dword(data + 32);
  // The size limits keep the products below small, and a top-down DIB, which has a negative
  // height, is refused here.
  if (headerSize < 40 || headerSize > size || width <= 0 || width > 1024 || height2 <= 0 ||
      height2 > 2048 || height2 % 2 != 0 || compression != BI_RGB)
    return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
  LONG height = height2 / 2;
  // A colour count of 0 means a full table: 16 entries at 4 bits. Depths above 8 bits use no table
  // here.
  size_t colors = bpp <= 8 ? (clrUsed ? clrUsed : (1u << bpp)) : 0;
  if (colors > 256) return false;
  size_t xorStride = Stride(width, bpp), andStride = Stride(width, 1);
  // The whole layout is measured before any row is touched. A 32x32 image at 32 bits needs 40 + 0
  // + 128 * 32 + 4 * 32 = 4264 bytes.
  size_t need = headerSize + colors * 4 + xorStride * height + andStride * height;
  if (need > size) return false;
  const BYTE* palette = data + headerSize;
  const BYTE* xorRows = palette + colors * 4;
  const BYTE* andRows = xorRows + xorStride * height;

  // Nothing is written to the output before this point, so a refused image leaves it as it was.
  IconObj& icon = *out;
  icon.isIcon = isIcon;
  icon.width = width;
  icon.height = height;
  icon.mono = bpp == 1;
  icon.colorAlpha = false;
  icon.color.clear();
  icon.andBits.clear();
  icon.xorBits.clear();
  // An icon's hot spot is its centre. For a cursor the caller's values stay, which LoadFromGroup
  // has set from the resource.
  if (isIcon) {
    icon.hotX = width / 2;
    icon.hotY = height / 2;
  }
  bool anyAlpha = false;
  for (LONG y = 0; y < height; ++y) {
    // Rows are stored bottom-up: in a 32-row image, y = 0 reads stored row 31.
    const BYTE* row = xorRows + (height - 1 - y) * xorStride;
    const BYTE* mask = andRows + (height - 1 - y) * andStride;
    for (LONG x = 0; x < width; ++x) {
      // The leftmost pixel is the highest bit: x = 9 is bit 6 of byte 1.
      icon.andBits.push_back((mask[x / 8] >> (7 - x % 8)) & 1);
      Pixel p;
      if (bpp == 32) {
        p = Dword(row + 4 * x);
        if (p >> 24) anyAlpha = true;
      } else if (bpp == 24) {
        p = row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
      } else {
        // At 4 bits the even pixel sits in the high half of the byte.
        unsigned index = bpp == 8   ? row[x]
                         : bpp == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F
                                    : (row[x / 8] >> (7 - x % 8)) & 1;
        // A short colour table may not cover every index; such pixels take entry 0 instead of
        // reading past the table.
        if (index >= colors) index = 0;
        const BYTE* q = palette + 4 * index;
        p = q[0] | (q[1] << 8) | (q[2] << 16);
      }
      if (icon.mono)
        icon.xorBits.push_back(ToMono(p) == WHITE ? 1 : 0);
      else
        icon.color.push_back(p);
    }
  }
  // A 32-bit image whose fourth bytes are all 0 carries no alpha channel.
  icon.colorAlpha = anyAlpha;
  return true;
}

}  // namespace gdi
}  // namespace vdesk

using namespace vdesk;
using namespace vdesk::gdi;

namespace {

// ResourceKey makes "#5" and the integer id 5 the same name. LR_SHARED is masked out, so a
// LoadCursorA key equals that of a shared LoadImageA cursor load with size 0x0 and LR_DEFAULTSIZE.
std::string ShareKey(HINSTANCE inst, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
  return std::to_string(reinterpret_cast<uintptr_t>(inst)) + "/" + ResourceKey(name) + "/" +
         std::to_string(type) + "/" + std::to_string(cx) + "x" + std::to_string(cy) + "/" +
         std::to_string(flags & ~LR_SHARED);
}

// A failed load is passed through unrecorded, so the next call tries again.
HICON Shared(const std::string& key, HICON fresh) {
  if (!fresh) return nullptr;
  auto lock = Lock();
  State& s = St();
  s.icons[reinterpret_cast<uintptr_t>(fresh)].shared = true;
  s.sharedIcons[key] = fresh;
  return fresh;
}

HICON FindShared(const std::string& key) {
  auto lock = Lock();
  State& s = St();
  auto it = s.sharedIcons.find(key);
  // A key can outlast its icon. A handle no longer in the icon table counts as a miss, and the
  // reload overwrites the key.
  if (it == s.sharedIcons.end() || !Find(s.icons, it->second)) return nullptr;
  return it->second;
}

HCURSOR SystemCursorByName(LPCSTR name) {
  // System cursors are known by integer id, carried in the pointer value itself; a string name
  // finds none.
  if (!IS_INTRESOURCE(name)) return nullptr;
  return SystemCursor(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)));
}

}  // namespace

HANDLE WINAPI LoadImageA(HINSTANCE hInst, LPCSTR name, UINT type, int cx, int cy, UINT fuLoad) {
  if (ShouldFail(Fault::LoadImage)) return nullptr;
  if (!name || (fuLoad & LR_LOADFROMFILE) || (type != IMAGE_ICON && type != IMAGE_CURSOR))
    return nullptr;
  // Without a module just system cursors are served, and the size and flags are ignored.
  if (!hInst) {
    if (type != IMAGE_CURSOR) return nullptr;
    HCURSOR c = SystemCursorByName(name);
    if (!c) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return c;
  }
  std::string key;
  if (fuLoad & LR_SHARED) {
    key = ShareKey(hInst, name, type, cx, cy, fuLoad);
    if (HICON h = FindShared(key)) return h;
  }
  HICON icon = LoadFromGroup(hInst, name, type == IMAGE_CURSOR, cx, cy, fuLoad);
  return (fuLoad & LR_SHARED) ? Shared(key, icon) : icon;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
  if (ShouldFail(Fault::LoadCursor)) return nullptr;
  if (!lpCursorName) return nullptr;
  if (!hInstance) {
    HCURSOR c = SystemCursorByName(lpCursorName);
    if (!c) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return c;
  }
  // Cursors loaded here are shared at the default size, so repeated calls return the same handle
  // while it lives.
  std::string key = ShareKey(hInstance, lpCursorName, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE);
  if (HICON h = FindShared(key)) return h;
  return Shared(key, LoadFromGroup(hInstance, lpCursorName, true, 0, 0, LR_DEFAULTSIZE));
}

HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) {
  if (!lpIconName) return nullptr;
  if (!hInstance) {
    // The one system icon: the application icon, a framed window picture.
    if (lpIconName != IDI_APPLICATION) return nullptr;
    std::string key = "system/application";
    if (HICON h = FindShared(key)) return h;
    IconObj icon;
    icon.isIcon = true;
    icon.width = icon.height = ICON_SIZE;
    icon.hotX = icon.hotY = ICON_SIZE / 2;
    icon.mono = false;
    for (LONG y = 0; y < ICON_SIZE; ++y)
      for (LONG x = 0; x < ICON_SIZE; ++x) {
        // The picture fills columns 2 to 29 and rows 4 to 27. Rows 5 to 8 inside the frame form
        // the title bar; pixels outside are black with mask bit 1, hence transparent.
        bool frame = x == 2 || y == 4 || x == 29 || y == 27;
        bool inside = x >= 2 && x <= 29 && y >= 4 && y <= 27;
        icon.color.push_back(!inside ? BLACK : frame ? 0x202020 : y < 9 ? 0x2A5CAA : WHITE);
        icon.andBits.push_back(inside ? 0 : 1);
      }
    HICON h;
    {
      // The block ends the lock's scope before Shared takes the lock itself.
      auto lock = Lock();
      h = NewIcon(std::move(icon));
    }
    return Shared(key, h);
  }
  return static_cast<HICON>(
      LoadImageA(hInstance, lpIconName, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}
