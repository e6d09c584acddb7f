// Window classes and windows: creation and destruction, showing and painting,
// geometry, regions, hit testing and the foreground window.
#include "platform/host/world/world_state.h"

#include "platform/host/control/vd_fault.h"

#include <string.h>
#include <strings.h>

#include <algorithm>

using namespace vdesk;
using namespace vdesk::detail;

namespace {

const ATOM FIRST_CLASS_ATOM = 0xC000;
const LONG DEFAULT_WIDTH = 640;
const LONG DEFAULT_HEIGHT = 480;
const LRESULT HTCLIENT_RESULT = 1;
const LRESULT MA_ACTIVATE_RESULT = 1;

// Accepts a name or an atom packed into the pointer, as Windows does; names compare without regard
// to case. The pointer leads into the class list and is good only until a class is added or
// removed.
WindowClass* FindClass(LPCSTR name) {
  World& w = TheWorld();
  for (WindowClass& cls : w.classes) {
    if (IS_INTRESOURCE(name) ? cls.atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name))
                             : strcasecmp(cls.name.c_str(), name) == 0)
      return &cls;
  }
  return nullptr;
}

bool IsTopmost(const Window& win) { return (win.exStyle & WS_EX_TOPMOST) != 0; }

// Puts a top-level window at the top of its band (topmost or not).
void Raise(HWND hwnd) {
  // With T1 and T2 topmost, raising B in T1, T2, A, B removes it and inserts it before the first
  // window that is not topmost: T1, T2, B, A. A topmost window goes to the very front. Each handle
  // in zOrder must be in the window map, or at() throws.
  World& w = TheWorld();
  Window& win = w.windows.at(hwnd);
  w.zOrder.erase(std::remove(w.zOrder.begin(), w.zOrder.end(), hwnd), w.zOrder.end());
  auto pos = w.zOrder.begin();
  if (!IsTopmost(win))
    pos = std::find_if(w.zOrder.begin(), w.zOrder.end(),
                       [&w](HWND h) { return !IsTopmost(w.windows.at(h)); });
  w.zOrder.insert(pos, hwnd);
}

void Activate(HWND root) {
  World& w = TheWorld();
  // The desktop takes the foreground without entering the z-order.
  if (root == internal::DesktopWindow()) {
    w.foreground = root;
    return;
  }
  Window* win = FindLive(root);
  if (win == nullptr) return;
  Raise(root);
  w.foreground = root;
  // An index past the end means the window has no creation record to mark.
  if (win->record < w.created.size()) w.created[win->record].activated = true;
}

// Child windows and those with WS_EX_NOACTIVATE never take the foreground by being shown;
// SetForegroundWindow does not ask this.
bool CanActivate(const Window& win) {
  return win.parent == nullptr && (win.exStyle & WS_EX_NOACTIVATE) == 0;
}

// Marks the whole subtree before any destroy message goes out. From then on LiveOrFail refuses
// these windows and they are no longer painted, while FindLive still finds them, so SendToProc can
// deliver WM_DESTROY.
void MarkDestroying(HWND hwnd) {
  Window* win = FindLive(hwnd);
  if (win == nullptr) return;
  win->destroying = true;
  win->visible = false;
  for (HWND child : win->children) MarkDestroying(child);
}

// Returns a copy, because window procedures run while the caller walks the list and may change the
// original.
std::vector<HWND> ChildrenOf(HWND hwnd) {
  WorldLock lock;
  Window* win = FindLive(hwnd);
  return win == nullptr ? std::vector<HWND>() : win->children;
}

// WM_DESTROY goes to a window before its children, WM_NCDESTROY after them.
void SendDestroyMessages(HWND hwnd) {
  SendToProc(hwnd, WM_DESTROY, 0, 0);
  for (HWND child : ChildrenOf(hwnd)) SendDestroyMessages(child);
  SendToProc(hwnd, WM_NCDESTROY, 0, 0);
}

// For calls that must refuse a window already being destroyed; FindLive alone would accept it.
// Sets the error, so callers just return their failure value.
Window* LiveOrFail(HWND hwnd) {
  Window* win = FindLive(hwnd);
  if (win == nullptr || win->destroying) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return win;
}

}  // namespace

