// GDI object table: handles, stock objects, pens, brushes, device contexts,
// selection and deletion, and the object accounting tests read.
#include "platform/host/gdi/gdi_state.h"
#include "platform/host/control/vd_fault.h"
#include "platform/host/vd_gdi_internal.h"
#include "platform/host/vd_internal.h"
#include "platform/host/win32/w32_kernel.h"
#include "platform/host/win32/w32_user.h"

#include <atomic>
#include <cstring>

namespace vdesk {
namespace gdi {

namespace {

// Handle values never repeat in a process (not even across Reset), so a
// stale handle is always recognised as dead.
std::atomic<uintptr_t> nextHandle{0x00A00000};

// The table has a slot for each index up to NULL_PEN, which is 8, so valid indexes are 0 to 8 and
// GetStockObject answers null beyond them.
const int STOCK_COUNT = NULL_PEN + 1;

// Zero slots are skipped so that a null handle never matches an unfilled entry. The default bitmap
// counts as stock too, although it has no slot in the table.
bool IsStock(const State& s, const void* h) {
  for (uintptr_t v : s.stock)
    if (v != 0 && v == reinterpret_cast<uintptr_t>(h)) return true;
  return h == s.defaultBitmap;
}

}  // namespace

// The lock lasts as long as the returned object, so callers keep it in a local until they are done
// with pointers into the state. The mutex is recursive, so a thread that holds it may call another
// function that takes it again.
std::unique_lock<std::recursive_mutex> Lock() {
  return std::unique_lock<std::recursive_mutex>(internal::WorldMutex());
}

// Built on first use and never freed, so references to it stay valid until the process ends.
// Callers should already hold Lock().
State& St() {
  static State* state = [] {
    State* s = new State();
    MakeStockObjects(*s);
    SetDefaultScreen(*s);
    return s;
  }();
  return *state;
}

// Registers only the kind. The caller must also add the object to the table of that kind, because
// DeleteObject and SelectObject find the kind first and then index that table without checking.
uintptr_t NewHandle(Kind kind) {
  uintptr_t h = nextHandle.fetch_add(4);
  St().kinds[h] = kind;
  return h;
}

void ForgetHandle(uintptr_t h) { St().kinds.erase(h); }

// Width and height must not be negative, since they size the pixel array. The cast makes the
// product a size_t, so large bitmaps do not overflow LONG.
HBITMAP NewBitmap(LONG width, LONG height, WORD bpp) {
  uintptr_t h = NewHandle(Kind::Bitmap);
  BitmapObj& b = St().bitmaps[h];
  b.img.width = width;
  b.img.height = height;
  b.img.bpp = bpp;
  b.img.px.assign(static_cast<size_t>(width) * height, BLACK);
  return reinterpret_cast<HBITMAP>(h);
}

HRGN NewRegion(std::vector<RECT> rects) {
  uintptr_t h = NewHandle(Kind::Region);
  St().regions[h].rects = std::move(rects);
  return reinterpret_cast<HRGN>(h);
}

// Takes handles straight from nextHandle instead of calling NewHandle. NewHandle goes through
// St(), which on first use is still running this function to build its static state.
void MakeStockObjects(State& s) {
  s.stock.assign(STOCK_COUNT, 0);
  struct BrushDef {
    int index;
    Pixel color;
    bool hollow;
  };
  const BrushDef brushes[] = {
      {WHITE_BRUSH, WHITE, false},   {LTGRAY_BRUSH, 0xC0C0C0, false},
      {GRAY_BRUSH, 0x808080, false}, {DKGRAY_BRUSH, 0x404040, false},
      {BLACK_BRUSH, BLACK, false},   {NULL_BRUSH, BLACK, true},
  };
  for (const BrushDef& d : brushes) {
    uintptr_t h = nextHandle.fetch_add(4);
    s.kinds[h] = Kind::Brush;
    s.brushes[h] = BrushObj{d.hollow, d.color, 0};
    s.stock[d.index] = h;
  }
  struct PenDef {
    int index;
    int style;
    Pixel color;
  };
  const PenDef pens[] = {
      {WHITE_PEN, PS_SOLID, WHITE}, {BLACK_PEN, PS_SOLID, BLACK}, {NULL_PEN, PS_NULL, BLACK}};
  for (const PenDef& d : pens) {
    uintptr_t h = nextHandle.fetch_add(4);
    s.kinds[h] = Kind::Pen;
    s.pens[h] = PenObj{d.style, 1, d.color, 0};
    s.stock[d.index] = h;
  }
  // A 1x1 monochrome bitmap that every new memory DC starts with. It is shared, so it never
  // records a DC in selectedInto.
  uintptr_t bm = nextHandle.fetch_add(4);
  s.kinds[bm] = Kind::Bitmap;
  BitmapObj& b = s.bitmaps[bm];
  b.img.width = 1;
  b.img.height = 1;
  b.img.bpp = 1;
  b.img.px.assign(1, BLACK);
  s.defaultBitmap = reinterpret_cast<HBITMAP>(bm);
}

}  // namespace gdi

namespace internal {

// Drops every object at once, stock ones included. The handle counter is not rewound, so the new
// stock objects get new values and callers must fetch them again with GetStockObject.
void ResetGdi() {
  auto lock = gdi::Lock();
  gdi::State& s = gdi::St();
  s = gdi::State();
  gdi::MakeStockObjects(s);
  gdi::SetDefaultScreen(s);
}

}  // namespace internal

// Counts what callers created and have not yet released. Stock pens and brushes, the default
// bitmap, and shared or scripted icons are left out, so a fresh memory DC adds one to dcs and
// nothing else.
GdiCounts LiveGdiCounts() {
  auto lock = gdi::Lock();
  const gdi::State& s = gdi::St();
  GdiCounts c;
  c.dcs = static_cast<int>(s.dcs.size());
  for (const auto& kv : s.bitmaps)
    if (!gdi::IsStock(s, reinterpret_cast<void*>(kv.first))) ++c.bitmaps;
  for (const auto& kv : s.pens)
    if (!gdi::IsStock(s, reinterpret_cast<void*>(kv.first))) ++c.pens;
  for (const auto& kv : s.brushes)
    if (!gdi::IsStock(s, reinterpret_cast<void*>(kv.first))) ++c.brushes;
  c.regions = static_cast<int>(s.regions.size());
  for (const auto& kv : s.icons)
    if (!kv.second.shared && !kv.second.scripted) ++c.icons;
  return c;
}

int LiveDcCount() { return LiveGdiCounts().dcs; }
int LiveGdiObjectCount() { return LiveGdiCounts().objects(); }
int LiveIconCount() { return LiveGdiCounts().icons; }

}  // namespace vdesk

