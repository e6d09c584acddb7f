// State of the gdi half of the host layer (GDI objects, screen, icons, tray,
// sounds), shared by its source files. Guarded by the world mutex: take it
// with gdi::Lock() before touching anything here.
#pragma once

#include "platform/host/win32/w32_base.h"
#include "platform/host/win32/w32_gdi.h"
#include "platform/host/win32/w32_shell.h"
#include "platform/host/control/vd_screen.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vdesk {
namespace gdi {

std::unique_lock<std::recursive_mutex> Lock();

// Screen and bitmap pixels are 0x00RRGGBB words; COLORREF is 0x00BBGGRR.
inline Pixel FromColorRef(COLORREF c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline COLORREF ToColorRef(Pixel p) {
  return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
}
const Pixel WHITE = 0x00FFFFFF;
const Pixel BLACK = 0;
// Monochrome pixels hold BLACK or WHITE; colour depth conversion to
// monochrome picks the nearer of the two by luminance.
inline Pixel ToMono(Pixel p) {
  unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  return (r * 299 + g * 587 + b * 114) >= 128 * 1000 ? WHITE : BLACK;
}

inline bool Intersect(const RECT& a, const RECT& b, RECT* out) {
  RECT r = {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
            a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
  if (r.left >= r.right || r.top >= r.bottom) return false;
  *out = r;
  return true;
}
inline bool Contains(const RECT& r, LONG x, LONG y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// ---- Objects ----

enum class Kind { Dc, Bitmap, Pen, Brush, Region, Icon };

struct Image {
  LONG width = 0;
  LONG height = 0;
  WORD bpp = 32;          // 1 or 32
  std::vector<Pixel> px;  // top-down; a 32-bit bitmap keeps its fourth byte
  Pixel At(LONG x, LONG y) const { return px[static_cast<size_t>(y) * width + x]; }
  Pixel& At(LONG x, LONG y) { return px[static_cast<size_t>(y) * width + x]; }
};

struct BitmapObj {
  Image img;
  HDC selectedInto = nullptr;
};

struct PenObj {
  int style = PS_SOLID;
  int width = 1;
  Pixel color = BLACK;
  int selections = 0;
};

struct BrushObj {
  bool hollow = false;
  Pixel color = WHITE;
  int selections = 0;
};

// Non-overlapping rectangles in bands (sorted by top, then left).
struct RegionObj {
  std::vector<RECT> rects;
};

enum class DcType { Screen, Window, Memory };

struct DcObj {
  DcType type = DcType::Memory;
  HWND hwnd = nullptr;
  bool wholeWindow = false;  // GetWindowDC: origin at the window's top-left
  HBITMAP bitmap = nullptr;
  HPEN pen = nullptr;
  HBRUSH brush = nullptr;
  Pixel bkColor = WHITE;
  Pixel textColor = BLACK;
  int bkMode = OPAQUE;
  bool hasClip = false;
  RegionObj clip;  // DC coordinates
};

struct IconObj {
  bool isIcon = false;
  DWORD hotX = 0;
  DWORD hotY = 0;
  LONG width = 0;
  LONG height = 0;
  bool mono = true;           // no colour bitmap
  bool colorAlpha = false;    // the colour bitmap carries alpha bytes
  std::vector<Pixel> color;   // colour: top-down 0xAARRGGBB (alpha 0 without colorAlpha)
  std::vector<BYTE> andBits;  // one byte per pixel, 0 or 1, top-down
  std::vector<BYTE> xorBits;  // monochrome only
  bool shared = false;        // LoadCursorA / LR_SHARED / system: never destroyed
  bool scripted = false;      // a shape of another application: not ours to destroy
};

// A zero-filled array whose pages the system hands out as they are first
// touched: a window as large as the capture rectangle costs, under the
// world lock, only the pixels it paints (a border window: its ring), not
// the area it spans.
template <typename T>
class ZeroedArray {
public:
  ZeroedArray() = default;
  ~ZeroedArray() { std::free(items); }
  ZeroedArray(const ZeroedArray&) = delete;
  ZeroedArray& operator=(const ZeroedArray&) = delete;
  ZeroedArray(ZeroedArray&& other) noexcept : items(other.items) { other.items = nullptr; }
  ZeroedArray& operator=(ZeroedArray&& other) noexcept {
    std::swap(items, other.items);
    return *this;
  }

  // False when the memory is not there; the array is then empty.
  bool Allocate(size_t count) {
    std::free(items);
    items = count ? static_cast<T*>(std::calloc(count, sizeof(T))) : nullptr;
    return items != nullptr || count == 0;
  }
  T* data() { return items; }
  T& operator[](size_t i) { return items[i]; }
  const T& operator[](size_t i) const { return items[i]; }

private:
  T* items = nullptr;
};

struct WindowPixels {
  LONG width = 0;
  LONG height = 0;
  ZeroedArray<Pixel> px;  // zero is BLACK
  ZeroedArray<BYTE> painted;
  size_t paintedCount = 0;
};

struct Screen {
  std::vector<RECT> monitors;
  RECT virt = {0, 0, 0, 0};
  std::vector<Pixel> px;  // virt-sized, top-down
};

struct TrayIconEntry {
  TrayIconState state;
};

struct State {
  std::unordered_map<uintptr_t, Kind> kinds;
  std::unordered_map<uintptr_t, DcObj> dcs;
  std::unordered_map<uintptr_t, BitmapObj> bitmaps;
  std::unordered_map<uintptr_t, PenObj> pens;
  std::unordered_map<uintptr_t, BrushObj> brushes;
  std::unordered_map<uintptr_t, RegionObj> regions;
  std::unordered_map<uintptr_t, IconObj> icons;
  std::vector<uintptr_t> stock;     // by stock index, 0 where none
  HBITMAP defaultBitmap = nullptr;  // the 1x1 monochrome bitmap of a new memory DC
  Screen screen;
  std::map<HWND, WindowPixels> windowPixels;
  std::map<WORD, HCURSOR> systemCursors;
  std::map<std::pair<HMODULE, WORD>, HCURSOR> sharedCursors;
  std::map<std::string, HICON> sharedIcons;
  std::vector<TrayCall> trayLog;
  std::vector<TrayIconState> tray;
  std::vector<SoundRecord> soundLog;
  DWORD screenCopyCost = 0;  // virtual ms per BitBlt from the screen or a window
  std::function<void()> afterScreenCopy;
};

State& St();
// A fresh handle value, never given out before in this process.
uintptr_t NewHandle(Kind kind);
void ForgetHandle(uintptr_t h);
template <class T>
inline T* Find(std::unordered_map<uintptr_t, T>& map, const void* h) {
  auto it = map.find(reinterpret_cast<uintptr_t>(h));
  return it == map.end() ? nullptr : &it->second;
}

HBITMAP NewBitmap(LONG width, LONG height, WORD bpp);
HRGN NewRegion(std::vector<RECT> rects);
// Stock objects made once per state.
void MakeStockObjects(State& s);

// ---- Regions ----
std::vector<RECT> CombineRects(const std::vector<RECT>& a, const std::vector<RECT>& b, int mode);
std::vector<RECT> OffsetRects(const std::vector<RECT>& a, LONG dx, LONG dy);
bool RectsContain(const std::vector<RECT>& rects, LONG x, LONG y);
int RegionType(const std::vector<RECT>& rects);

// ---- Screen ----
void SetDefaultScreen(State& s);
bool OnMonitor(const Screen& sc, LONG x, LONG y);
// The composed screen (content plus the library's visible windows) for
// `rect` into `out` (rect-sized rows of `stride` pixels); black off-screen.
void Compose(const RECT& rect, Pixel* out, size_t stride);
// Window-relative rectangles that clip drawing into a window: its region,
// else the whole window.
std::vector<RECT> WindowClipRects(HWND hwnd, LONG width, LONG height);
WindowPixels& PixelsOf(HWND hwnd, LONG width, LONG height);

// ---- Drawing targets ----
// Where a DC draws: a pixel store, the offset from DC coordinates into it,
// and the clip rectangles in DC coordinates.
struct Target {
  Pixel* px = nullptr;
  LONG width = 0;  // of the store
  LONG height = 0;
  WORD bpp = 32;
  LONG dx = 0;  // store x = DC x + dx
  LONG dy = 0;
  std::vector<RECT> clip;          // DC coordinates
  WindowPixels* window = nullptr;  // marks painted pixels
  void Put(LONG x, LONG y, Pixel p);
  void Fill(const RECT& r, Pixel p);
};
bool TargetOf(HDC hdc, Target* out);
// The pixel a DC shows at (x, y) in its coordinates; false outside it.
bool ReadDcPixel(HDC hdc, LONG x, LONG y, Pixel* out);

// ---- Icons ----
HICON NewIcon(IconObj icon);
// Parses one RT_ICON/RT_CURSOR image (a DIB with its AND mask) into an icon.
bool IconFromDib(const BYTE* data, size_t size, bool isIcon, IconObj* out);
void ScaleIcon(IconObj* icon, LONG width, LONG height);

// ---- Resources ----
struct ResourceEntry {
  HMODULE module = nullptr;
  std::string type;  // "#<n>" for integer types, else upper case
  std::string name;  // likewise
  std::vector<BYTE> data;
};
std::string ResourceKey(LPCSTR nameOrType);
const ResourceEntry* FindEntry(HMODULE module, LPCSTR name, LPCSTR type);
// The WAVE resource id whose data holds `p`, or 0.
WORD WaveResourceAt(const void* p);

}  // namespace gdi
}  // namespace vdesk