namespace vdesk {
namespace detail {

// Looks the procedure up under the lock, then calls it without. Returns 0 for a window that is
// gone, belongs to another application or has no procedure. Callers must not rely on Window
// pointers taken before the call, since the procedure may destroy windows.
LRESULT SendToProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc;
  {
    WorldLock lock;
    Window* win = FindLive(hwnd);
    if (win == nullptr || !win->ours || win->proc == nullptr) return 0;
    proc = win->proc;
    if (msg == WM_PAINT) {
      // Counting here covers both routes to a paint: the message loop by way of DispatchMessageA,
      // and UpdateWindow.
      ++win->paintCount;
      SyncRecord(*win);
    }
  }
  // Also gives up a lock the caller may hold, so the procedure can block or wait for another
  // thread without stalling the world.
  Unlocked unlocked;
  return proc(hwnd, msg, wParam, lParam);
}

void MakeForeground(HWND hwnd) {
  // A child stands for its top-level window, as only top-level windows become foreground. The
  // caller must hold the world lock.
  HWND root = hwnd == internal::DesktopWindow() ? hwnd : RootOf(hwnd);
  if (root == nullptr) {
    TheWorld().foreground = nullptr;
    return;
  }
  Activate(root);
}

}  // namespace detail
}  // namespace vdesk