using namespace vdesk;
using namespace vdesk::gdi;

namespace {

// A new DC counts as a selection of the black pen and the white brush, which balances the
// decrements made later by SelectObject or DropDc. The caller holds the lock.
HDC NewDc(DcType type, HWND hwnd) {
  State& s = St();
  uintptr_t h = NewHandle(Kind::Dc);
  DcObj& dc = s.dcs[h];
  dc.type = type;
  dc.hwnd = hwnd;
  dc.pen = reinterpret_cast<HPEN>(s.stock[BLACK_PEN]);
  dc.brush = reinterpret_cast<HBRUSH>(s.stock[WHITE_BRUSH]);
  s.pens[s.stock[BLACK_PEN]].selections++;
  s.brushes[s.stock[WHITE_BRUSH]].selections++;
  if (type == DcType::Memory) dc.bitmap = s.defaultBitmap;
  return reinterpret_cast<HDC>(h);
}

// Released objects are not deleted; they only become deletable again once no other DC has them
// selected. The dc pointer is dead after the erase, so its selections are undone first.
void DropDc(HDC hdc) {
  State& s = St();
  DcObj* dc = Find(s.dcs, hdc);
  if (!dc) return;
  // Objects still selected are released with the DC, as on Windows.
  if (PenObj* p = Find(s.pens, dc->pen)) p->selections--;
  if (BrushObj* b = Find(s.brushes, dc->brush)) b->selections--;
  if (dc->bitmap && dc->bitmap != s.defaultBitmap)
    if (BitmapObj* b = Find(s.bitmaps, dc->bitmap)) b->selectedInto = nullptr;
  s.dcs.erase(reinterpret_cast<uintptr_t>(hdc));
  ForgetHandle(reinterpret_cast<uintptr_t>(hdc));
}

bool IsScreenWindow(HWND hwnd) { return hwnd == nullptr || hwnd == internal::DesktopWindow(); }

// A null or desktop handle gives a DC for the whole screen, and `whole` has no effect there. For
// other windows it is stored on the DC as wholeWindow.
HDC WindowDc(HWND hwnd, bool whole) {
  if (IsScreenWindow(hwnd)) {
    auto lock = Lock();
    return NewDc(DcType::Screen, nullptr);
  }
  auto lock = Lock();
  if (!internal::WindowExists(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  HDC hdc = NewDc(DcType::Window, hwnd);
  St().dcs[reinterpret_cast<uintptr_t>(hdc)].wholeWindow = whole;
  return hdc;
}

}  // namespace

HDC WINAPI GetDC(HWND hWnd) {
  // The failure check comes before any DC is made, so a forced failure leaves nothing to release.
  // BeginPaint goes through here and fails the same way.
  if (ShouldFail(Fault::GetDC)) return nullptr;
  return WindowDc(hWnd, false);
}
HDC WINAPI GetWindowDC(HWND hWnd) { return WindowDc(hWnd, true); }

// Memory DCs are refused here and belong to DeleteDC, which in turn refuses the others. The window
// is ignored because the DC handle alone identifies what to drop.
int WINAPI ReleaseDC(HWND hWnd, HDC hDC) {
  (void)hWnd;
  auto lock = Lock();
  DcObj* dc = Find(St().dcs, hDC);
  if (!dc || dc->type == DcType::Memory) return 0;
  DropDc(hDC);
  return 1;
}

HDC WINAPI CreateCompatibleDC(HDC hdc) {
  if (ShouldFail(Fault::CreateCompatibleDC)) return nullptr;
  auto lock = Lock();
  // Null is accepted as a source, but a dead handle is not. Nothing is copied from the source DC.
  if (hdc && !Find(St().dcs, hdc)) return nullptr;
  return NewDc(DcType::Memory, nullptr);
}

BOOL WINAPI DeleteDC(HDC hdc) {
  auto lock = Lock();
  DcObj* dc = Find(St().dcs, hdc);
  if (!dc || dc->type != DcType::Memory) return FALSE;
  DropDc(hdc);
  return TRUE;
}

// The DC is obtained first, so on failure the caller's structure is left untouched. rcPaint is the
// full client area, not just the invalid part, and the whole window is then validated so that it
// does not keep asking to be painted.
HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
  if (!lpPaint) return nullptr;
  HDC hdc = GetDC(hWnd);
  if (!hdc) return nullptr;
  std::memset(lpPaint, 0, sizeof(*lpPaint));
  lpPaint->hdc = hdc;
  GetClientRect(hWnd, &lpPaint->rcPaint);
  ValidateRect(hWnd, nullptr);
  return hdc;
}

BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint) {
  if (!lpPaint) return FALSE;
  // This releases the DC that BeginPaint stored, so callers must pass the same structure back.
  ReleaseDC(hWnd, lpPaint->hdc);
  return TRUE;
}

