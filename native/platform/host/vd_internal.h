// What the two halves of the host layer (kernel/user and gdi/shell) ask of
// each other. Not for the library or for tests: they use win32.h and vdesk.h.
#pragma once

#include "platform/host/win32/w32_base.h"

#include <mutex>
#include <vector>

namespace vdesk {
namespace internal {

// Guards the whole virtual world (windows, queues, hooks, input state).
// Recursive, because a window procedure called under it may call back into
// the layer. The gdi half may take it too; gdi's own objects may use their
// own lock, but never take the world mutex while holding that lock.
std::recursive_mutex& WorldMutex();

// Windows: both the library's own (CreateWindowExA) and the scripted windows
// of other applications. Every query is safe for any HWND, live or not.
bool WindowExists(HWND hwnd);
// Window rectangle in screen coordinates; false for a dead handle.
bool WindowScreenRect(HWND hwnd, RECT* rect);
// Client rectangle in screen coordinates. Our windows have no frame, so for
// them this equals the window rectangle; scripted windows have a 24-pixel
// caption band at the top that is not client area.
bool WindowClientScreenRect(HWND hwnd, RECT* rect);
// The region given to SetWindowRgn (owned by the window, coordinates relative
// to the window's top-left corner), or null for none.
HRGN WindowRegion(HWND hwnd);
bool WindowVisible(HWND hwnd);
// Owning thread id: the creating thread for ours, the scripted id otherwise.
DWORD WindowThreadId(HWND hwnd);
// True for a window created by CreateWindowExA in this process, false for a
// scripted window of another application (and for dead handles).
bool WindowIsOurs(HWND hwnd);
// Top-level visible windows, topmost first (the stacking order the screen
// composition should follow).
std::vector<HWND> TopLevelWindowsTopFirst();
// The desktop window handle (GetDesktopWindow()).
HWND DesktopWindow();

// Pointer position in screen coordinates.
POINT PointerPos();

// Auto mode: the calling thread's work takes `ms` of virtual time; what is
// due meanwhile runs as vdesk::SetScreenCopyCost describes. Nothing in
// RealTime mode.
void SpendVirtualTime(DWORD ms);

}  // namespace internal
}  // namespace vdesk