// ---- Classes ----

ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass) {
  if (ShouldFail(Fault::RegisterClass)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  if (lpWndClass == nullptr || lpWndClass->lpfnWndProc == nullptr ||
      lpWndClass->lpszClassName == nullptr || IS_INTRESOURCE(lpWndClass->lpszClassName) ||
      lpWndClass->lpszClassName[0] == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WorldLock lock;
  World& w = TheWorld();
  // As FindClass ignores case, registering "panel" after "Panel" fails as a duplicate.
  if (FindClass(lpWndClass->lpszClassName) != nullptr) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  WindowClass cls;
  cls.name = lpWndClass->lpszClassName;
  cls.wc = *lpWndClass;
  cls.wc.lpszClassName = nullptr;  // the caller's string may not outlive the call
  cls.wc.lpszMenuName = nullptr;
  cls.atom = static_cast<ATOM>(FIRST_CLASS_ATOM + w.classes.size());
  w.classes.push_back(cls);
  return cls.atom;
}

BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE) {
  WorldLock lock;
  World& w = TheWorld();
  WindowClass* cls = lpClassName == nullptr ? nullptr : FindClass(lpClassName);
  if (cls == nullptr) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  for (const auto& entry : w.windows) {
    // Classes are tied to windows by name, so a window still in the map, even one being destroyed,
    // keeps its class registered.
    if (entry.second.ours && entry.second.className == cls->name) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
  }
  // Turns the pointer from FindClass into an index, which works because the classes lie in one
  // contiguous array.
  w.classes.erase(w.classes.begin() + (cls - w.classes.data()));
  return TRUE;
}

// ---- Creation and destruction ----

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                            int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                            HINSTANCE hInstance, LPVOID lpParam) {
  if (ShouldFail(Fault::CreateWindowEx)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  HWND hwnd;
  CREATESTRUCTA cs;
  {
    WorldLock lock;
    World& w = TheWorld();
    WindowClass* cls = lpClassName == nullptr ? nullptr : FindClass(lpClassName);
    if (cls == nullptr) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    bool child = (dwStyle & WS_CHILD) != 0;
    Window* parent = nullptr;
    // The desktop as parent is treated like no parent, so a WS_CHILD window asking for it is
    // refused below.
    if (hWndParent != nullptr && hWndParent != internal::DesktopWindow()) {
      parent = LiveOrFail(hWndParent);
      if (parent == nullptr) return nullptr;
    } else if (child) {
      SetLastError(ERROR_INVALID_PARAMETER);  // a child needs a parent
      return nullptr;
    }
    // A default X replaces Y as well, and a default width replaces the height, whatever the caller
    // passed for the second value.
    if (X == CW_USEDEFAULT) X = Y = 0;
    if (nWidth == CW_USEDEFAULT) {
      nWidth = DEFAULT_WIDTH;
      nHeight = DEFAULT_HEIGHT;
    }
    Window win;
    win.handle = NewWindowHandle();
    win.ours = true;
    win.className = cls->name;
    win.title = lpWindowName != nullptr ? lpWindowName : "";
    win.proc = cls->wc.lpfnWndProc;
    win.cursor = cls->wc.hCursor;
    // The window starts hidden whatever the caller asked for; WS_VISIBLE is put back after
    // WM_CREATE succeeds, so style and visible flag agree during creation.
    win.style = dwStyle & ~static_cast<DWORD>(WS_VISIBLE);
    win.exStyle = dwExStyle;
    // Child positions count from the parent's client area, below its caption. Parent at left 100,
    // top 50 with a caption of 20: a child at 10, 5 lands on screen at 110, 75.
    LONG originX = 0, originY = 0;
    if (child && parent != nullptr) {
      originX = parent->rect.left;
      originY = parent->rect.top + parent->captionHeight;
    }
    win.rect = RECT{originX + X, originY + Y, originX + X + nWidth, originY + Y + nHeight};
    win.threadId = GetCurrentThreadId();
    // Only a WS_CHILD window is linked to its parent. For any other window the parent is checked
    // but not stored, so GetParent gives null and destroying that parent leaves this window alone.
    if (child) {
      win.parent = hWndParent;
      parent->children.push_back(win.handle);
    }
    // Taken before the push below, so it is the index that the new record will get.
    win.record = w.created.size();
    WindowRecord rec;
    rec.hwnd = win.handle;
    rec.className = win.className;
    rec.threadId = win.threadId;
    w.created.push_back(rec);
    hwnd = win.handle;
    // The window must be in the map before the messages below, since SendToProc finds it by handle
    // and the procedure may already call functions on it.
    w.windows[hwnd] = win;
    SyncRecord(w.windows[hwnd]);
    if (!child) Raise(hwnd);
    // Holds the position and size after the defaults were filled in, and the style as the caller
    // passed it, WS_VISIBLE included. It lives on this stack frame, so a procedure may not keep
    // the pointer.
    cs = CREATESTRUCTA{lpParam,
                       hInstance,
                       hMenu,
                       hWndParent,
                       nHeight,
                       nWidth,
                       Y,
                       X,
                       static_cast<LONG>(dwStyle),
                       lpWindowName,
                       lpClassName,
                       dwExStyle};
  }
  // A procedure that answers 0 vetoes creation: the window gets WM_NCDESTROY but no WM_DESTROY,
  // since WM_CREATE was never sent.
  if (SendToProc(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) == 0) {
    SendToProc(hwnd, WM_NCDESTROY, 0, 0);
    WorldLock lock;
    DropWindow(hwnd);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (SendToProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    // By now the window counts as created, so it goes through full destruction, with both destroy
    // messages.
    DestroyWindow(hwnd);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if ((dwStyle & WS_VISIBLE) != 0) {
    WorldLock lock;
    Window* win = FindLive(hwnd);
    // The procedure may have destroyed the window during WM_CREATE, so it is looked up afresh.
    if (win == nullptr) return nullptr;
    win->style |= WS_VISIBLE;
    win->visible = true;
    win->dirty = true;
    if (CanActivate(*win)) Activate(hwnd);
    SyncRecord(*win);
  }
  return hwnd;
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
  {
    WorldLock lock;
    Window* win = LiveOrFail(hWnd);
    if (win == nullptr) return FALSE;
    // Only the creating thread may destroy a window, as on Windows.
    if (!win->ours || win->threadId != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    MarkDestroying(hWnd);
    // The foreground is settled before the messages go out, so a procedure handling WM_DESTROY
    // already sees the new one.
    PickNewForeground(hWnd);
    SyncRecord(*win);
  }
  // Sent without the lock. A procedure that calls DestroyWindow again for the same handle fails in
  // LiveOrFail, which keeps the messages from being sent twice.
  SendDestroyMessages(hWnd);
  WorldLock lock;
  // The entry goes last, because WM_NCDESTROY still needs it to find the procedure.
  DropWindow(hWnd);
  return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd) {
  WorldLock lock;
  return hWnd == internal::DesktopWindow() || FindLive(hWnd) != nullptr;
}

BOOL WINAPI IsWindowVisible(HWND hWnd) {
  WorldLock lock;
  if (hWnd == internal::DesktopWindow()) return TRUE;
  // A window counts as visible only if it and all its ancestors are: a shown child of a hidden
  // parent gives FALSE.
  for (Window* win = FindLive(hWnd); win != nullptr; win = FindLive(win->parent)) {
    if (!win->visible) return FALSE;
    if (win->parent == nullptr) return TRUE;
  }
  return FALSE;
}

// ---- Showing and painting ----

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
  WorldLock lock;
  Window* win = LiveOrFail(hWnd);
  if (win == nullptr) return FALSE;
  BOOL wasVisible = win->visible ? TRUE : FALSE;
  if (nCmdShow == SW_HIDE) {
    win->visible = false;
    win->style &= ~static_cast<DWORD>(WS_VISIBLE);
    PickNewForeground(hWnd);
  } else {
    // Only a change from hidden to shown asks for a paint; showing a visible window again does
    // not.
    if (!win->visible) win->dirty = true;
    win->visible = true;
    win->style |= WS_VISIBLE;
    bool activates = nCmdShow != SW_SHOWNA && nCmdShow != SW_SHOWNOACTIVATE &&
                     nCmdShow != SW_SHOWMINNOACTIVE && nCmdShow != SW_MINIMIZE;
    if (activates && CanActivate(*win)) Activate(hWnd);
  }
  SyncRecord(*win);
  // The result is the visibility before the call, not success: FALSE is normal for a window shown
  // for the first time.
  return wasVisible;
}

BOOL WINAPI UpdateWindow(HWND hWnd) {
  {
    WorldLock lock;
    Window* win = LiveOrFail(hWnd);
    if (win == nullptr) return FALSE;
    // Nothing to paint counts as success. Otherwise WM_PAINT goes straight to the procedure, ahead
    // of anything in the queue.
    if (!win->dirty || !win->visible) return TRUE;
  }
  SendToProc(hWnd, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT*, BOOL) {
  WorldLock lock;
  // A null window marks all of this process's windows, hidden ones included; those are painted
  // once shown.
  if (hWnd == nullptr) {
    for (auto& entry : TheWorld().windows)
      if (entry.second.ours) entry.second.dirty = true;
    return TRUE;
  }
  Window* win = LiveOrFail(hWnd);
  if (win == nullptr) return FALSE;
  win->dirty = true;
  return TRUE;
}

// The update region is kept whole: a rectangle validates it only when it
// covers the client area.
BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect) {
  WorldLock lock;
  Window* win = LiveOrFail(hWnd);
  if (win == nullptr) return FALSE;
  // With a window of 640 by 480 and a caption of 20, the client area is 640 by 460: a rectangle
  // from 0, 0 to 640, 460 validates, one ending at 459 changes nothing yet still returns TRUE.
  LONG width = win->rect.right - win->rect.left;
  LONG height = win->rect.bottom - win->rect.top - win->captionHeight;
  if (lpRect == nullptr || (lpRect->left <= 0 && lpRect->top <= 0 && lpRect->right >= width &&
                            lpRect->bottom >= height)) {
    win->dirty = false;
    win->paintSpin = 0;
  }
  return TRUE;
}

// ---- Geometry ----

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
  if (lpRect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Fills *lpRect in screen coordinates; a false result is reported as an invalid handle.
  if (!internal::WindowScreenRect(hWnd, lpRect)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
  RECT client;
  if (lpRect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Gets the client area in screen coordinates and shifts it to start at 0, 0, so right and bottom
  // are its width and height.
  if (!internal::WindowClientScreenRect(hWnd, &client)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *lpRect = RECT{0, 0, client.right - client.left, client.bottom - client.top};
  return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
  RECT client;
  if (lpPoint == nullptr || !internal::WindowClientScreenRect(hWnd, &client)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Adds the client area's screen origin; ScreenToClient subtracts the same origin, so the two
  // undo each other while the window stays put.
  lpPoint->x += client.left;
  lpPoint->y += client.top;
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
  RECT client;
  if (lpPoint == nullptr || !internal::WindowClientScreenRect(hWnd, &client)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  lpPoint->x -= client.left;
  lpPoint->y -= client.top;
  return TRUE;
}

int WINAPI SetWindowRgn(HWND hWnd, HRGN hRgn, BOOL bRedraw) {
  if (ShouldFail(Fault::SetWindowRgn)) return 0;
  HRGN old;
  {
    WorldLock lock;
    Window* win = LiveOrFail(hWnd);
    if (win == nullptr) return 0;
    if (!win->ours) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
    old = win->region;
    // On success the window takes over hRgn and the caller must no longer delete it; on a return
    // of 0 it stays with the caller.
    win->region = hRgn;
    if (bRedraw) win->dirty = true;
    SyncRecord(*win);
  }
  // The replaced region is freed here, outside the lock. Setting the same handle again must not
  // free it, as the window still uses it.
  if (old != nullptr && old != hRgn) DeleteRegion(old);
  return 1;
}

HWND WINAPI GetDesktopWindow(void) { return internal::DesktopWindow(); }

HWND WINAPI GetParent(HWND hWnd) {
  WorldLock lock;
  Window* win = LiveOrFail(hWnd);
  // Null is the normal answer for a top-level window; the error is set only when the handle is
  // bad. GetAncestor with GA_PARENT answers with the desktop instead.
  return win == nullptr ? nullptr : win->parent;
}

HWND WINAPI GetAncestor(HWND hwnd, UINT gaFlags) {
  WorldLock lock;
  if (hwnd == internal::DesktopWindow()) return gaFlags == GA_PARENT ? nullptr : hwnd;
  Window* win = LiveOrFail(hwnd);
  if (win == nullptr) return nullptr;
  switch (gaFlags) {
    case GA_PARENT: return win->parent != nullptr ? win->parent : internal::DesktopWindow();
    case GA_ROOT:
    case GA_ROOTOWNER: return RootOf(hwnd);
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

HWND WINAPI WindowFromPoint(POINT Point) {
  WorldLock lock;
  return WindowAt(Point);
}

DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  WorldLock lock;
  DWORD thread = 0, process = 0;
  if (hWnd == internal::DesktopWindow()) {
    thread = DESKTOP_THREAD_ID;
    process = DESKTOP_PROCESS_ID;
  } else if (Window* win = FindLive(hWnd)) {
    thread = win->threadId;
    // Windows of other applications get a process id derived from their thread id, so two windows
    // on one thread share a process.
    process = win->ours ? OUR_PROCESS_ID : APP_PROCESS_BASE + win->threadId;
  } else {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  }
  // Written on failure too, as 0, so the caller never reads a stale id.
  if (lpdwProcessId != nullptr) *lpdwProcessId = process;
  return thread;
}

int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount) {
  WorldLock lock;
  Window* win = LiveOrFail(hWnd);
  if (win == nullptr || lpString == nullptr || nMaxCount <= 0) return 0;
  // lstrcpynA counts the closing zero within nMaxCount: a limit of 4 turns "Hello" into "Hel", and
  // 3 is returned.
  lstrcpynA(lpString, win->title.c_str(), nMaxCount);
  return static_cast<int>(strlen(lpString));
}

int WINAPI GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount) {
  WorldLock lock;
  Window* win = LiveOrFail(hWnd);
  if (win == nullptr || lpClassName == nullptr || nMaxCount <= 0) return 0;
  lstrcpynA(lpClassName, win->className.c_str(), nMaxCount);
  return static_cast<int>(strlen(lpClassName));
}

LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex) {
  WorldLock lock;
  Window* win = LiveOrFail(hWnd);
  if (win == nullptr) return 0;
  if (nIndex == GWL_STYLE) return static_cast<LONG>(win->style);
  if (nIndex == GWL_EXSTYLE) return static_cast<LONG>(win->exStyle);
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

HWND WINAPI GetWindow(HWND hWnd, UINT uCmd) {
  WorldLock lock;
  Window* win = LiveOrFail(hWnd);
  if (win == nullptr) return nullptr;
  if (uCmd != GW_HWNDPREV && uCmd != GW_HWNDNEXT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Window* parent = win->parent != nullptr ? FindLive(win->parent) : nullptr;
  if (parent == nullptr) return nullptr;
  const std::vector<HWND>& siblings = parent->children;
  auto it = std::find(siblings.begin(), siblings.end(), hWnd);
  if (it == siblings.end()) return nullptr;
  if (uCmd == GW_HWNDPREV) return it == siblings.begin() ? nullptr : *(it - 1);
  return it + 1 == siblings.end() ? nullptr : *(it + 1);
}

// ---- Foreground ----

BOOL WINAPI SetForegroundWindow(HWND hWnd) {
  WorldLock lock;
  // The request is logged before the check, so refused ones and those for invalid windows show up
  // too.
  TheWorld().foregroundRequests.push_back(hWnd);
  if (hWnd != internal::DesktopWindow() && LiveOrFail(hWnd) == nullptr) return FALSE;
  MakeForeground(hWnd);
  return TRUE;
}

HWND WINAPI GetForegroundWindow(void) {
  WorldLock lock;
  return TheWorld().foreground;
}

// Creation depends on the TRUE for WM_NCCREATE, as 0 would make CreateWindowExA give up.
// Validating on WM_PAINT clears the dirty flag; without it the message loop would deliver the same
// paint again and again.
LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM, LPARAM) {
  switch (Msg) {
    case WM_NCCREATE: return TRUE;
    case WM_CLOSE: DestroyWindow(hWnd); return 0;
    case WM_PAINT: ValidateRect(hWnd, nullptr); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_NCHITTEST: return HTCLIENT_RESULT;
    case WM_MOUSEACTIVATE: return MA_ACTIVATE_RESULT;
    default: return 0;
  }
}