int WINAPI GetDeviceCaps(HDC hdc, int index) {
  auto lock = Lock();
  State& s = St();
  if (!Find(s.dcs, hdc)) return 0;
  // Sizes come from the first monitor whichever DC is asked, and are 0 when there is none. A
  // monitor of {0, 0, 1920, 1080} gives HORZRES 1920 and VERTRES 1080.
  RECT primary = s.screen.monitors.empty() ? RECT{0, 0, 0, 0} : s.screen.monitors[0];
  switch (index) {
    case HORZRES:
    case DESKTOPHORZRES: return primary.right - primary.left;
    case VERTRES:
    case DESKTOPVERTRES: return primary.bottom - primary.top;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    default: return 0;
  }
}

HGDIOBJ WINAPI GetStockObject(int i) {
  auto lock = Lock();
  State& s = St();
  if (i < 0 || i >= static_cast<int>(s.stock.size())) return nullptr;
  return reinterpret_cast<HGDIOBJ>(s.stock[i]);
}

HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color) {
  if (iStyle < PS_SOLID || iStyle > PS_INSIDEFRAME) return nullptr;
  if (ShouldFail(Fault::CreatePen)) return nullptr;
  auto lock = Lock();
  uintptr_t h = NewHandle(Kind::Pen);
  // Widths below 1 become 1. Rectangle draws one ring per unit of width, so a stored 0 would draw
  // no outline at all.
  St().pens[h] = PenObj{iStyle, cWidth < 1 ? 1 : cWidth, FromColorRef(color), 0};
  return reinterpret_cast<HPEN>(h);
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  auto lock = Lock();
  uintptr_t h = NewHandle(Kind::Brush);
  St().brushes[h] = BrushObj{false, FromColorRef(color), 0};
  return reinterpret_cast<HBRUSH>(h);
}

