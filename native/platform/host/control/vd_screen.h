// The screen half of the virtual desktop's control API: monitors and screen
// pixels, cursor shapes, module resources, and what the library did with
// GDI, the notification area and sounds. Thread-safe. Included by vdesk.h.
#pragma once

#include "platform/host/win32/w32_base.h"

#include <functional>
#include <string>
#include <vector>

namespace vdesk {

// Screen pixels are 0x00RRGGBB words: blue in the low byte, the order of a
// 32-bit DIB in memory. The fourth byte is ignored when painting.
typedef DWORD Pixel;

inline Pixel Rgb(BYTE r, BYTE g, BYTE b) {
  return (static_cast<DWORD>(r) << 16) | (static_cast<DWORD>(g) << 8) | b;
}

// ---- Monitors ----

// One monitor: the virtual screen is that rectangle (the primary monitor,
// so its top-left should be (0, 0)). The screen becomes black.
void SetScreen(const RECT& rect);
// Several monitors; the first is the primary. The virtual screen is their
// bounding box; parts of it that no monitor covers stay black and cannot be
// painted. The screen becomes black.
void SetMonitors(const std::vector<RECT>& monitors);
std::vector<RECT> Monitors();
RECT PrimaryMonitor();
RECT VirtualScreen();

// ---- Screen pixels ----
// Painting works at any time (tests change the screen between captures,
// from At() actions too). Coordinates are screen coordinates; what falls
// outside every monitor is dropped.

void FillScreen(const RECT& rect, Pixel color);
void SetScreenPixel(LONG x, LONG y, Pixel color);
// `pixels`: rect's width x height, rows top-down.
void SetScreenPixels(const RECT& rect, const std::vector<Pixel>& pixels);
// The scripted screen content (0 outside every monitor), without the
// library's own windows.
Pixel ScreenPixel(LONG x, LONG y);
// What a screen copy sees: the screen content with the library's visible
// windows painted over it, clipped to their regions.
Pixel ComposedPixel(LONG x, LONG y);
// Rows top-down of the composed screen.
std::vector<Pixel> ComposedPixels(const RECT& rect);

// Runs after every BitBlt from the screen or a window DC, on the copying
// thread once the copy is done and before BitBlt returns, in both time
// modes: an application that repaints between two copies. It may paint the
// screen; it must not copy from it. An empty function removes it; so does
// Reset().
void AfterScreenCopy(std::function<void()> action);
// The default desktop-like picture on every monitor: a vertical gradient, a
// few window-like rectangles with title bars and text-like stripes.
// Deterministic. Reset() shows it on one 1920x1080 monitor.
void PaintDefaultDesktop();
// Pixel of the default picture for a monitor-relative point (tests compare
// a capture with it).
Pixel DefaultDesktopPixel(LONG x, LONG y, LONG monitorWidth, LONG monitorHeight);

// ---- The library's windows ----

const Pixel VD_NOT_PAINTED = 0xFFFFFFFF;
// A pixel the library painted into its window, in window coordinates
// (0, 0 is the window's top-left); VD_NOT_PAINTED where nothing was drawn
// or the window region clipped it. A destroyed window's pixels go with it,
// as they do on a real desktop: look at them while it is there.
Pixel WindowPixel(HWND hwnd, LONG x, LONG y);
bool WindowPainted(HWND hwnd);
// Number of pixels ever painted into the window (the same pixel counts once).
size_t WindowPaintedCount(HWND hwnd);

// ---- Cursor shapes ----
// Shapes for scripted windows and threads (AppWindowSpec::cursor and the
// like). Owned by the virtual desktop: DestroyCursor of them fails, they
// live until Reset().

// Monochrome from AND/XOR masks: 1 bit per pixel, rows top-down, each row
// padded to 16 bits (as CreateBitmap takes them), most significant bit the
// leftmost pixel.
//  AND  XOR   appearance
//   0    0    black
//   0    1    white
//   1    0    transparent (screen)
//   1    1    inverted screen
HCURSOR CreateMonochromeCursor(int width, int height, int hotX, int hotY,
                               const std::vector<BYTE>& andBits, const std::vector<BYTE>& xorBits);
// The same drawn as text, one string per row: '#' black, 'o' white,
// '.' transparent, 'x' inverted. Width is the longest row (short rows are
// transparent at the end).
HCURSOR CreateMonochromeCursor(const std::vector<std::string>& rows, int hotX, int hotY);
// Colour: `argb` 0xAARRGGBB per pixel, rows top-down. With `alpha` the
// colour bitmap keeps the alpha bytes; without it they are 0 in the bitmap.
// `andBits` as above (the cursor's mask); empty: derived, 0 where the pixel
// is opaque (alpha > 0 with `alpha`, any non-zero colour without it).
HCURSOR CreateColorCursor(int width, int height, int hotX, int hotY, const std::vector<DWORD>& argb,
                          bool alpha, const std::vector<BYTE>& andBits = {});
// A shared system cursor (IDC_ARROW etc., given as its integer id).
HCURSOR SystemCursor(WORD idc);

// ---- Module resources ----
// Served by FindResourceA/LoadResource/LockResource/SizeofResource. The
// library's resources are registered under LibraryModule() while it loads;
// tests may register more under any module handle.

// Raw data under an integer id and a type (an integer type such as RT_RCDATA,
// or a name such as "WAVE"). The bytes are copied.
void RegisterResource(HMODULE module, LPCSTR type, WORD id, const void* data, size_t size);
// An .ico / .cur file, laid out as a resource compiler does: one RT_ICON
// (RT_CURSOR: hot spot words in front) per image under fresh ids of the
// module, and an RT_GROUP_ICON (RT_GROUP_CURSOR) directory under `id`.
// False when the file is not a valid icon/cursor directory.
bool RegisterIconFile(HMODULE module, WORD id, const void* data, size_t size);
bool RegisterCursorFile(HMODULE module, WORD id, const void* data, size_t size);
// Drops every resource of a module.
void UnregisterResources(HMODULE module);

// ---- GDI accounting ----

struct GdiCounts {
  int dcs = 0;  // window/screen DCs not released and memory DCs not deleted
  int bitmaps = 0;
  int pens = 0;
  int brushes = 0;
  int regions = 0;  // a region owned by a window counts until it goes
  int icons = 0;    // icons and cursors that are not shared, not destroyed
  int objects() const { return bitmaps + pens + brushes + regions; }
};
GdiCounts LiveGdiCounts();
int LiveDcCount();
// Bitmaps, pens, brushes and regions (stock objects excluded).
int LiveGdiObjectCount();
int LiveIconCount();

// ---- Notification area ----

struct TrayCall {
  DWORD time = 0;     // virtual time of the call
  DWORD message = 0;  // NIM_*
  DWORD cbSize = 0;
  HWND hwnd = nullptr;
  UINT id = 0;
  UINT flags = 0;
  UINT callbackMessage = 0;
  HICON icon = nullptr;
  std::string tip;  // as the shell read it (64 bytes for the 88-byte layout)
  bool succeeded = false;
};
// Every Shell_NotifyIconA call, in order.
std::vector<TrayCall> TrayLog();
void ClearTrayLog();

struct TrayIconState {
  HWND hwnd = nullptr;
  UINT id = 0;
  UINT callbackMessage = 0;
  HICON icon = nullptr;
  std::string tip;  // as the shell shows it
};
// Icons in the notification area now, in order of addition.
std::vector<TrayIconState> TrayIcons();
bool FindTrayIcon(HWND hwnd, UINT id, TrayIconState* out = nullptr);
// The user clicks the icon: posts its callback message to hwnd with wParam
// the id and lParam the mouse message (WM_LBUTTONDOWN, WM_LBUTTONUP, ...).
// False when the icon is not shown or has no callback message.
bool ClickTrayIcon(HWND hwnd, UINT id, UINT mouseMessage);

// ---- Sound ----

struct SoundRecord {
  DWORD time = 0;
  const void* data = nullptr;  // the pszSound pointer
  HMODULE module = nullptr;
  DWORD flags = 0;
  bool stop = false;    // a NULL sound: stop playing
  bool parsed = false;  // a PCM WAVE image was read from memory
  WORD formatTag = 0;
  WORD channels = 0;
  DWORD sampleRate = 0;
  WORD bitsPerSample = 0;
  DWORD dataLength = 0;  // bytes of the "data" chunk
  WORD resourceId = 0;   // the WAVE resource the data lies in, 0 if none
  bool succeeded = false;
};
std::vector<SoundRecord> SoundLog();
void ClearSoundLog();

// What a RIFF WAVE image holds (also used by tests on resource data).
struct WaveFormat {
  WORD formatTag = 0;
  WORD channels = 0;
  DWORD sampleRate = 0;
  WORD bitsPerSample = 0;
  DWORD dataLength = 0;
};
bool ParseWave(const void* data, size_t size, WaveFormat* out);

}  // namespace vdesk