// An object still selected into a DC is refused and stays alive, so callers first select something
// else or drop the DC. Deleting a stock object reports success but keeps it, since new DCs depend
// on it.
BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  auto lock = Lock();
  State& s = St();
  auto kind = s.kinds.find(reinterpret_cast<uintptr_t>(ho));
  if (kind == s.kinds.end()) return FALSE;
  if (IsStock(s, ho)) return TRUE;
  uintptr_t h = reinterpret_cast<uintptr_t>(ho);
  switch (kind->second) {
    case Kind::Bitmap:
      if (s.bitmaps[h].selectedInto) return FALSE;
      s.bitmaps.erase(h);
      break;
    case Kind::Pen:
      if (s.pens[h].selections > 0) return FALSE;
      s.pens.erase(h);
      break;
    case Kind::Brush:
      if (s.brushes[h].selections > 0) return FALSE;
      s.brushes.erase(h);
      break;
    // Regions need no selection check because SelectObject copies their rectangles into the DC.
    case Kind::Region: s.regions.erase(h); break;
    default: return FALSE;  // DCs and icons have their own calls
  }
  ForgetHandle(h);
  return TRUE;
}

// For pens, brushes and bitmaps the result is the previous object, which callers select back
// before deleting their own.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  auto lock = Lock();
  State& s = St();
  DcObj* dc = Find(s.dcs, hdc);
  auto kind = s.kinds.find(reinterpret_cast<uintptr_t>(h));
  if (!dc || kind == s.kinds.end()) return nullptr;
  switch (kind->second) {
    case Kind::Pen: {
      HGDIOBJ old = dc->pen;
      // Releasing the old pen before counting the new one keeps reselecting the same pen neutral:
      // the count goes from 1 to 0 and back to 1.
      if (PenObj* p = Find(s.pens, old)) p->selections--;
      s.pens[reinterpret_cast<uintptr_t>(h)].selections++;
      dc->pen = static_cast<HPEN>(h);
      return old;
    }
    case Kind::Brush: {
      HGDIOBJ old = dc->brush;
      if (BrushObj* b = Find(s.brushes, old)) b->selections--;
      s.brushes[reinterpret_cast<uintptr_t>(h)].selections++;
      dc->brush = static_cast<HBRUSH>(h);
      return old;
    }
    case Kind::Bitmap: {
      if (dc->type != DcType::Memory) return nullptr;
      BitmapObj& b = s.bitmaps[reinterpret_cast<uintptr_t>(h)];
      HGDIOBJ old = dc->bitmap;
      // Without this early return, reselecting the current bitmap would be refused below, because
      // its selectedInto is already set to this DC.
      if (old == h) return old;
      // One DC at a time, except the shared default bitmap.
      if (h != s.defaultBitmap && b.selectedInto) return nullptr;
      // The old bitmap is let go only after the new one is accepted, so a refused call leaves the
      // DC unchanged.
      if (old != s.defaultBitmap)
        if (BitmapObj* ob = Find(s.bitmaps, old)) ob->selectedInto = nullptr;
      if (h != s.defaultBitmap) b.selectedInto = hdc;
      dc->bitmap = static_cast<HBITMAP>(h);
      return old;
    }
    case Kind::Region: {
      // A region selects as the clip (a copy); the result is its type.
      dc->hasClip = true;
      dc->clip.rects = s.regions[reinterpret_cast<uintptr_t>(h)].rects;
      // This value is a region type such as SIMPLEREGION, not a handle, so it cannot be selected
      // back.
      return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(RegionType(dc->clip.rects)));
    }
    default: return nullptr;
  }
}

// A null buffer asks for the size needed, and a buffer that is too small gives 0 and is not
// written. Handle values are unique across kinds, so at most one of the lookups below matches.
int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv) {
  if (ShouldFail(Fault::GetObject)) return 0;
  auto lock = Lock();
  State& s = St();
  if (BitmapObj* b = Find(s.bitmaps, h)) {
    if (!pv) return sizeof(BITMAP);
    if (c < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP bm;
    std::memset(&bm, 0, sizeof(bm));
    // The row size below rounds up to whole 16-bit words: 3 pixels at 24 bpp are 72 bits, (72 +
    // 15) / 16 = 5 words, so 10 bytes.
    bm.bmWidth = b->img.width;
    bm.bmHeight = b->img.height;
    // Device-dependent rows are WORD aligned.
    bm.bmWidthBytes = ((b->img.width * b->img.bpp + 15) / 16) * 2;
    bm.bmPlanes = 1;
    bm.bmBitsPixel = b->img.bpp;
    std::memcpy(pv, &bm, sizeof(bm));
    return sizeof(BITMAP);
  }
  if (PenObj* p = Find(s.pens, h)) {
    // The layout has to match the Windows LOGPEN, which keeps the width in the x of a POINT and
    // leaves y unused.
    struct LogPen {
      UINT style;
      POINT width;
      COLORREF color;
    };
    if (!pv) return sizeof(LogPen);
    if (c < static_cast<int>(sizeof(LogPen))) return 0;
    LogPen lp = {static_cast<UINT>(p->style), {p->width, 0}, ToColorRef(p->color)};
    std::memcpy(pv, &lp, sizeof(lp));
    return sizeof(LogPen);
  }
  if (BrushObj* b = Find(s.brushes, h)) {
    struct LogBrush {
      UINT style;
      COLORREF color;
      ULONG_PTR hatch;
    };
    if (!pv) return sizeof(LogBrush);
    if (c < static_cast<int>(sizeof(LogBrush))) return 0;
    // Style 1 is BS_NULL and 0 is BS_SOLID.
    LogBrush lb = {b->hollow ? 1u : 0u, ToColorRef(b->color), 0};
    std::memcpy(pv, &lb, sizeof(lb));
    return sizeof(LogBrush);
  }
  return 0;
}

DWORD WINAPI GetObjectType(HGDIOBJ h) {
  auto lock = Lock();
  State& s = St();
  auto kind = s.kinds.find(reinterpret_cast<uintptr_t>(h));
  if (kind == s.kinds.end()) return 0;
  switch (kind->second) {
    // Window and screen DCs both report OBJ_DC; only memory DCs differ.
    case Kind::Dc: return s.dcs[kind->first].type == DcType::Memory ? OBJ_MEMDC : OBJ_DC;
    case Kind::Bitmap: return OBJ_BITMAP;
    case Kind::Pen: return OBJ_PEN;
    case Kind::Brush: return OBJ_BRUSH;
    case Kind::Region: return OBJ_REGION;
    default: return 0;
  }
}

HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type) {
  auto lock = Lock();
  DcObj* dc = Find(St().dcs, hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_PEN: return dc->pen;
    case OBJ_BRUSH: return dc->brush;
    case OBJ_BITMAP: return dc->bitmap;
    default: return nullptr;
  }
}

// The background colour also fills the gaps of dashed outlines while the mode is OPAQUE. Colours
// are stored as Pixel, so both the new and the returned value are converted.
COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
  auto lock = Lock();
  DcObj* dc = Find(St().dcs, hdc);
  if (!dc) return CLR_INVALID;
  COLORREF old = ToColorRef(dc->bkColor);
  dc->bkColor = FromColorRef(color);
  return old;
}

COLORREF WINAPI GetBkColor(HDC hdc) {
  auto lock = Lock();
  DcObj* dc = Find(St().dcs, hdc);
  return dc ? ToColorRef(dc->bkColor) : CLR_INVALID;
}

int WINAPI SetBkMode(HDC hdc, int mode) {
  // 0 is not a valid mode, so callers can tell failure from a previous mode.
  if (mode != OPAQUE && mode != TRANSPARENT) return 0;
  auto lock = Lock();
  DcObj* dc = Find(St().dcs, hdc);
  if (!dc) return 0;
  int old = dc->bkMode;
  dc->bkMode = mode;
  return old;
}

int WINAPI GetBkMode(HDC hdc) {
  auto lock = Lock();
  DcObj* dc = Find(St().dcs, hdc);
  return dc ? dc->bkMode : 0;
}
